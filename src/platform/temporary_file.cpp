#include "platform/platform.h"

#include <exception>
#include <system_error>

namespace swaygen::platform {

namespace {

// Temporary names tried beside the file before giving up.
constexpr int TEMPORARY_NAMES = 100;

// A name that exists and is neither a regular file nor a folder: a device
// such as /dev/stdout, or a named pipe.
bool is_special_file(const std::string& name) {
    try {
        const auto path = path_of(name);
        if (!path) {
            return false;
        }
        std::error_code error;
        const auto status = std::filesystem::status(*path, error);
        return !error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
               !std::filesystem::is_directory(status);
    } catch (const std::exception&) {
        return false;  // a name that is no path is left to the file functions
    }
}

}  // namespace

bool write_through_temporary(const std::string& name, const std::function<bool(std::FILE* file)>& write) {
    if (is_special_file(name)) {
        // Written into: a temporary file renamed over it would replace it.
        std::FILE* file = open_file(name, "wb");
        if (file == nullptr) {
            return false;
        }
        const bool written = write(file);
        return std::fclose(file) == 0 && written;
    }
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
