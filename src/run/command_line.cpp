/*
 * Turns the argument list into Settings, or into a bare request for help or the version.
 * read_command_line takes the last three arguments by position, then hands those before them to
 * read_option from left to right, so a later /S replaces an earlier one. Options write straight
 * into the caller's Settings, which may therefore be partly changed when the result is false.
 */
#include "run/command_line.h"

#include <string_view>

#include "run/value_list.h"

namespace swaygen {

namespace {

bool is_option(std::string_view arg) {
    return !arg.empty() && (arg[0] == '/' || arg[0] == '-');
}

bool read_option(std::string_view arg, Settings& settings) {
    // A lone "/" or "-" is refused here, which keeps arg[1] and substr(2) in range; "/N" leaves an
    // empty value.
    if (!is_option(arg) || arg.size() < 2) {
        return false;
    }
    const std::string_view value = arg.substr(2);
    switch (arg[1]) {
    case 'N':
    case 'n':
        settings.fixed_velocity = true;
        return true;
    case 'M':
    case 'm': {
        const MeasureRange range = read_measure_range(value);
        settings.first_measure = range.first;
        settings.last_measure = range.last;
        return true;
    }
    // Sets the exclusion flag, then shares the list reading of T; v and V are paired the same way.
    case 't':
        settings.exclude_positions = true;
        [[fallthrough]];
    case 'T':
        read_position_list(value, settings);
        return true;
    case 'P':
    case 'p':
        settings.rate_divisor = rate_divisor_from(read_number(value));
        return true;
    case 'S':
    case 's':
        settings.step_amount = read_number(value);
        return true;
    case 'v':
        settings.symmetric_velocity = true;
        [[fallthrough]];
    case 'V':
        settings.velocity_amount = read_number(value);
        return true;
    default:
        return false;
    }
}

}  // namespace

std::optional<Request> request_of(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        return std::nullopt;
    }
    if (args[0] == "--help") {
        return Request::help;
    }
    if (args[0] == "--version") {
        return Request::version;
    }
    return std::nullopt;
}

bool read_command_line(const std::vector<std::string>& args, Settings& settings) {
    const std::size_t count = args.size();
    if (count < 3) {
        return false;
    }
    const std::string& tracks = args[count - 3];
    if (is_option(tracks) || is_option(args[count - 2]) || is_option(args[count - 1])) {
        return false;
    }
    settings.input_name = args[count - 2];
    settings.output_name = args[count - 1];
    read_track_selection(tracks, settings.track_selected);
    // For "/N 1 a b" count is 4, so only index 0 is read as an option.
    for (std::size_t i = 0; i + 3 < count; ++i) {
        if (!read_option(args[i], settings)) {
            return false;
        }
    }
    return true;
}

}  // namespace swaygen
