// Helpers shared by the tests: a whole run in-process, and a private
// temporary folder per test.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "rcp/layout.h"
#include "console/text.h"
#include "run/environment.h"

namespace swaygen::testing {

// A track buffer holding the given event bytes, its size field set to match.
std::unique_ptr<TrackBuffer> track_buffer(const std::vector<std::uint8_t>& events);
std::vector<std::uint8_t> event_bytes(const TrackBuffer& track);
std::unique_ptr<G36TrackBuffer> g36_track_buffer(const std::vector<std::uint8_t>& events);
std::vector<std::uint8_t> event_bytes(const G36TrackBuffer& track);

struct RunResult {
    int status = -1;
    std::string out;  // everything written to standard output
};

// One run through the run sequence, with the given arguments (no program
// name), standard input text and clock value, and the environment a pipe
// gets by default: Shift_JIS text, the seed from the clock.
RunResult run_in_process(const std::vector<std::string>& args, const std::string& input = "",
                         long long clock_seconds = 1, const RunEnvironment& environment = {});

struct DiffResult {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// One swaygen-diff run in-process, its table and messages in the given
// character set.
DiffResult diff_in_process(const std::vector<std::string>& args, ConsoleCharset charset = ConsoleCharset::utf8);

struct MidiResult {
    int status = -1;
    std::string out;        // standard output's text
    std::string err;        // standard error
    std::string midi_out;   // the bytes written to standard output as a file ("-")
};

// One swaygen-midi run in-process, its texts in the given character set.
MidiResult midi_in_process(const std::vector<std::string>& args, ConsoleCharset charset = ConsoleCharset::utf8);

// A console text as a pipe gets it: in Shift_JIS.
std::string piped(const text::Text& text);

// Shift_JIS bytes in UTF-8, converted by the system (iconv, or the Windows
// code page 932), not by the tool; "<not CP932>" when they are not Shift_JIS.
std::string utf8_from_cp932(const std::string& cp932);

// The text with every "\n" as "\r\n": how a terminal shows program output,
// and how a Windows program writes text to a text-mode stream.
std::string with_crlf(const std::string& text);

// Console text as a program writes it to its standard output: on Windows the
// C runtime writes every "\n" of a text-mode stream as "\r\n".
std::string as_written(const std::string& text);

// An anonymous temporary file opened for binary update, removed when closed;
// null when it cannot be made. std::tmpfile on Windows puts its file in the
// root folder of the drive, which a user may not write to, and under wine its
// names clash between test processes running in parallel; this one makes a
// name of its own in the temporary folder there.
std::FILE* temporary_file();

// Creates a fresh folder under the system's temporary folder, makes it the
// current folder for the test's lifetime (so short relative names work), and
// removes it afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

}  // namespace swaygen::testing
