// Whole console texts: the fixed pieces of a set (console_text_set.h) with
// the numbers and names between them, composed in the set a stream writes.
#include "run/console_text.h"

#include <cstdio>

#include "run/platform.h"

namespace swaygen::text {

namespace {

Text piece(std::string_view TextSet::*field) {
    return Text([field](const TextSet& set, ConsoleCharset) { return std::string(set.*field); });
}

std::string format_int(const char* format, int value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::string summary_in(const TextSet& set, ConsoleCharset charset, const Settings& settings) {
    std::string out(set.rule);
    out.append(set.input_label).append(platform::shown_name(settings.input_name, charset));
    out.append(set.output_label).append(platform::shown_name(settings.output_name, charset));
    out.append(set.velocity_label).append(format_int("%+d", settings.velocity_amount));
    out.append(set.step_label).append(format_int("%d", settings.step_amount));
    out.append(set.rate_label).append(format_int("%d", settings.rate_divisor));
    out.append(set.positions_label);
    if (settings.position_count == 0) {
        out.append(set.all_positions);
    } else {
        for (std::size_t i = 0; i < settings.position_count; ++i) {
            out.append(format_int("%d ", settings.position_list[i]));
        }
        if (settings.exclude_positions) {
            out.append(set.except_positions);
        }
    }
    out.append(set.measures_label);
    if (settings.first_measure == 0) {
        out.append(set.from_first);
    } else {
        out.append(format_int("%d", settings.first_measure)).append(set.range);
    }
    if (settings.last_measure == OPEN_END_MEASURE) {
        out.append(set.to_last);
    } else {
        out.append(format_int("%d", settings.last_measure));
    }
    return out.append("\n").append(set.rule);
}

}  // namespace

Text banner() {
    return piece(&TextSet::banner);
}

Text usage() {
    return piece(&TextSet::usage);
}

Text summary(const Settings& settings) {
    // The text keeps its own copy of what it shows: it is composed when written.
    return Text([settings](const TextSet& set, ConsoleCharset charset) { return summary_in(set, charset, settings); });
}

Text progress(unsigned track) {
    return Text([track](const TextSet& set, ConsoleCharset) {
        return std::string(set.track) + format_int("%2d", static_cast<int>(track));
    });
}

Text processing() {
    return piece(&TextSet::processing);
}

Text track_too_large() {
    return piece(&TextSet::track_too_large);
}

Text fatal(FatalCode code, std::string_view name) {
    return Text([code, name = std::string(name)](const TextSet& set, ConsoleCharset charset) {
        std::string out("\n");
        out.append(set.fatal_messages[static_cast<std::size_t>(code)]).append(set.colon);
        return out.append(platform::shown_name(name, charset)).append("\n");
    });
}

Text prompt(int question) {
    return Text([question](const TextSet& set, ConsoleCharset) {
        return std::string(set.prompts[static_cast<std::size_t>(question - 1)]);
    });
}

Text bad_variable(BadVariable variable) {
    return piece(variable == BadVariable::seed ? &TextSet::bad_seed : &TextSet::bad_charset);
}

}  // namespace swaygen::text
