#include "run/environment.h"

#include <algorithm>
#include <array>

#include "run/value_list.h"

namespace swaygen {

namespace {

std::optional<std::string> non_empty(const VariableLookup& variable, const char* name) {
    std::optional<std::string> value = variable(name);
    if (value && value->empty()) {
        value.reset();
    }
    return value;
}

}  // namespace

std::optional<ConsoleCharset> parse_charset(std::string_view value) {
    std::string upper(value);
    std::transform(upper.begin(), upper.end(), upper.begin(), fold_upper);
    constexpr std::array<std::string_view, 5> CP932_NAMES = {"CP932", "SJIS", "SHIFT_JIS", "SHIFT-JIS", "CP-932"};
    if (std::find(CP932_NAMES.begin(), CP932_NAMES.end(), upper) != CP932_NAMES.end()) {
        return ConsoleCharset::cp932;
    }
    if (upper == "UTF-8" || upper == "UTF8") {
        return ConsoleCharset::utf8;
    }
    return std::nullopt;
}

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
        if (number > 0xFFFF) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint16_t>(number);
}

ConsoleCharset choose_charset(std::optional<ConsoleCharset> forced, bool is_terminal, bool terminal_takes_utf8) {
    if (forced) {
        return *forced;
    }
    return is_terminal && terminal_takes_utf8 ? ConsoleCharset::utf8 : ConsoleCharset::cp932;
}

EnvironmentCheck check_environment(const VariableLookup& variable, const ConsoleFacts& facts) {
    EnvironmentCheck check;
    RunEnvironment& environment = check.environment;
    if (const auto value = non_empty(variable, "SWAYGEN_CHARSET")) {
        environment.forced_charset = parse_charset(*value);
        if (!environment.forced_charset) {
            check.bad = text::BadVariable::charset;
        }
    }
    environment.charset =
        choose_charset(environment.forced_charset, facts.output_is_terminal, facts.terminal_takes_utf8);
    check.error_charset =
        choose_charset(environment.forced_charset, facts.error_is_terminal, facts.terminal_takes_utf8);
    if (const auto value = non_empty(variable, "SWAYGEN_SEED"); value && !check.bad) {
        environment.seed = parse_seed(*value);
        if (!environment.seed) {
            check.bad = text::BadVariable::seed;
        }
    }
    return check;
}

}  // namespace swaygen
