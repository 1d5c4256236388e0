// Whole console texts: the fixed pieces of a set (console/texts.inc) with
// the numbers and names between them, composed in the set a stream writes.
#include "run/console_text.h"

#include <cstdio>

#include "platform/platform.h"

namespace swaygen::text {

namespace {

// The format must take exactly one int; output beyond 63 characters would be cut off.
std::string format_int(const char* format, int value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// The wording comes from set, already in its character set; charset only decides how the two file
// names are shown, so both must belong together.
std::string summary_in(const TextSet& set, ConsoleCharset charset, const Settings& settings) {
    std::string out(set[RULE]);
    out.append(set[INPUT_LABEL]).append(platform::shown_name(settings.input_name, charset));
    out.append(set[OUTPUT_LABEL]).append(platform::shown_name(settings.output_name, charset));
    // The plus flag shows the sign of positive amounts too: 10 gives "+10" and 0 gives "+0".
    out.append(set[VELOCITY_LABEL]).append(format_int("%+d", settings.velocity_amount));
    out.append(set[STEP_LABEL]).append(format_int("%d", settings.step_amount));
    out.append(set[RATE_LABEL]).append(format_int("%d", settings.rate_divisor));
    out.append(set[POSITIONS_LABEL]);
    if (settings.position_count == 0) {
        out.append(set[ALL_POSITIONS]);
    } else {
        // Each number brings its own trailing space, so positions 1 and 3 give "1 3 " and the
        // exception piece can follow directly.
        for (std::size_t i = 0; i < settings.position_count; ++i) {
            out.append(format_int("%d ", settings.position_list[i]));
        }
        if (settings.exclude_positions) {
            out.append(set[EXCEPT_POSITIONS]);
        }
    }
    out.append(set[MEASURES_LABEL]);
    // A first measure of 0 means no lower bound. Measures 5 to 8 give "5", the range piece, then
    // "8"; each open end has a piece of its own instead of a number.
    if (settings.first_measure == 0) {
        out.append(set[FROM_FIRST]);
    } else {
        out.append(format_int("%d", settings.first_measure)).append(set[RANGE]);
    }
    if (settings.last_measure == OPEN_END_MEASURE) {
        out.append(set[TO_LAST]);
    } else {
        out.append(format_int("%d", settings.last_measure));
    }
    return out.append("\n").append(set[RULE]);
}

}  // namespace

Text banner() {
    return piece(BANNER);
}

Text usage() {
    return piece(USAGE);
}

Text summary(const Settings& settings) {
    // The text keeps its own copy of what it shows: it is composed when written.
    return Text([settings](const TextSet& set, ConsoleCharset charset) { return summary_in(set, charset, settings); });
}

// The number is padded to two columns, so track 7 takes the same width as track 12.
Text progress(unsigned track) {
    return Text([track](const TextSet& set, ConsoleCharset) {
        return std::string(set[TRACK]) + format_int("%2d", static_cast<int>(track));
    });
}

Text processing() {
    return piece(PROCESSING);
}

Text track_too_large() {
    return piece(TRACK_TOO_LARGE);
}

Text fatal(FatalCode code, std::string_view name) {
    // The name is copied into the closure because the text is composed only when written, when the
    // caller's view may no longer be valid.
    return Text([code, name = std::string(name)](const TextSet& set, ConsoleCharset charset) {
        std::string out("\n");
        // The code is an offset from the first fatal piece, so the pieces must stand in FatalCode
        // order: NOT_RCP is 4 places after FATAL_RUN_ABORTED.
        out.append(set[piece_after(FATAL_RUN_ABORTED, static_cast<std::size_t>(code))]).append(set[COLON]);
        return out.append(platform::shown_name(name, charset)).append("\n");
    });
}

Text prompt(int question) {
    return Text([question](const TextSet& set, ConsoleCharset) {
        // Question 1 maps to offset 0. A question below 1 would turn into a huge unsigned offset,
        // so callers must stay within 1..QUESTION_COUNT.
        return std::string(set[piece_after(PROMPT_1, static_cast<std::size_t>(question - 1))]);
    });
}

Text bad_variable(BadVariable variable) {
    switch (variable) {
    case BadVariable::seed: return piece(BAD_SEED);
    case BadVariable::charset: return piece(BAD_CHARSET);
    // The language case is the default, so every path returns a text.
    default: return piece(BAD_LANGUAGE);
    }
}

}  // namespace swaygen::text
