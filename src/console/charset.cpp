/*
 * Combines one environment variable and the console facts into a character set for each output
 * stream. choose_charsets reads and parses the variable once, then choose_charset decides standard
 * output and standard error separately, so they can differ when just one of them is a terminal.
 */
#include "console/charset.h"

#include <algorithm>
#include <array>

#include "platform/ascii.h"

namespace swaygen {

std::optional<std::string> non_empty_variable(const VariableLookup& variable, const char* name) {
    std::optional<std::string> value = variable(name);
    if (value && value->empty()) {
        value.reset();
    }
    return value;
}

std::optional<ConsoleCharset> parse_charset(std::string_view value) {
    // Upper-casing first lets one spelling per name match any letter case. The whole value is
    // compared, so a surrounding blank makes it unknown.
    const std::string upper = upper_case(value);
    constexpr std::array<std::string_view, 5> CP932_NAMES = {"CP932", "SJIS", "SHIFT_JIS", "SHIFT-JIS", "CP-932"};
    if (std::find(CP932_NAMES.begin(), CP932_NAMES.end(), upper) != CP932_NAMES.end()) {
        return ConsoleCharset::cp932;
    }
    if (upper == "UTF-8" || upper == "UTF8") {
        return ConsoleCharset::utf8;
    }
    return std::nullopt;
}

ConsoleCharset choose_charset(std::optional<ConsoleCharset> forced, bool is_terminal, bool terminal_takes_utf8) {
    if (forced) {
        return *forced;
    }
    return is_terminal && terminal_takes_utf8 ? ConsoleCharset::utf8 : ConsoleCharset::cp932;
}

CharsetChoice choose_charsets(const VariableLookup& variable, const ConsoleFacts& facts) {
    CharsetChoice choice;
    if (const auto value = non_empty_variable(variable, "SWAYGEN_CHARSET")) {
        choice.forced = parse_charset(*value);
        // A refused value leaves forced empty, so both calls below still get a usable answer from
        // the console facts.
        choice.bad = !choice.forced;
    }
    choice.output = choose_charset(choice.forced, facts.output_is_terminal, facts.terminal_takes_utf8);
    choice.error = choose_charset(choice.forced, facts.error_is_terminal, facts.terminal_takes_utf8);
    return choice;
}

}  // namespace swaygen
