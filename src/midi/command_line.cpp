/*
 * Turns the argument list into one CommandLine: a command ready to run, help, version, or a
 * problem with the argument it concerns. read_command_line lets split_arguments walk the list;
 * options go through read_option into one shared line, while operands are collected and judged
 * only after the walk. The first finished result ends the walk, so when a bad option and --help
 * are both given, the earlier one decides.
 */
#include "midi/command_line.h"

#include <filesystem>

#include "platform/long_options.h"

namespace swaygen::midi {

namespace {

using platform::names_option;
using platform::option_value;

// Starts from a fresh line, so options taken before the problem are not carried along; the
// argument is copied because it is only a view.
CommandLine problem(CommandLineProblem kind, std::string_view argument) {
    CommandLine line;
    line.action = Action::bad_command_line;
    line.problem = kind;
    line.argument = std::string(argument);
    return line;
}

// The value of an option at args[i], or a problem when it has none.
std::optional<std::string> value_of(const std::vector<std::string>& args, std::size_t& i, std::string_view name,
                                    std::optional<CommandLine>& failed) {
    std::optional<std::string> value = option_value(args, i, name);
    // An empty value counts as missing, so "--loops=" and a final "--loops" give the same problem.
    // The next argument is taken whatever it looks like: in "--loops --text" the value is
    // "--text".
    if (!value || value->empty()) {
        failed = problem(CommandLineProblem::missing_value, name);
        return std::nullopt;
    }
    return value;
}

// One option at args[i]; a problem or a finished line, else nullopt with the
// option taken.
std::optional<CommandLine> read_option(const std::vector<std::string>& args, std::size_t& i, CommandLine& line) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "--version") {
        line.action = arg == "--help" ? Action::help : Action::version;
        return line;
    }
    if (arg == "--all-tracks") {
        line.command.all_tracks = true;
        return std::nullopt;
    }
    constexpr std::string_view LOOPS = "--loops";
    constexpr std::string_view TEXT = "--text";
    std::optional<CommandLine> failed;
    if (names_option(arg, TEXT)) {
        const std::optional<std::string> value = value_of(args, i, TEXT, failed);
        if (!value) {
            return failed;
        }
        const std::optional<play::TextEncoding> text = read_text_encoding(*value);
        if (!text) {
            return problem(CommandLineProblem::bad_text, *value);
        }
        line.command.text = *text;
        return std::nullopt;
    }
    // "--loopsy" and "--help=1" both arrive here as unknown, since a name must match whole and
    // --help is compared exactly.
    if (!names_option(arg, LOOPS)) {
        return problem(CommandLineProblem::unknown_option, arg);
    }
    const std::optional<std::string> value = value_of(args, i, LOOPS, failed);
    if (!value) {
        return failed;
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

std::optional<play::TextEncoding> read_text_encoding(std::string_view text) {
    if (text == "utf-8") {
        return play::TextEncoding::utf8;
    }
    if (text == "sjis") {
        return play::TextEncoding::shift_jis;
    }
    return std::nullopt;
}

std::optional<unsigned> read_loops(std::string_view text) {
    // At most two digits: "07" gives 7, "016" is refused for its length, "0" and "17" for their
    // range.
    const std::optional<std::uint64_t> value = platform::read_decimal(text, 2);
    if (!value || *value < MIN_LOOPS || *value > MAX_LOOPS) {
        return std::nullopt;
    }
    return static_cast<unsigned>(*value);
}

std::string midi_name(const std::string& song) {
    std::size_t part = song.size();
    while (part > 0 && !is_separator(song[part - 1])) {
        --part;
    }
    const std::size_t dot = song.rfind('.');
    // The dot must lie after the first character of the last part: "a/b.rcp" has part 2 and dot 3
    // and gives "a/b.mid", while "d.x/song" (part 4, dot 1) and ".song" (both 0) only get ".mid"
    // added.
    const bool extension = dot != std::string::npos && dot > part;
    return (extension ? song.substr(0, dot) : song) + ".mid";
}

CommandLine read_command_line(const std::vector<std::string>& args) {
    CommandLine line;
    std::vector<std::string> operands;
    const auto option = [&line](const std::vector<std::string>& all, std::size_t& i) { return read_option(all, i, line); };
    if (auto done = platform::split_arguments<CommandLine>(args, operands, option)) {
        return *done;
    }
    // The count is tested first, so operands[0] is read only when it exists.
    if (operands.empty() || operands.size() > 2 || operands[0].empty() ||
        (operands.size() == 2 && operands[1].empty())) {
        return problem(CommandLineProblem::operands, "");
    }
    line.command.song = operands[0];
    line.command.output = operands.size() == 2 ? operands[1] : midi_name(operands[0]);
    return line;
}

}  // namespace swaygen::midi
