// The console character set, and console texts that come out in it. A text
// holds its bytes in both sets (console_text.h makes them from the two sets of
// fixed pieces in console_text_set.h), and a stream writes the one it is set
// to.
#pragma once

#include <ostream>
#include <string>
#include <utility>

namespace swaygen {

enum class ConsoleCharset {
    cp932,  // Shift_JIS as code page 932 has it: what a pipe or a file gets
    utf8,
};

namespace text {

class Text {
public:
    Text(std::string cp932, std::string utf8) : cp932_(std::move(cp932)), utf8_(std::move(utf8)) {}
    // The bytes of the text in the given character set.
    const std::string& in(ConsoleCharset charset) const {
        return charset == ConsoleCharset::utf8 ? utf8_ : cp932_;
    }

private:
    std::string cp932_;
    std::string utf8_;
};

// The character set a stream's texts are written in; Shift_JIS until set.
void set_charset(std::ostream& out, ConsoleCharset charset);
ConsoleCharset charset_of(std::ostream& out);
std::ostream& operator<<(std::ostream& out, const Text& text);

}  // namespace text
}  // namespace swaygen
