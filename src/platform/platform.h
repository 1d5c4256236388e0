// The platform edge: everything that differs between POSIX and Windows. One
// implementation is built per platform (platform_posix.cpp,
// platform_windows.cpp). Names are held as the bytes given on POSIX and in
// UTF-8 on Windows, where they come from and go to the wide functions.
#pragma once

#include <cstddef>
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

// The buffer a stream just opened for writing should write through, in
// bytes, or 0 to keep the C library's own (one block of the file system,
// usually 4 KiB). On POSIX a regular file with blocks of 4 KiB up to 32 KiB
// gets 64 KiB: its writes are then whole pieces of 64 KiB at offsets of
// 64 KiB, which Linux keeps as page-cache units of that size instead of
// single pages, and a song costs a sixteenth of the calls. Devices, pipes and
// files of the system's own (procfs, with blocks of 1 KiB) keep the C
// library's buffer, so a write they refuse fails where it did; so does every
// file on Windows.
std::size_t write_buffer_size(std::FILE* file);

// Gives new_file, made to replace old_file, what the user set on old_file:
// on POSIX its permission bits, and its owner and group where the system
// allows (a set-user or set-group bit only with the owner or group it belongs
// to), before anything is written into it, so that what it gets is never
// shown to more users than the old file was. A no-op on Windows, where
// replace_file keeps them.
void keep_settings(const std::string& old_file, const std::string& new_file);

// Renames from to to, replacing a file of that name; on Windows the file
// keeps the old one's attributes and security (ReplaceFileW).
bool replace_file(const std::string& from, const std::string& to);

// Whether the user may write the named file as it is, as a shell's redirect
// would: false for one marked read-only (on POSIX, no write permission for
// anyone, which holds for a user whom permissions do not bind too; on
// Windows, the read-only attribute) and for one the system's own check
// refuses the user. True for a name that does not exist yet.
bool may_write(const std::string& name);

// How many names (hard links) the file has; 1 when it cannot be told.
unsigned link_count(const std::string& name);

void remove_file(const std::string& name);

// The name as a path; nullopt when it cannot be one.
std::optional<std::filesystem::path> path_of(const std::string& name);

// A path as a name is held.
std::string name_of(const std::filesystem::path& path);

// A file name as the console shows it in the given character set. POSIX shows
// the bytes as given. Windows converts to Shift_JIS, with "?" for a character
// it lacks; a name that is not UTF-8 is shown as given.
std::string shown_name(std::string_view name, ConsoleCharset charset);

// The rest is the same on both platforms (names.cpp, temporary_file.cpp),
// built on path_of and name_of.

// Two names of one file: equal byte for byte with a..z folded to upper case,
// or both existing and one file (same device and inode), as through a link
// or another spelling of the same path.
bool same_file(const std::string& a, const std::string& b);

// What a name stands for, links followed: nothing yet (also a link to a
// name that does not exist), a regular file, or anything else (a folder, a
// device, a pipe, a chain of links that cannot be followed, a name the
// system cannot look up).
enum class NameKind { missing, regular_file, other };

struct NamedFile {
    NameKind kind = NameKind::missing;
    // For a regular file its own name, and for a link to nothing yet the name
    // writing through it makes, with links resolved; else the name given.
    std::string file;
};

NamedFile named_file(const std::string& name);

// The name of the file called file in the folder of name.
std::string name_beside(const std::string& name, std::string_view file);

// Writes the named file through write, which says whether it wrote
// everything. A file the user may not write (may_write) is refused before
// anything is touched. A regular file (through links) is written under a
// short temporary name in its folder that did not exist (.swaygen-0.tmp,
// ...) that has what the user set on the file (keep_settings), then renamed
// onto it (replace_file), so that a failed write leaves the old file as it was; a file of several hard
// links gets the whole temporary file copied into it instead, so that every
// name keeps naming it (only a failure while copying leaves it part
// written), and the temporary file is removed. A new name is created in place and removed again when the write fails;
// anything else (a device such as /dev/stdout, a named pipe) is written in
// place and never replaced. False when the file was not written.
bool write_whole_file(const std::string& name, const std::function<bool(std::FILE* file)>& write);

}  // namespace swaygen::platform
