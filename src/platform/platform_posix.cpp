// The platform edge on POSIX: names are bytes, the console is the standard
// streams.
#include "platform/platform.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <langinfo.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ascii.h"
#include "platform/locale_name.h"

namespace swaygen::platform {

namespace {

bool names_utf8(const char* codeset) {
    std::string name;
    for (const char* c = codeset; c != nullptr && *c != '\0'; ++c) {
        if (*c != '-' && *c != '_') {
            name += fold_upper(*c);
        }
    }
    return name == "UTF8";
}

// The character set of the user's locale (LC_ALL, LC_CTYPE, LANG), read with
// the program's own locale put back afterwards. A locale this system has not
// installed is judged by its name: a terminal set to a UTF-8 locale shows
// UTF-8 whether or not the locale can be loaded here.
bool locale_is_utf8() {
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    const std::string restore = previous != nullptr ? previous : "C";
    bool utf8 = false;
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        utf8 = names_utf8(nl_langinfo(CODESET));
    } else {
        utf8 = codeset_is_utf8(ctype_locale_name(variable));
    }
    std::setlocale(LC_CTYPE, restore.c_str());
    return utf8;
}

}  // namespace

std::vector<std::string> arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

ConsoleFacts console_facts() {
    ConsoleFacts facts;
    facts.output_is_terminal = isatty(STDOUT_FILENO) == 1;
    facts.error_is_terminal = isatty(STDERR_FILENO) == 1;
    facts.terminal_takes_utf8 = (facts.output_is_terminal || facts.error_is_terminal) && locale_is_utf8();
    return facts;
}

struct Console::Streams {};

// A reader that goes away (a closed pipe, "| head") must not end the run
// half-way through the song: with SIGPIPE ignored, a write to a closed pipe
// fails like any other, the stream goes bad, and the run goes on to finish
// the song and end with its status.
Console::Console(std::optional<ConsoleCharset>) {
    signal(SIGPIPE, SIG_IGN);
}
Console::~Console() = default;

std::istream& Console::in() {
    return std::cin;
}

std::ostream& Console::out() {
    return std::cout;
}

std::ostream& Console::err() {
    return std::cerr;
}

void keep_line_ends() {}

std::FILE* open_file(const std::string& name, const char* mode) {
    return std::fopen(name.c_str(), mode);
}

std::size_t write_buffer_size(std::FILE* file) {
    constexpr std::size_t SMALLEST_DISK_BLOCK = 4096;
    constexpr std::size_t WHOLE_WRITE = 65536;
    struct stat status {};
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) {
        return 0;
    }
    const auto block = static_cast<std::size_t>(status.st_blksize);
    return block >= SMALLEST_DISK_BLOCK && block < WHOLE_WRITE ? WHOLE_WRITE : 0;
}

// Where the owner or the group cannot be kept, its set-id bit goes, so that
// no program runs as someone who did not make it so.
void keep_settings(const std::string& old_file, const std::string& new_file) {
    struct stat old {};
    if (stat(old_file.c_str(), &old) != 0) {
        return;
    }
    auto mode = static_cast<mode_t>(old.st_mode & 07777);
    if (chown(new_file.c_str(), old.st_uid, old.st_gid) != 0) {
        mode &= static_cast<mode_t>(~S_ISUID);
        if (chown(new_file.c_str(), static_cast<uid_t>(-1), old.st_gid) != 0) {
            mode &= static_cast<mode_t>(~S_ISGID);
        }
    }
    chmod(new_file.c_str(), mode);
}

bool replace_file(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool may_write(const std::string& name) {
    struct stat status {};
    if (stat(name.c_str(), &status) != 0) {
        return true;  // nothing there yet, or nothing to tell: the write itself decides
    }
    constexpr mode_t ANY_WRITE = S_IWUSR | S_IWGRP | S_IWOTH;
    return (status.st_mode & ANY_WRITE) != 0 && access(name.c_str(), W_OK) == 0;
}

unsigned link_count(const std::string& name) {
    struct stat status {};
    return stat(name.c_str(), &status) == 0 && status.st_nlink > 1 ? static_cast<unsigned>(status.st_nlink) : 1;
}

void remove_file(const std::string& name) {
    std::remove(name.c_str());
}

std::optional<std::filesystem::path> path_of(const std::string& name) {
    return std::filesystem::path(name);
}

std::string name_of(const std::filesystem::path& path) {
    return path.string();
}

std::string shown_name(std::string_view name, ConsoleCharset) {
    return std::string(name);
}

}  // namespace swaygen::platform
