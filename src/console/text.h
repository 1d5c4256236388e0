// Console texts, and the language and console character set they come out
// in. A text is composed from one of the sets of fixed pieces (text_set.h)
// when a stream writes it, in the language and character set that stream is
// set to; only that set's text is made.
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
    // The bytes of the text in the given character set and language.
    std::string in(ConsoleCharset charset, Language language = Language::japanese) const;

private:
    Compose compose_;
};

// A text that is one fixed piece.
Text piece(Piece piece);
// A program's name piece, then a fixed piece: a line on standard error.
Text program_piece(Piece program, Piece piece);

// The columns a console text takes: one for each ASCII character and
// half-width katakana, two for every other character (Shift_JIS gives each
// of them two bytes, so there the width is the byte count).
std::size_t display_width(std::string_view text, ConsoleCharset charset);

// The character set a stream's texts are written in; Shift_JIS until set.
void set_charset(std::ostream& out, ConsoleCharset charset);
ConsoleCharset charset_of(std::ostream& out);
// The language a stream's texts are written in; Japanese until set.
void set_language(std::ostream& out, Language language);
Language language_of(std::ostream& out);
std::ostream& operator<<(std::ostream& out, const Text& text);

}  // namespace swaygen::text
