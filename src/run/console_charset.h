// The console character set, and console texts that come out in it: fixed
// text, written in UTF-8, with file names between, which are shown as the
// platform shows names (platform.h) rather than converted like the text.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace swaygen {

enum class ConsoleCharset {
    cp932,  // Shift_JIS as code page 932 has it: what a pipe or a file gets
    utf8,
};

namespace text {

class Text {
public:
    Text() = default;
    explicit Text(std::string_view fixed) { add(fixed); }
    Text& add(std::string_view fixed);
    Text& add_name(std::string_view name);
    // The bytes of the text in the given character set.
    std::string in(ConsoleCharset charset) const;

private:
    struct Piece {
        std::string bytes;
        bool name = false;
    };
    std::vector<Piece> pieces_;
};

// The character set a stream's texts are written in; Shift_JIS until set.
void set_charset(std::ostream& out, ConsoleCharset charset);
ConsoleCharset charset_of(std::ostream& out);
std::ostream& operator<<(std::ostream& out, const Text& text);

}  // namespace text
}  // namespace swaygen
