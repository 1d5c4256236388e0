/*
 * Turns the program's arguments into a CommandLine. read_command_line passes read_option to
 * split_arguments, which separates options from operands; read_option fills the shared line and
 * returns nullopt to go on, or a CommandLine that ends the reading. The operands are counted only
 * when no option ended it.
 */
#include "diff/command_line.h"

#include <cstdint>

#include "platform/long_options.h"

namespace swaygen::diff {

namespace {

using platform::names_option;
using platform::option_value;

constexpr std::int64_t MAX_MEASURE = 2147483647;

std::optional<std::int64_t> read_measure(std::string_view digits) {
    const std::optional<std::uint64_t> value = platform::read_decimal(digits, 10);
    // The bounds are checked while the value is still unsigned, so the cast below cannot overflow.
    // Measure 0 is refused because counting starts at 1.
    if (!value || *value < 1 || *value > static_cast<std::uint64_t>(MAX_MEASURE)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(*value);
}

// Starts from a fresh line, so options taken before the problem are dropped.
CommandLine problem(CommandLineProblem kind, std::string_view argument) {
    CommandLine line;
    line.action = Action::bad_command_line;
    line.problem = kind;
    line.argument = std::string(argument);
    return line;
}

// One option at args[i]; a problem, or the line with the option taken.
std::optional<CommandLine> read_option(const std::vector<std::string>& args, std::size_t& i, CommandLine& line) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "--version") {
        line.action = arg == "--help" ? Action::help : Action::version;
        // Returning a line here skips the operand count, so help and version need no song names.
        return line;
    }
    if (arg == "--tsv") {
        line.options.tsv = true;
        return std::nullopt;
    }
    const bool svg = names_option(arg, "--svg");
    if (!svg && !names_option(arg, "--measures")) {
        return problem(CommandLineProblem::unknown_option, arg);
    }
    const std::string name = svg ? "--svg" : "--measures";
    const std::optional<std::string> value = option_value(args, i, name);
    // An empty name cannot be a picture's file, so "--svg=" counts as a missing value; an empty
    // --measures value is left to read_measures to judge.
    if (!value || (svg && value->empty())) {
        return problem(CommandLineProblem::missing_value, name);
    }
    if (svg) {
        line.options.svg = *value;
    } else if (const auto measures = read_measures(*value)) {
        line.options.measures = *measures;
    } else {
        return problem(CommandLineProblem::bad_measures, *value);
    }
    return std::nullopt;
}

}  // namespace

std::optional<view::MeasureRange> read_measures(std::string_view text) {
    const std::size_t dash = text.find('-');
    // Without a dash, npos makes substr take the whole text, and last copies first: "5" gives 5 to
    // 5. "3-7" is split into 3 and 7, and "7-3" fails the order check below.
    const auto first = read_measure(text.substr(0, dash));
    const auto last = dash == std::string_view::npos ? first : read_measure(text.substr(dash + 1));
    if (!first || !last || *first > *last) {
        return std::nullopt;
    }
    return view::MeasureRange{*first, *last};
}

CommandLine read_command_line(const std::vector<std::string>& args) {
    CommandLine line;
    std::vector<std::string> operands;
    const auto option = [&line](const std::vector<std::string>& all, std::size_t& i) { return read_option(all, i, line); };
    if (auto done = platform::split_arguments<CommandLine>(args, operands, option)) {
        return *done;
    }
    if (operands.size() != 2) {
        return problem(CommandLineProblem::operands, "");
    }
    line.options.original = operands[0];
    line.options.changed = operands[1];
    return line;
}

}  // namespace swaygen::diff
