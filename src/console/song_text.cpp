/*
 * Converts Shift_JIS song text one character at a time, to UTF-8 or to checked Shift_JIS. The two
 * public functions share song_text_in and differ in the output encoding and in whether control
 * characters survive. Two-byte codes go through lead_index and trail_index into SHIFT_JIS_TABLE,
 * where 0 stands for no character.
 */
#include "console/song_text.h"

namespace swaygen::text {

namespace {

constexpr char UNSHOWN = '?';

bool control(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}

bool half_width_katakana(unsigned char byte) {
    return byte >= 0xA1 && byte <= 0xDF;
}

// The index of a lead or trail byte in the table, or -1.
int lead_index(unsigned char byte) {
    if (byte >= 0x81 && byte <= 0x9F) {
        return byte - 0x81;
    }
    // The second lead range continues the rows of the first: 0x9F gives 30 and 0xE0 gives 31.
    return byte >= 0xE0 && byte <= 0xFC ? 0x1F + (byte - 0xE0) : -1;
}

int trail_index(unsigned char byte) {
    if (byte >= 0x40 && byte <= 0x7E) {
        return byte - 0x40;
    }
    // 0x7F is not a trail byte, so the columns close up over it: 0x7E gives 62 and 0x80 gives 63.
    return byte >= 0x80 && byte <= 0xFC ? 0x3F + (byte - 0x80) : -1;
}

void append_utf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        // Three bytes are the longest form here, so code must not exceed 0xFFFF. For example,
        // 0xFF61 becomes EF BD A1.
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The character of a two-byte code at text[i], 0 when there is none.
unsigned two_byte_character(std::string_view text, std::size_t i) {
    if (i + 1 >= text.size()) {
        return 0;
    }
    const int lead = lead_index(static_cast<unsigned char>(text[i]));
    const int trail = trail_index(static_cast<unsigned char>(text[i + 1]));
    if (lead < 0 || trail < 0) {
        return 0;
    }
    return SHIFT_JIS_TABLE[static_cast<std::size_t>(lead) * SHIFT_JIS_TRAILS + static_cast<std::size_t>(trail)];
}

// Converts or keeps each character; a byte that is not part of one becomes
// "?", and so does a control character unless keep_controls.
std::string song_text_in(std::string_view shift_jis, bool utf8, bool keep_controls) {
    std::string out;
    for (std::size_t i = 0; i < shift_jis.size(); ++i) {
        const auto byte = static_cast<unsigned char>(shift_jis[i]);
        if (byte < 0x80 || half_width_katakana(byte)) {
            // The half-width range maps in order, 0xA1 to U+FF61 up to 0xDF to U+FF9F.
            const unsigned code = half_width_katakana(byte) ? 0xFF61u + (byte - 0xA1u) : byte;
            if (control(byte) && !keep_controls) {
                out += UNSHOWN;
            } else if (utf8) {
                append_utf8(out, code);
            } else {
                out += static_cast<char>(byte);
            }
        } else if (const unsigned code = two_byte_character(shift_jis, i); code != 0) {
            if (utf8) {
                append_utf8(out, code);
            } else {
                // The table lookup also serves as the validity check when the pair is copied
                // unchanged.
                out.append(shift_jis.substr(i, 2));
            }
            // Steps over the trail byte, which could otherwise be read again as a character of its
            // own, since trails from 0x40 to 0x7E are also ASCII.
            ++i;
        } else {
            // Just one byte is used up, so the next is examined afresh: 0x81 0x20 gives "?" and
            // then a space.
            out += UNSHOWN;
        }
    }
    return out;
}

}  // namespace

std::string shown_song_text(std::string_view shift_jis, ConsoleCharset charset) {
    return song_text_in(shift_jis, charset == ConsoleCharset::utf8, false);
}

std::string song_text_as_utf8(std::string_view shift_jis) {
    return song_text_in(shift_jis, true, true);
}

}  // namespace swaygen::text
