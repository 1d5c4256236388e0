// swaygen-diff's command line, in today's conventions: long options
// (--svg FILE or --svg=FILE, --measures A-B, --tsv, --help, --version),
// "--" ending them, then the original and the changed song.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "view/picture.h"

namespace swaygen::diff {

struct DiffOptions {
    std::string original;
    std::string changed;
    std::optional<std::string> svg;  // where to write the picture
    view::MeasureRange measures;     // of the picture's detailed view
    bool tsv = false;
};

enum class Action { compare, help, version, bad_command_line };

enum class CommandLineProblem { none, unknown_option, missing_value, bad_measures, operands };

struct CommandLine {
    Action action = Action::compare;
    DiffOptions options;
    CommandLineProblem problem = CommandLineProblem::none;
    std::string argument;  // the argument the problem is about
};

CommandLine read_command_line(const std::vector<std::string>& args);

// "A-B" with 1 <= A <= B, or "A" for that measure alone; decimal digits only.
std::optional<view::MeasureRange> read_measures(std::string_view text);

}  // namespace swaygen::diff
