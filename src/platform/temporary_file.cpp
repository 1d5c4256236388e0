#include "platform/platform.h"

namespace swaygen::platform {

namespace {

// Temporary names tried beside the file before giving up.
constexpr int TEMPORARY_NAMES = 100;

}  // namespace

bool write_through_temporary(const std::string& name, const std::function<bool(std::FILE* file)>& write) {
    for (int attempt = 0; attempt < TEMPORARY_NAMES; ++attempt) {
        const std::string temporary = name + ".tmp" + std::to_string(attempt);
        std::FILE* file = open_file(temporary, "wbx");  // never an existing file
        if (file == nullptr) {
            continue;  // taken, or the folder cannot be written: the next name tells
        }
        const bool written = write(file);
        const bool closed = std::fclose(file) == 0;
        if (written && closed && replace_file(temporary, name)) {
            return true;
        }
        remove_file(temporary);
        return false;
    }
    return false;
}

}  // namespace swaygen::platform
