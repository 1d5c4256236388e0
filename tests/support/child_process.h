// Starts a program as a child process with given arguments, environment
// changes and working folder, and talks to it through its standard input and
// output: either in one go (pipes), or step by step through pipes or a
// pseudo-terminal (POSIX only; Windows has pipes alone). Time limits are in
// milliseconds (no <chrono> here: this header is also included by sources
// compiled in CP932, which cannot hold the micro sign that <chrono> spells
// out).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace swaygen::testing {

struct ChildCommand {
    std::string program;            // absolute path; no search on PATH
    std::vector<std::string> args;  // without the program name
    std::filesystem::path folder;   // working folder of the child
    // Environment entries NAME=VALUE that replace or add to the test's own.
    std::vector<std::string> env_changes;
};

struct ChildResult {
    // Exit status 0..255; -1 when the child was killed by a signal or did
    // not end in time.
    int status = -1;
    std::string out;  // standard output, byte for byte
    std::string err;  // standard error
    std::string problem;  // why status is -1, for the failure message
};

// The environment changes a child starts with: the language pinned to the
// tool's own whatever the test's locale (LANG=C.UTF-8, with LC_ALL,
// LC_MESSAGES and SWAYGEN_LANG empty, which counts as unset), then the
// command's own changes, which may replace any of them. On Windows the
// interface language decides instead of the locale, so there SWAYGEN_LANG=ja
// pins it.
std::vector<std::string> changes_with_language_pinned(const std::vector<std::string>& changes);

// Runs the child to its end: writes input to its standard input (then closes
// it) while collecting standard output and standard error separately.
ChildResult run_child(const ChildCommand& command, const std::string& input,
                      int time_limit_ms = 60000);

// Absolute path of an executable found on PATH, or empty.
std::string find_on_path(const std::string& name);

#ifndef _WIN32
// Where one standard stream of a child goes: the pseudo-terminal (one for all
// the streams that go there, the child's controlling terminal), a pipe of its
// own, or a file: read by standard input, created or truncated for output and
// error, named from the test's current folder.
struct StreamPlace {
    enum Kind { pipe, terminal, file } kind = pipe;
    std::string name;  // of the file
};

struct ChildStreams {
    StreamPlace in, out, err;
};

struct MixedResult {
    int status = -1;        // as in ChildResult
    std::string terminal;   // everything the terminal showed
    std::string out, err;   // what came through the pipes of output and error
    std::string problem;
};

// Runs the child to its end with each standard stream where it is told to go.
// Input goes to a standard input pipe, which is then closed; a terminal gets
// no input.
MixedResult run_mixed(const ChildCommand& command, const ChildStreams& streams, const std::string& input,
                      int time_limit_ms = 60000);
#endif

// A running child whose console the test drives one step at a time. With a
// terminal, standard input, output and error are the slave side of a fresh
// pseudo-terminal in its default modes (echo on, "\n" shown as "\r\n");
// with pipes, standard output and error share one pipe.
class ConsoleChild {
public:
    enum class Console { terminal, pipes };

    // Null when the console cannot be made (no pseudo-terminals here).
    static std::unique_ptr<ConsoleChild> start(Console console, const ChildCommand& command);
    ~ConsoleChild();
    ConsoleChild(const ConsoleChild&) = delete;
    ConsoleChild& operator=(const ConsoleChild&) = delete;

    // Reads until the bytes after everything expected so far are `text`.
    // False when they differ, when the output ends first, or when `text` has
    // not fully appeared within the time limit (the child is then waiting
    // for input, or stuck).
    bool expect(std::string_view text, int time_limit_ms = 20000);
    // Writes bytes to the child's standard input.
    bool send(std::string_view bytes);
    // Reads everything up to the end of the output and waits for the child;
    // returns its exit status (or -1, see ChildResult).
    int finish(int time_limit_ms = 60000);
    // Pipes: closes the test's ends at once, reading nothing more, as a
    // reader that has gone away ("| head"), and waits for the child; returns
    // its exit status (or -1).
    int hang_up(int time_limit_ms = 60000);

    // All bytes read from the console so far.
    const std::string& transcript() const { return transcript_; }

private:
    ConsoleChild() = default;
    // Reads what is available within the time limit; false at end of output
    // or when nothing came in time.
    bool read_some(long long deadline_ms);
    void stop();

#ifdef _WIN32
    void* process_ = nullptr;  // HANDLEs: the child, its standard input, its output
    void* input_ = nullptr;
    void* output_ = nullptr;
#else
    pid_t pid_ = -1;
    int input_fd_ = -1;   // the child's standard input
    int output_fd_ = -1;  // the child's standard output (the pty master for a terminal)
#endif
    bool ended_ = false;  // end of output seen
    std::string transcript_;
    std::size_t expected_ = 0;  // bytes of transcript_ already matched by expect()
};

}  // namespace swaygen::testing
