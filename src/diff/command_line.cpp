#include "diff/command_line.h"

#include <cstdint>

namespace swaygen::diff {

namespace {

constexpr std::int64_t MAX_MEASURE = 2147483647;

std::optional<std::int64_t> read_measure(std::string_view digits) {
    if (digits.empty() || digits.size() > 10) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > MAX_MEASURE) {
        return std::nullopt;
    }
    return value;
}

CommandLine problem(CommandLineProblem kind, std::string_view argument) {
    CommandLine line;
    line.action = Action::bad_command_line;
    line.problem = kind;
    line.argument = std::string(argument);
    return line;
}

// An option that takes a value: "--name=value", or "--name" and the next
// argument. Moves i past what it used; nullopt when there is no value.
std::optional<std::string> option_value(const std::vector<std::string>& args, std::size_t& i, std::string_view name) {
    const std::string& arg = args[i];
    if (arg.size() > name.size() && arg[name.size()] == '=') {
        return arg.substr(name.size() + 1);
    }
    if (i + 1 >= args.size()) {
        return std::nullopt;
    }
    return args[++i];
}

bool names_option(std::string_view arg, std::string_view name) {
    return arg.substr(0, name.size()) == name && (arg.size() == name.size() || arg[name.size()] == '=');
}

// One option at args[i]; a problem, or the line with the option taken.
std::optional<CommandLine> read_option(const std::vector<std::string>& args, std::size_t& i, CommandLine& line) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "--version") {
        line.action = arg == "--help" ? Action::help : Action::version;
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
    bool options_end = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_end || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
        } else if (arg == "--") {
            options_end = true;
        } else if (auto done = read_option(args, i, line)) {
            return *done;
        }
    }
    if (operands.size() != 2) {
        return problem(CommandLineProblem::operands, "");
    }
    line.options.original = operands[0];
    line.options.changed = operands[1];
    return line;
}

}  // namespace swaygen::diff
