// Files written whole: the same on both platforms, built on the names'
// look-up in names.cpp.
#include <string>

#include "platform/platform.h"

namespace swaygen::platform {

namespace {

// Temporary names tried beside a file that is replaced, before giving up.
// They are short, so that a name as long as the folder allows still leaves
// room for them.
constexpr int TEMPORARY_NAMES = 100;

using Writer = std::function<bool(std::FILE* file)>;

bool write_and_close(std::FILE* file, const Writer& write) {
    const bool written = write(file);
    return std::fclose(file) == 0 && written;
}

// What write makes goes to a temporary name in the file's folder, which is
// then renamed onto it.
bool replace_regular_file(const std::string& name, const Writer& write) {
    for (int attempt = 0; attempt < TEMPORARY_NAMES; ++attempt) {
        const std::string temporary = name_beside(name, ".swaygen-" + std::to_string(attempt) + ".tmp");
        std::FILE* file = open_file(temporary, "wbx");  // never an existing file
        if (file == nullptr) {
            continue;  // taken, or the folder cannot be written: the next name tells
        }
        if (write_and_close(file, write) && replace_file(temporary, name)) {
            return true;
        }
        remove_file(temporary);
        return false;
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
    switch (named.kind) {
    case NameKind::regular_file: return replace_regular_file(named.file, write);
    case NameKind::missing: return write_in_place(named.file, write, true);
    case NameKind::other: break;
    }
    return write_in_place(name, write, false);
}

}  // namespace swaygen::platform
