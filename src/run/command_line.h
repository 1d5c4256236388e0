// Reading the command line: options, then the track list, the input name and
// the output name as the last three arguments.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "fluctuation/settings.h"

namespace swaygen {

// Fills settings from at least three arguments. False when the usage text is
// to be shown instead: a name or track argument that starts with "/" or "-",
// a bare word among the options, or an unknown option letter.
bool read_command_line(const std::vector<std::string>& args, Settings& settings);

// What a command line of "--help" or "--version" alone asks for, as the other
// programs take them: the usage text, or the banner line alone. nullopt for
// every other command line, which is read as above.
enum class Request { help, version };
std::optional<Request> request_of(const std::vector<std::string>& args);

}  // namespace swaygen
