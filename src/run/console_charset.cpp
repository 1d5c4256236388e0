#include "run/console_charset.h"

#include <algorithm>

#include "run/cp932_table.h"
#include "run/platform.h"

namespace swaygen::text {

namespace {

// The stream's slot for its console character set; 0, the value of a slot
// never set, is Shift_JIS.
int charset_slot() {
    static const int slot = std::ios_base::xalloc();
    return slot;
}

// Length of the UTF-8 sequence that starts with lead, or 0 for a byte that
// cannot start one.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

void append_cp932(std::string& out, char32_t code_point) {
    const auto entry = std::lower_bound(CP932_TABLE.begin(), CP932_TABLE.end(), code_point,
                                        [](const Cp932Entry& e, char32_t c) { return e.code_point < c; });
    if (entry == CP932_TABLE.end() || entry->code_point != code_point) {
        out += '?';
        return;
    }
    out += static_cast<char>(entry->cp932 >> 8);
    out += static_cast<char>(entry->cp932 & 0xFF);
}

// The fixed text (the tool's own UTF-8) in Shift_JIS. ASCII stays as it is; a
// character missing from the table comes out as "?".
std::string to_cp932(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = sequence_length(lead);
        if (length == 1) {
            out += utf8[i++];
            continue;
        }
        if (length == 0 || i + length > utf8.size()) {
            out += '?';
            ++i;
            continue;
        }
        char32_t code_point = lead & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length; ++k) {
            code_point = (code_point << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        append_cp932(out, code_point);
        i += length;
    }
    return out;
}

}  // namespace

Text& Text::add(std::string_view fixed) {
    if (pieces_.empty() || pieces_.back().name) {
        pieces_.push_back({std::string(fixed), false});
    } else {
        pieces_.back().bytes += fixed;
    }
    return *this;
}

Text& Text::add_name(std::string_view name) {
    pieces_.push_back({std::string(name), true});
    return *this;
}

std::string Text::in(ConsoleCharset charset) const {
    std::string out;
    for (const Piece& piece : pieces_) {
        if (piece.name) {
            out += platform::shown_name(piece.bytes, charset);
        } else {
            out += charset == ConsoleCharset::utf8 ? piece.bytes : to_cp932(piece.bytes);
        }
    }
    return out;
}

void set_charset(std::ostream& out, ConsoleCharset charset) {
    out.iword(charset_slot()) = charset == ConsoleCharset::utf8 ? 1 : 0;
}

ConsoleCharset charset_of(std::ostream& out) {
    return out.iword(charset_slot()) == 1 ? ConsoleCharset::utf8 : ConsoleCharset::cp932;
}

std::ostream& operator<<(std::ostream& out, const Text& text) {
    return out << text.in(charset_of(out));
}

}  // namespace swaygen::text
