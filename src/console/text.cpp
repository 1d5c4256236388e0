#include "console/text.h"

namespace swaygen::text {

namespace {

// The stream's slot for its console character set; 0, the value of a slot
// never set, is Shift_JIS.
int charset_slot() {
    static const int slot = std::ios_base::xalloc();
    return slot;
}

// The stream's slot for its language; 0, never set, is Japanese.
int language_slot() {
    static const int slot = std::ios_base::xalloc();
    return slot;
}

}  // namespace

std::string Text::in(ConsoleCharset charset, Language language) const {
    return compose_(text_set(language, charset), charset);
}

Text piece(Piece piece) {
    return Text([piece](const TextSet& set, ConsoleCharset) { return std::string(set[piece]); });
}

Text program_piece(Piece program, Piece piece) {
    return Text([program, piece](const TextSet& set, ConsoleCharset) {
        return std::string(set[program]) + std::string(set[piece]);
    });
}

std::size_t display_width(std::string_view text, ConsoleCharset charset) {
    if (charset == ConsoleCharset::cp932) {
        return text.size();
    }
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) == 0x80) {
            continue;  // a continuation byte
        }
        // U+FF61..U+FF9F, the half-width katakana, are EF BD A1..EF BE 9F.
        const bool half_width_kana = byte == 0xEF && i + 2 < text.size() &&
                                     ((text[i + 1] == '\xBD' && static_cast<unsigned char>(text[i + 2]) >= 0xA1) ||
                                      text[i + 1] == '\xBE');
        width += byte < 0x80 || half_width_kana ? 1 : 2;
    }
    return width;
}

void set_charset(std::ostream& out, ConsoleCharset charset) {
    out.iword(charset_slot()) = charset == ConsoleCharset::utf8 ? 1 : 0;
}

ConsoleCharset charset_of(std::ostream& out) {
    return out.iword(charset_slot()) == 1 ? ConsoleCharset::utf8 : ConsoleCharset::cp932;
}

void set_language(std::ostream& out, Language language) {
    out.iword(language_slot()) = language == Language::english ? 1 : 0;
}

Language language_of(std::ostream& out) {
    return out.iword(language_slot()) == 1 ? Language::english : Language::japanese;
}

std::ostream& operator<<(std::ostream& out, const Text& text) {
    return out << text.in(charset_of(out), language_of(out));
}

}  // namespace swaygen::text
