// The platform edge: everything that differs between POSIX and Windows. One
// implementation is built per platform (platform_posix.cpp,
// platform_windows.cpp). Names are held as the bytes given on POSIX and in
// UTF-8 on Windows, where they come from and go to the wide functions.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console_facts.h"

namespace swaygen::platform {

// The program's arguments without its name.
std::vector<std::string> arguments(int argc, char** argv);

// The value of an environment variable, or nullopt when it is not set.
std::optional<std::string> variable(const char* name);

ConsoleFacts console_facts();

// The standard streams a run talks through. On POSIX they are the C++
// standard streams. On Windows, text for a console goes out through
// WriteConsoleW when the console decides the character set, and answers typed
// on a console come in through ReadConsoleW; redirected answers are read in
// the byte character set (Shift_JIS unless SWAYGEN_CHARSET says otherwise)
// and held in UTF-8.
class Console {
public:
    // forced: the character set SWAYGEN_CHARSET gives, which then decides for
    // a console too.
    explicit Console(std::optional<ConsoleCharset> forced);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    std::istream& in();
    std::ostream& out();
    std::ostream& err();

private:
    struct Streams;
    std::unique_ptr<Streams> streams_;
};

// Standard output and error carry their line ends as written, "\n": on
// Windows redirected text is then the same bytes as on POSIX (a console still
// gets CR LF). A no-op on POSIX.
void keep_line_ends();

// std::fopen with a name as held. The mode "wbx" creates a file that does
// not exist yet (null when one does).
std::FILE* open_file(const std::string& name, const char* mode);

// Renames from to to, replacing a file of that name.
bool replace_file(const std::string& from, const std::string& to);

void remove_file(const std::string& name);

// Writes the named file through write, under a temporary name beside it
// that did not exist (name.tmp0, name.tmp1, ...), then renames it over name,
// so that a failed write leaves no half file. write says whether it wrote
// everything; false when the file was not written.
bool write_through_temporary(const std::string& name, const std::function<bool(std::FILE* file)>& write);

// The name as a path; nullopt when it cannot be one.
std::optional<std::filesystem::path> path_of(const std::string& name);

// A file name as the console shows it in the given character set. POSIX shows
// the bytes as given. Windows converts to Shift_JIS, with "?" for a character
// it lacks; a name that is not UTF-8 is shown as given.
std::string shown_name(std::string_view name, ConsoleCharset charset);

}  // namespace swaygen::platform
