// ASCII letter case, as typed words ("ALL", character set names) and file
// names are compared everywhere.
#pragma once

#include <string>
#include <string_view>

namespace swaygen {

// The letters a..z folded to upper case, every other byte as it is.
inline char fold_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The text with its letters a..z folded to upper case.
inline std::string upper_case(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        c = fold_upper(c);
    }
    return upper;
}

}  // namespace swaygen
