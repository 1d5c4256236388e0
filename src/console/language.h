// The language of a run's console text, chosen once at its start: from
// SWAYGEN_LANG, else from the user's locale or, on Windows, the language of
// the user's interface. Independent of the console character set.
#pragma once

#include <optional>
#include <string_view>

#include "console/charset.h"
#include "platform/console_facts.h"

namespace swaygen {

enum class Language {
    japanese,  // the tool's own texts, and the default
    english,
};

// "ja" or "en", in any letter case; nullopt for anything else.
std::optional<Language> parse_language(std::string_view value);

// The language a locale name (language[_territory][.codeset][@modifier])
// gives: Japanese for the language "ja", and for "C", "POSIX" or no name at
// all, where scripts rely on the tool's own texts; English for any other.
Language locale_language(std::string_view locale_name);

// The name the C library takes for messages: the first non-empty value of
// LC_ALL, LC_MESSAGES and LANG; empty when none has one.
std::string messages_locale_name(const VariableLookup& variable);

struct LanguageChoice {
    Language language = Language::japanese;
    // SWAYGEN_LANG has a value that is not accepted; the language is then the
    // one the locale or the interface gives, for the message that says so.
    bool bad = false;
};

// SWAYGEN_LANG where it is set and not empty; else the interface language
// where the platform has one (Windows), else the messages locale.
LanguageChoice choose_language(const VariableLookup& variable, const ConsoleFacts& facts);

}  // namespace swaygen
