// Console texts, and the console character set they come out in. A text is
// composed from one of the two sets of fixed pieces (text_set.h) when a
// stream writes it, in the set that stream is set to; only that set's text is
// made.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "console/text_set.h"
#include "platform/console_facts.h"

namespace swaygen::text {

class Text {
public:
    // Makes the text from a set of fixed pieces, in that set's character set
    // (which the names shown in it follow).
    using Compose = std::function<std::string(const TextSet& set, ConsoleCharset charset)>;
    explicit Text(Compose compose) : compose_(std::move(compose)) {}
    // The bytes of the text in the given character set.
    std::string in(ConsoleCharset charset) const;

private:
    Compose compose_;
};

// A text that is one fixed piece.
Text piece(Piece piece);

// The columns a console text takes: one for each ASCII character and
// half-width katakana, two for every other character (Shift_JIS gives each
// of them two bytes, so there the width is the byte count).
std::size_t display_width(std::string_view text, ConsoleCharset charset);

// The character set a stream's texts are written in; Shift_JIS until set.
void set_charset(std::ostream& out, ConsoleCharset charset);
ConsoleCharset charset_of(std::ostream& out);
std::ostream& operator<<(std::ostream& out, const Text& text);

}  // namespace swaygen::text
