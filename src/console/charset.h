// The console character sets of a run, chosen once at its start from
// SWAYGEN_CHARSET and from what the console is: one choice for every program.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console_facts.h"

namespace swaygen {

// The value of an environment variable; nullopt when it is not set.
using VariableLookup = std::function<std::optional<std::string>(const char* name)>;

// The value of a variable, an empty one counting as unset.
std::optional<std::string> non_empty_variable(const VariableLookup& variable, const char* name);

// "CP932", "SJIS", "SHIFT_JIS", "SHIFT-JIS", "CP-932", "UTF-8" or "UTF8", in
// any letter case; nullopt for anything else.
std::optional<ConsoleCharset> parse_charset(std::string_view value);

// The forced set where there is one; else UTF-8 on a terminal that takes it,
// and Shift_JIS everywhere else.
ConsoleCharset choose_charset(std::optional<ConsoleCharset> forced, bool is_terminal, bool terminal_takes_utf8);

struct CharsetChoice {
    ConsoleCharset output = ConsoleCharset::cp932;  // standard output's texts
    ConsoleCharset error = ConsoleCharset::cp932;   // standard error's texts
    // Set by SWAYGEN_CHARSET; unset, the console decides.
    std::optional<ConsoleCharset> forced;
    // SWAYGEN_CHARSET has a value that is not accepted; the sets are then the
    // console's own.
    bool bad = false;
};

CharsetChoice choose_charsets(const VariableLookup& variable, const ConsoleFacts& facts);

}  // namespace swaygen
