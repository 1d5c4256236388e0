// What the console is, as the platform tells it: whether the standard streams
// are terminals, which character set a terminal shows, and the language of
// the user's interface where the system has one of its own.
#pragma once

#include <optional>
#include <string>

namespace swaygen {

enum class ConsoleCharset {
    cp932,  // Shift_JIS as code page 932 has it: what a pipe or a file gets
    utf8,
};

// Read once by a program's entry.
struct ConsoleFacts {
    bool output_is_terminal = false;
    bool error_is_terminal = false;
    // A terminal shows UTF-8: on POSIX, the locale's character set is UTF-8;
    // on Windows, always (the text goes out through WriteConsoleW).
    bool terminal_takes_utf8 = false;
    // Windows: the language of the user's interface, "ja" for Japanese and
    // "en" for any other. Unset on POSIX, where the locale's variables tell.
    std::optional<std::string> interface_language;
};

}  // namespace swaygen
