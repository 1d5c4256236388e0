// What a run takes from its surroundings besides its arguments: the console
// character set and the seed, chosen once at the start from the environment
// variables SWAYGEN_CHARSET and SWAYGEN_SEED and from what the console is.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "run/console_charset.h"
#include "run/console_text.h"

namespace swaygen {

struct RunEnvironment {
    ConsoleCharset charset = ConsoleCharset::cp932;
    // Set by SWAYGEN_CHARSET; unset, the console decides.
    std::optional<ConsoleCharset> forced_charset;
    // Seeds the random source in place of the clock.
    std::optional<std::uint16_t> seed;
};

// What the console is, read once by the entry.
struct ConsoleFacts {
    bool output_is_terminal = false;
    bool error_is_terminal = false;
    // A terminal shows UTF-8: on POSIX, the locale's character set is UTF-8;
    // on Windows, always (the text goes out through WriteConsoleW).
    bool terminal_takes_utf8 = false;
};

// The value of an environment variable; nullopt when it is not set.
using VariableLookup = std::function<std::optional<std::string>(const char* name)>;

// The run's environment, or the variable whose value is not accepted.
struct EnvironmentCheck {
    RunEnvironment environment;
    std::optional<text::BadVariable> bad;
    // The character set of the standard error text.
    ConsoleCharset error_charset = ConsoleCharset::cp932;
};

// "CP932", "SJIS", "SHIFT_JIS", "SHIFT-JIS", "CP-932", "UTF-8" or "UTF8", in
// any letter case; nullopt for anything else.
std::optional<ConsoleCharset> parse_charset(std::string_view value);
// A decimal number 0..65535, digits only; nullopt for anything else.
std::optional<std::uint16_t> parse_seed(std::string_view value);

// The forced set where there is one; else UTF-8 on a terminal that takes it,
// and Shift_JIS everywhere else.
ConsoleCharset choose_charset(std::optional<ConsoleCharset> forced, bool is_terminal, bool terminal_takes_utf8);

// Reads both variables; an empty value counts as unset.
EnvironmentCheck check_environment(const VariableLookup& variable, const ConsoleFacts& facts);

}  // namespace swaygen
