// swaygen-diff: compares a song with its changed copy, prints the table of
// what changed (or TSV) and, when asked, writes the picture. The entry and
// the browser page call it with their streams and character sets.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "console/charset.h"
#include "console/language.h"

namespace swaygen::diff {

// Exit statuses, as cmp and diff have them.
enum DiffStatus : int {
    DIFF_IDENTICAL = 0,
    DIFF_NOTES_CHANGED = 1,  // they differ only where swaygen changes songs
    DIFF_TROUBLE = 2,        // bad command line, unreadable file, not one song, output not written
};

// The picture's name for standard output: --svg - writes the picture there,
// and then neither the table nor the TSV is written.
inline constexpr std::string_view STANDARD_OUTPUT = "-";

// args are the program's arguments without its name. The table goes to out,
// every message to err, each in its character set; the table, the messages
// and the picture in the language chosen.
int run_diff(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             const CharsetChoice& charsets, const LanguageChoice& language = {});

// Writes text to the named file by platform::write_whole_file's rules, as
// swaygen-midi writes its file: a regular file (through links) under a short
// temporary name in its folder, then renamed onto it; a new name created in
// place; anything else (a device, a pipe) written in place and never
// replaced. A failed write leaves no half file where there was none. False
// when it cannot be written.
bool write_whole_file(const std::string& name, const std::string& text);

}  // namespace swaygen::diff
