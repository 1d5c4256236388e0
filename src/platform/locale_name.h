// The character set a locale's name spells out, for a locale the system
// cannot load (a name carried over SSH, a small container): the name is read
// as the C library would have looked it up, without loading it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ascii.h"

namespace swaygen {

// The name the C library takes for the character type: the first non-empty
// value of LC_ALL, LC_CTYPE and LANG; empty when none has one.
template <typename Lookup>
std::string ctype_locale_name(const Lookup& variable) {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const std::optional<std::string> value = variable(name);
        if (value && !value->empty()) {
            return *value;
        }
    }
    return {};
}

// Whether the codeset part of a locale name (language[_territory][.codeset]
// [@modifier]) is "UTF-8" or "utf8", in any letter case.
inline bool codeset_is_utf8(std::string_view locale_name) {
    const std::size_t dot = locale_name.find('.');
    if (dot == std::string_view::npos) {
        return false;
    }
    std::string codeset(locale_name.substr(dot + 1, locale_name.find('@', dot) - dot - 1));
    for (char& c : codeset) {
        c = fold_upper(c);
    }
    return codeset == "UTF-8" || codeset == "UTF8";
}

}  // namespace swaygen
