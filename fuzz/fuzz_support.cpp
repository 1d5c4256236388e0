#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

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
    if (!home_folder().empty()) {
        std::error_code error;
        std::filesystem::current_path(home_folder(), error);
        home_folder().clear();
    }
}

void remove_private_folder() {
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
    std::string pattern = (base / (std::string("swaygen-fuzz-") + tag + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        broken("cannot create the private folder");
    }
    private_folder() = pattern;
    std::atexit(remove_private_folder);
}

InPrivateFolder::InPrivateFolder() {
    home_folder() = std::filesystem::current_path();
    std::filesystem::current_path(private_folder());
}

InPrivateFolder::~InPrivateFolder() {
    go_home();
}

void clear_current_folder() {
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        std::filesystem::remove_all(entry.path());
    }
}

void write_whole(const char* name, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(name, "wb");
    check(file != nullptr, "cannot create a fixture file");
    check(size == 0 || std::fwrite(data, 1, size, file) == size, "cannot write a fixture file");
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
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

bool file_exists(const char* name) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(name, error));
}

void broken(const char* what) {
    remove_private_folder();
    std::fprintf(stderr, "swaygen fuzz: broken invariant: %s\n", what);
    std::abort();
}

std::string completed_name(std::string name) {
    complete_extension(name);
    return name;
}

bool ends_with_fatal(std::string_view out, const std::vector<std::string>& names) {
    for (int code = text::RUN_ABORTED; code <= text::SAME_FILE; ++code) {
        for (const std::string& name : names) {
            if (out.ends_with(piped(text::fatal(static_cast<text::FatalCode>(code), name)))) {
                return true;
            }
        }
    }
    return false;
}

std::string local_name(std::string name) {
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    return name;
}

}  // namespace swaygen::fuzz
