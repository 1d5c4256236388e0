/*
 * Chooses the language in two steps: a default from the interface language or the locale name,
 * then an override from SWAYGEN_LANG. choose_language works out the default first because a
 * refused override has to leave it standing.
 */
#include "console/language.h"

#include <string>

#include "platform/ascii.h"

namespace swaygen {

std::optional<Language> parse_language(std::string_view value) {
    const std::string upper = upper_case(value);
    if (upper == "JA") {
        return Language::japanese;
    }
    if (upper == "EN") {
        return Language::english;
    }
    return std::nullopt;
}

Language locale_language(std::string_view locale_name) {
    // Cuts at the first separator: "ja_JP.UTF-8" gives "ja" and "C.UTF-8" gives "C". With no
    // separator, find_first_of returns npos and substr keeps the whole name.
    const std::string_view language = locale_name.substr(0, locale_name.find_first_of("_.@"));
    const std::string upper = upper_case(language);
    const bool own_texts = upper.empty() || upper == "JA" || upper == "C" || upper == "POSIX";
    return own_texts ? Language::japanese : Language::english;
}

std::string messages_locale_name(const VariableLookup& variable) {
    // The order is the precedence. An empty variable is passed over, so the next one still gets
    // its turn.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const auto value = non_empty_variable(variable, name)) {
            return *value;
        }
    }
    return {};
}

LanguageChoice choose_language(const VariableLookup& variable, const ConsoleFacts& facts) {
    LanguageChoice choice;
    choice.language = locale_language(facts.interface_language ? *facts.interface_language
                                                               : messages_locale_name(variable));
    if (const auto value = non_empty_variable(variable, "SWAYGEN_LANG")) {
        const std::optional<Language> forced = parse_language(*value);
        choice.bad = !forced;
        choice.language = forced.value_or(choice.language);
    }
    return choice;
}

}  // namespace swaygen
