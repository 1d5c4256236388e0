// What names stand for, through the file system's own view of them: the same
// on both platforms, with the names turned into paths by the platform edge.
#include <exception>
#include <filesystem>
#include <system_error>

#include "platform/ascii.h"
#include "platform/platform.h"

namespace swaygen::platform {

namespace {

namespace fs = std::filesystem;

bool names_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold_upper(a[i]) != fold_upper(b[i])) {
            return false;
        }
    }
    return true;
}

bool same_existing_file(const std::string& a, const std::string& b) {
    const auto path_a = path_of(a);
    const auto path_b = path_of(b);
    std::error_code error;
    return path_a && path_b && fs::equivalent(*path_a, *path_b, error) && !error;
}

// Links followed one by one before a chain is given up, as the system does.
constexpr int LINKS_FOLLOWED = 40;

// A link that leads to no file: the name that writing through it makes, as
// missing (so that a failed write removes it again), when every link of the
// chain can be read; else other.
NamedFile dangling_link(fs::path path, const std::string& name) {
    std::error_code error;
    for (int link = 0; link < LINKS_FOLLOWED; ++link) {
        const fs::path target = fs::read_symlink(path, error);
        if (error) {
            return {NameKind::other, name};
        }
        path = target.is_absolute() ? target : path.parent_path() / target;
        const fs::file_status next = fs::symlink_status(path, error);
        if (next.type() == fs::file_type::not_found) {
            return {NameKind::missing, name_of(path)};
        }
        if (!fs::is_symlink(next)) {
            return {NameKind::other, name};
        }
    }
    return {NameKind::other, name};
}

NamedFile look_up(const std::string& name) {
    const auto path = path_of(name);
    if (!path) {
        return {NameKind::other, name};  // no file has it: opening it fails and says so
    }
    std::error_code error;
    const fs::file_status link = fs::symlink_status(*path, error);
    if (link.type() == fs::file_type::not_found) {
        return {NameKind::missing, name};
    }
    if (!fs::is_symlink(link)) {
        return {fs::is_regular_file(link) ? NameKind::regular_file : NameKind::other, name};
    }
    const fs::file_status status = fs::status(*path, error);
    if (status.type() == fs::file_type::not_found) {
        return dangling_link(*path, name);
    }
    if (!fs::is_regular_file(status)) {
        return {NameKind::other, name};
    }
    const fs::path target = fs::canonical(*path, error);
    return error ? NamedFile{NameKind::other, name} : NamedFile{NameKind::regular_file, name_of(target)};
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
    try {
        return names_equal(a, b) || same_existing_file(a, b);
    } catch (const std::exception&) {
        // A name the platform cannot turn into a path is left to the file
        // functions, which report it when they fail to open it.
        return false;
    }
}

NamedFile named_file(const std::string& name) {
    try {
        return look_up(name);
    } catch (const std::exception&) {
        return {NameKind::other, name};
    }
}

std::string name_beside(const std::string& name, std::string_view file) {
    const auto path = path_of(name);
    return path ? name_of(path->parent_path() / fs::path(file)) : std::string(file);
}

}  // namespace swaygen::platform
