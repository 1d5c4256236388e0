#include "console/text.h"

namespace swaygen::text {

namespace {

// The stream's slot for its console character set; 0, the value of a slot
// never set, is Shift_JIS.
int charset_slot() {
    static const int slot = std::ios_base::xalloc();
    return slot;
}

}  // namespace

std::string Text::in(ConsoleCharset charset) const {
    return compose_(charset == ConsoleCharset::utf8 ? UTF8_TEXTS : CP932_TEXTS, charset);
}

Text piece(Piece piece) {
    return Text([piece](const TextSet& set, ConsoleCharset) { return std::string(set[piece]); });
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
