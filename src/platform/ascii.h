// ASCII letter case, as typed words ("ALL", character set names) and file
// names are compared everywhere.
#pragma once

namespace swaygen {

// The letters a..z folded to upper case, every other byte as it is.
inline char fold_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace swaygen
