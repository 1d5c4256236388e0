/*
 * Gathers what the variables and the console facts say into one EnvironmentCheck, which records at
 * most one bad variable. Character set and language are filled in even when a value is refused,
 * since the error text is shown with them.
 */
#include "run/environment.h"

namespace swaygen {

std::optional<std::uint16_t> parse_seed(std::string_view value) {
    if (value.empty()) {
        return std::nullopt;
    }
    unsigned long number = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        number = number * 10 + static_cast<unsigned long>(c - '0');
        // Tested after each digit, so a long string of digits cannot overflow number: 65535
        // passes, while 65536 is refused at 6553 * 10 + 6.
        if (number > 0xFFFF) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint16_t>(number);
}

EnvironmentCheck check_environment(const VariableLookup& variable, const ConsoleFacts& facts) {
    EnvironmentCheck check;
    const CharsetChoice charsets = choose_charsets(variable, facts);
    RunEnvironment& environment = check.environment;
    environment.forced_charset = charsets.forced;
    environment.charset = charsets.output;
    environment.output_is_terminal = facts.output_is_terminal;
    check.error_charset = charsets.error;
    const LanguageChoice language = choose_language(variable, facts);
    environment.language = language.language;
    if (charsets.bad) {
        check.bad = text::BadVariable::charset;
    } else if (language.bad) {
        check.bad = text::BadVariable::language;
    }
    // Looked at only while nothing else is bad, so a seed error never replaces an earlier one.
    if (const auto value = non_empty_variable(variable, "SWAYGEN_SEED"); value && !check.bad) {
        environment.seed = parse_seed(*value);
        if (!environment.seed) {
            check.bad = text::BadVariable::seed;
        }
    }
    return check;
}

}  // namespace swaygen
