// What a run takes from its surroundings besides its arguments: the console
// character set, the language and the seed, chosen once at the start from the
// environment variables SWAYGEN_CHARSET, SWAYGEN_LANG and SWAYGEN_SEED, the
// locale, and what the console is.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "console/charset.h"
#include "console/language.h"
#include "platform/console_facts.h"
#include "run/console_text.h"

namespace swaygen {

struct RunEnvironment {
    ConsoleCharset charset = ConsoleCharset::cp932;
    // Set by SWAYGEN_CHARSET; unset, the console decides.
    std::optional<ConsoleCharset> forced_charset;
    Language language = Language::japanese;
    // Seeds the random source in place of the clock.
    std::optional<std::uint16_t> seed;
    // The console text goes to a terminal, which shows each track's progress
    // line as the track starts. A pipe or a file takes the same bytes in fewer
    // writes, as they fill the stream's buffer.
    bool output_is_terminal = true;
};

// The run's environment, or the variable whose value is not accepted.
struct EnvironmentCheck {
    RunEnvironment environment;
    std::optional<text::BadVariable> bad;
    // The character set of the standard error text.
    ConsoleCharset error_charset = ConsoleCharset::cp932;
};

// A decimal number 0..65535, digits only; nullopt for anything else.
std::optional<std::uint16_t> parse_seed(std::string_view value);

// Reads the three variables; an empty value counts as unset. Where more than
// one is bad, the character set is named first, then the language.
EnvironmentCheck check_environment(const VariableLookup& variable, const ConsoleFacts& facts);

}  // namespace swaygen
