// Helpers shared by the fuzz targets: a private working folder, whole-file
// reading and writing, one in-process run, and the invariant check that
// aborts (so libFuzzer records the input) when something is broken.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console_facts.h"
#include "run/environment.h"
#include "test_support.h"

namespace swaygen::fuzz {

using Bytes = std::vector<std::uint8_t>;

// Creates a fresh folder for this process (on /dev/shm when it exists, else
// in the system's temporary folder) and removes it when the process exits.
void make_private_folder(const char* tag);

// Makes the private folder the current folder for its lifetime, so a run
// given names without "/" stays inside it; libFuzzer's own relative paths
// (corpus folders) are used outside it. A broken invariant leaves and removes
// it before aborting; a sanitizer's report may leave it behind.
class InPrivateFolder {
public:
    InPrivateFolder();
    ~InPrivateFolder();
    InPrivateFolder(const InPrivateFolder&) = delete;
    InPrivateFolder& operator=(const InPrivateFolder&) = delete;
};

// Removes every entry of the current folder (the private one).
void clear_current_folder();

void write_whole(const char* name, const std::uint8_t* data, std::size_t size);
// False when the file does not exist or cannot be read.
bool read_whole(const char* name, Bytes& bytes);
bool file_exists(const char* name);

// A whole run in-process (tests/support/test_support.h).
using testing::run_in_process;
using testing::RunResult;

// The console of a run, from one input byte (console_choice.h), and the
// character set standard output's text must come in there, worked out here.
struct FuzzConsole {
    ConsoleFacts facts;
    const char* charset_value = nullptr;  // SWAYGEN_CHARSET's, null when unset
    ConsoleCharset charset = ConsoleCharset::cp932;
};
FuzzConsole console_from(std::uint8_t byte);

// The run's environment as the entry reads it from that console and
// SWAYGEN_CHARSET, every other variable unset; broken when its character set
// is not the console's.
RunEnvironment environment_of(const FuzzConsole& console);

// A text in the given character set.
inline std::string shown(const text::Text& text, ConsoleCharset charset) {
    return text.in(charset);
}

// A run through the entry in-process, with a standard error of its own.
struct StartResult {
    int status = -1;
    std::string out;
    std::string err;
};
StartResult start_in_process(const std::vector<std::string>& args, const EnvironmentCheck& environment, long long clock);

// Reports the broken invariant on standard error and aborts.
[[noreturn]] void broken(const char* what);
inline void check(bool condition, const char* what) {
    if (!condition) {
        broken(what);
    }
}

// The name as the tool completes it: ".RCP" appended when it has no ".".
std::string completed_name(std::string name);

// A status 255 run ends with one of the fatal messages naming one of names,
// in the given character set.
bool ends_with_fatal(std::string_view out, const std::vector<std::string>& names, ConsoleCharset charset);

// A name the fuzzer made, made safe for use as a file name: every "/" becomes
// "_", so it names an entry of the current folder. Only names that reach the
// file system need this.
std::string local_name(std::string name);

}  // namespace swaygen::fuzz
