/*
 * Gives the fuzz targets a private folder to run in, helpers for files there, a simulated console
 * and a way to start the program in process. Two static paths carry the folder state:
 * make_private_folder sets one, and each InPrivateFolder sets the other on entry and clears it on
 * the way back. The folder must therefore be made before an InPrivateFolder exists. A failed check
 * ends in broken, which removes the folder and aborts.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "console_choice.h"
#include "run/console_text.h"
#include "run/run.h"

namespace swaygen::fuzz {

namespace {

std::filesystem::path& private_folder() {
    static std::filesystem::path folder;
    return folder;
}

// The folder the process started in; empty while it is the current one.
std::filesystem::path& home_folder() {
    static std::filesystem::path folder;
    return folder;
}

void go_home() {
    // An empty path means the process is already home, so a second call does nothing. The
    // error_code form keeps this from throwing inside a destructor.
    if (!home_folder().empty()) {
        std::error_code error;
        std::filesystem::current_path(home_folder(), error);
        home_folder().clear();
    }
}

void remove_private_folder() {
    // The private folder may be the current one, so it is left before it is deleted.
    go_home();
    std::error_code error;
    std::filesystem::remove_all(private_folder(), error);
}

}  // namespace

void make_private_folder(const char* tag) {
    std::error_code error;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", error) ? std::filesystem::path("/dev/shm")
                                                          : std::filesystem::temp_directory_path();
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
    std::string pattern = (base / (std::string("swaygen-fuzz-") + tag + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        broken("cannot create the private folder");
    }
    private_folder() = pattern;
    std::atexit(remove_private_folder);
}

InPrivateFolder::InPrivateFolder() {
    // There is one slot for the way back, so these objects must not be nested: a second would
    // record the private folder as home.
    home_folder() = std::filesystem::current_path();
    std::filesystem::current_path(private_folder());
}

InPrivateFolder::~InPrivateFolder() {
    go_home();
}

void clear_current_folder() {
    // Deletes everything in whatever folder is current, so call it only while an InPrivateFolder
    // exists.
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        std::filesystem::remove_all(entry.path());
    }
}

void write_whole(const char* name, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(name, "wb");
    check(file != nullptr, "cannot create a fixture file");
    check(size == 0 || std::fwrite(data, 1, size, file) == size, "cannot write a fixture file");
    // Buffered bytes may reach the file only on closing, so a failed write can first show here.
    check(std::fclose(file) == 0, "cannot close a fixture file");
}

bool read_whole(const char* name, Bytes& bytes) {
    bytes.clear();
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) {
        return false;
    }
    std::uint8_t buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    // fread returns 0 at the end and on an error alike; after an error, bytes keeps what was read
    // before it.
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

bool file_exists(const char* name) {
    std::error_code error;
    // Does not follow links, so a link whose target is gone still counts as a file.
    return std::filesystem::exists(std::filesystem::symlink_status(name, error));
}

void broken(const char* what) {
    // abort skips the atexit handlers, so the folder has to be removed here.
    remove_private_folder();
    std::fprintf(stderr, "swaygen fuzz: broken invariant: %s\n", what);
    std::abort();
}

std::string completed_name(std::string name) {
    complete_extension(name);
    return name;
}

FuzzConsole console_from(std::uint8_t byte) {
    FuzzConsole console;
    console.facts.output_is_terminal = (byte & OUTPUT_TERMINAL) != 0;
    console.facts.error_is_terminal = (byte & ERROR_TERMINAL) != 0;
    console.facts.terminal_takes_utf8 = (byte & TERMINAL_TAKES_UTF8) != 0;
    const unsigned value = (byte >> CHARSET_SHIFT) % CHARSET_VALUES.size();
    console.charset_value = CHARSET_VALUES[value];
    // Values 0 and 1 leave the choice to the terminal: UTF-8 needs output to a terminal that takes
    // it, otherwise the default charset of FuzzConsole stays.
    if (value >= FIRST_CP932_VALUE) {
        console.charset = ConsoleCharset::cp932;
    } else if (value >= 2 || (console.facts.output_is_terminal && console.facts.terminal_takes_utf8)) {
        console.charset = ConsoleCharset::utf8;
    }
    return console;
}

RunEnvironment environment_of(const FuzzConsole& console) {
    const auto variable = [&](const char* name) -> std::optional<std::string> {
        if (console.charset_value != nullptr && std::string_view(name) == "SWAYGEN_CHARSET") {
            return std::string(console.charset_value);
        }
        return std::nullopt;
    };
    const EnvironmentCheck environment = check_environment(variable, console.facts);
    check(!environment.bad, "an accepted SWAYGEN_CHARSET was refused");
    // Compares the program's choice with the one console_from worked out separately.
    check(environment.environment.charset == console.charset, "the console's text is not in the console's set");
    return environment.environment;
}

StartResult start_in_process(const std::vector<std::string>& args, const EnvironmentCheck& environment, long long clock) {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    StartResult result;
    result.status = start(args, environment, in, out, err, [clock] { return static_cast<std::time_t>(clock); });
    result.out = out.str();
    result.err = err.str();
    return result;
}

bool ends_with_fatal(std::string_view out, const std::vector<std::string>& names, ConsoleCharset charset) {
    // Relies on the fatal codes being consecutive from RUN_ABORTED to SAME_FILE.
    for (int code = text::RUN_ABORTED; code <= text::SAME_FILE; ++code) {
        for (const std::string& name : names) {
            if (out.ends_with(shown(text::fatal(static_cast<text::FatalCode>(code), name), charset))) {
                return true;
            }
        }
    }
    return false;
}

std::string local_name(std::string name) {
    // Keeps the name within the current folder: "a/b.rcp" becomes "a_b.rcp".
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    return name;
}

}  // namespace swaygen::fuzz
