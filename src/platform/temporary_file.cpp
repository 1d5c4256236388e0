// Files written whole: the same on both platforms, built on the names'
// look-up in names.cpp.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace swaygen::platform {

namespace {

// Temporary names tried beside a file that is replaced, before giving up.
// They are short, so that a name as long as the folder allows still leaves
// room for them.
constexpr int TEMPORARY_NAMES = 100;

// The bytes copied at a time from a temporary file into the file it was
// written for.
constexpr std::size_t COPY_PIECE = std::size_t{1} << 16;

using Writer = std::function<bool(std::FILE* file)>;

bool write_and_close(std::FILE* file, const Writer& write) {
    const bool written = write(file);
    return std::fclose(file) == 0 && written;
}

// How a whole temporary file takes the place of the file it was written for.
enum class Landing {
    rename,  // renamed onto it
    copy,    // copied into it, which keeps every hard link to it
};

// The temporary file's bytes, from its start, written into the file named.
bool copy_into(std::FILE* temporary, const std::string& name) {
    if (std::fseek(temporary, 0, SEEK_SET) != 0) {
        return false;
    }
    std::FILE* file = open_file(name, "wb");
    if (file == nullptr) {
        return false;
    }
    bool copied = true;
    std::vector<char> buffer(COPY_PIECE);
    for (std::size_t got; copied && (got = std::fread(buffer.data(), 1, buffer.size(), temporary)) > 0;) {
        copied = std::fwrite(buffer.data(), 1, got, file) == got;
    }
    copied = copied && std::ferror(temporary) == 0;
    return std::fclose(file) == 0 && copied;
}

// What write makes goes to a temporary name in the file's folder and, once
// whole, takes the file's place, so that a failed write leaves the file as it
// was. A copied temporary file is removed afterwards.
bool write_through_temporary(const std::string& name, const Writer& write, Landing landing) {
    for (int attempt = 0; attempt < TEMPORARY_NAMES; ++attempt) {
        const std::string temporary = name_beside(name, ".swaygen-" + std::to_string(attempt) + ".tmp");
        // Never an existing file; one to be copied is read back.
        std::FILE* file = open_file(temporary, landing == Landing::copy ? "w+bx" : "wbx");
        if (file == nullptr) {
            continue;  // taken, or the folder cannot be written: the next name tells
        }
        keep_settings(name, temporary);  // before a byte of it is written
        bool landed = false;
        if (landing == Landing::copy) {
            landed = write(file) && std::fflush(file) == 0 && copy_into(file, name);
            landed = std::fclose(file) == 0 && landed;
        } else {
            landed = write_and_close(file, write) && replace_file(temporary, name);
        }
        if (!landed || landing == Landing::copy) {
            remove_file(temporary);
        }
        return landed;
    }
    return false;
}

// create: a new name, made here ("wbx", never over a file that appeared
// meanwhile) and removed when the write fails. Else a device, a pipe or
// anything else that is not a regular file, opened as it is and never
// removed.
bool write_in_place(const std::string& name, const Writer& write, bool create) {
    std::FILE* file = open_file(name, create ? "wbx" : "wb");
    if (file == nullptr) {
        return false;
    }
    if (write_and_close(file, write)) {
        return true;
    }
    if (create) {
        remove_file(name);
    }
    return false;
}

}  // namespace

bool write_whole_file(const std::string& name, const Writer& write) {
    const NamedFile named = named_file(name);
    if (named.kind != NameKind::missing && !may_write(named.file)) {
        return false;  // as a redirect refuses it, before anything is touched
    }
    switch (named.kind) {
    case NameKind::regular_file:
        return write_through_temporary(named.file, write, link_count(named.file) > 1 ? Landing::copy : Landing::rename);
    case NameKind::missing: return write_in_place(named.file, write, true);
    case NameKind::other: break;
    }
    return write_in_place(name, write, false);
}

}  // namespace swaygen::platform
