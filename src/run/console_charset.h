// The console character set, and console texts that come out in it. A text
// is composed from one of the two sets of fixed pieces in console_text_set.h
// (console_text.h makes the texts) when a stream writes it, in the set that
// stream is set to; only that set's text is made.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <utility>

namespace swaygen {

enum class ConsoleCharset {
    cp932,  // Shift_JIS as code page 932 has it: what a pipe or a file gets
    utf8,
};

namespace text {

struct TextSet;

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

// The character set a stream's texts are written in; Shift_JIS until set.
void set_charset(std::ostream& out, ConsoleCharset charset);
ConsoleCharset charset_of(std::ostream& out);
std::ostream& operator<<(std::ostream& out, const Text& text);

}  // namespace text
}  // namespace swaygen
