// swaygen-diff: compares a song with its changed copy, prints the table of
// what changed (or TSV) and, when asked, writes the picture. The entry and
// the browser page call it with their streams and character sets.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "console/charset.h"

namespace swaygen::diff {

// Exit statuses, as cmp and diff have them.
enum DiffStatus : int {
    DIFF_IDENTICAL = 0,
    DIFF_NOTES_CHANGED = 1,  // they differ only where swaygen changes songs
    DIFF_TROUBLE = 2,        // bad command line, unreadable file, not one song, picture not written
};

// args are the program's arguments without its name. The table goes to out,
// every message to err, each in its character set.
int run_diff(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             const CharsetChoice& charsets);

// Writes text to the named file under a temporary name in the same folder,
// then renames it, so that a failed write leaves no half file. False when it
// cannot be written.
bool write_whole_file(const std::string& name, const std::string& text);

}  // namespace swaygen::diff
