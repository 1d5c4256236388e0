#include "midi/command_line.h"

#include <filesystem>

namespace swaygen::midi {

namespace {

CommandLine problem(CommandLineProblem kind, std::string_view argument) {
    CommandLine line;
    line.action = Action::bad_command_line;
    line.problem = kind;
    line.argument = std::string(argument);
    return line;
}

bool names_option(std::string_view arg, std::string_view name) {
    return arg.substr(0, name.size()) == name && (arg.size() == name.size() || arg[name.size()] == '=');
}

// The value of "--loops=N", or of "--loops" and the next argument. Moves i
// past what it used; nullopt when there is no value.
std::optional<std::string> option_value(const std::vector<std::string>& args, std::size_t& i, std::string_view name) {
    const std::string& arg = args[i];
    if (arg.size() > name.size()) {
        return arg.substr(name.size() + 1);
    }
    if (i + 1 >= args.size()) {
        return std::nullopt;
    }
    return args[++i];
}

// One option at args[i]; a problem or a finished line, else nullopt with the
// option taken.
std::optional<CommandLine> read_option(const std::vector<std::string>& args, std::size_t& i, CommandLine& line) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "--version") {
        line.action = arg == "--help" ? Action::help : Action::version;
        return line;
    }
    constexpr std::string_view LOOPS = "--loops";
    if (!names_option(arg, LOOPS)) {
        return problem(CommandLineProblem::unknown_option, arg);
    }
    const std::optional<std::string> value = option_value(args, i, LOOPS);
    if (!value || value->empty()) {
        return problem(CommandLineProblem::missing_value, LOOPS);
    }
    const std::optional<unsigned> loops = read_loops(*value);
    if (!loops) {
        return problem(CommandLineProblem::bad_loops, *value);
    }
    line.command.loops = *loops;
    return std::nullopt;
}

bool is_separator(char c) {
    return c == '/' || c == static_cast<char>(std::filesystem::path::preferred_separator);
}

}  // namespace

std::optional<unsigned> read_loops(std::string_view text) {
    if (text.empty() || text.size() > 2) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < MIN_LOOPS || value > MAX_LOOPS) {
        return std::nullopt;
    }
    return value;
}

std::string midi_name(const std::string& song) {
    std::size_t part = song.size();
    while (part > 0 && !is_separator(song[part - 1])) {
        --part;
    }
    const std::size_t dot = song.rfind('.');
    const bool extension = dot != std::string::npos && dot > part;
    return (extension ? song.substr(0, dot) : song) + ".mid";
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
    if (operands.empty() || operands.size() > 2 || operands[0].empty() ||
        (operands.size() == 2 && operands[1].empty())) {
        return problem(CommandLineProblem::operands, "");
    }
    line.command.song = operands[0];
    line.command.output = operands.size() == 2 ? operands[1] : midi_name(operands[0]);
    return line;
}

}  // namespace swaygen::midi
