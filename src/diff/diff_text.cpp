/*
 * Words the messages and the table in two stages. The functions at the end pack their data into a
 * Text and return; the string is composed later, when a stream writes it, with the piece set and
 * character set of that stream. The lambdas therefore hold copies of what they need, not
 * references to the caller's data. The helpers before them do the composing: error messages pass
 * through program_line, and the table is gathered as rows of cells before aligned lays it out.
 */
#include "diff/diff_text.h"

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace swaygen::diff::text {

namespace {

using swaygen::text::TextSet;
namespace pieces = swaygen::text;

// Adds the line end itself, so message has to come without one.
std::string program_line(const TextSet& set, const std::string& message) {
    return std::string(set[pieces::DIFF_PROGRAM]) + message + "\n";
}

// digits is a minimum, filled with zeros, and longer values keep all their digits: hex(10, 2)
// gives "0x0A", hex(300, 2) gives "0x12C". The largest 64-bit value takes 18 characters, well
// inside the buffer.
std::string hex(std::uint64_t value, int digits) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return buffer;
}

// headings and cells fill the same ten positions in the same order, so a new column has to go into
// both at the same place. Too many initializers fail to compile, but a missing one silently leaves
// the last cell empty.
constexpr std::size_t COLUMNS = 10;
using Row = std::array<std::string, COLUMNS>;

Row headings(const TextSet& set) {
    return {std::string(set[pieces::DIFF_HEAD_TRACK]),     std::string(set[pieces::DIFF_HEAD_NOTES]),
            std::string(set[pieces::DIFF_HEAD_VELOCITY]),  std::string(set[pieces::DIFF_HEAD_MIN]),
            std::string(set[pieces::DIFF_HEAD_MEAN]),      std::string(set[pieces::DIFF_HEAD_MAX]),
            std::string(set[pieces::DIFF_HEAD_STEPS]),     std::string(set[pieces::DIFF_HEAD_GATES]),
            std::string(set[pieces::DIFF_HEAD_DRIFT_MAX]), std::string(set[pieces::DIFF_HEAD_DRIFT_END])};
}

// A table row: the velocity cells "-" where no velocity changed, changes
// with their sign.
Row cells(std::string track, const view::TrackFigures& figures, bool with_end) {
    // With no change the count cell still shows 0 while min, mean and max show "-";
    // signed_mean_text is thus called only with a nonzero count.
    const bool velocity = figures.velocity_changed != 0;
    std::string mean = velocity ? view::signed_mean_text(figures.velocity_sum, figures.velocity_changed) : "-";
    // Without with_end the last cell stays empty, as in the row for all tracks, but it must still
    // be there to fill the row.
    return {std::move(track),
            std::to_string(figures.notes),
            std::to_string(figures.velocity_changed),
            velocity ? view::signed_text(figures.velocity_min) : "-",
            mean,
            velocity ? view::signed_text(figures.velocity_max) : "-",
            std::to_string(figures.steps_changed),
            std::to_string(figures.gates_changed),
            view::signed_text(figures.drift_max),
            with_end ? view::signed_text(figures.drift_end) : ""};
}

// Right-aligned columns two blanks apart, as wide as their widest cell on
// the console.
std::string aligned(const std::vector<Row>& rows, ConsoleCharset charset) {
    // A first pass finds the widths, since no line can be padded before the widest cell of every
    // column is known.
    std::array<std::size_t, COLUMNS> widths{};
    for (const Row& row : rows) {
        for (std::size_t c = 0; c < COLUMNS; ++c) {
            widths[c] = std::max(widths[c], pieces::display_width(row[c], charset));
        }
    }
    std::string out;
    for (const Row& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < COLUMNS; ++c) {
            line += std::string(c == 0 ? 0 : 2, ' ');
            // Padding counts console columns, not bytes: two full-width characters take six bytes
            // in UTF-8 but four columns. In a column 5 wide, "48" gets three blanks before it. The
            // subtraction cannot wrap below zero, because widths[c] is the maximum over these same
            // rows.
            line += std::string(widths[c] - pieces::display_width(row[c], charset), ' ') + row[c];
        }
        // Drops the blanks that an empty last cell leaves behind. For a line of blanks alone,
        // find_last_not_of gives npos, and npos + 1 wraps to 0, which leaves an empty line.
        out += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
    }
    return out;
}

std::string table_in(const TextSet& set, ConsoleCharset charset, const DiffOptions& options,
                     const view::SongFigures& figures, view::Outcome outcome) {
    std::string out(set[pieces::DIFF_ORIGINAL_LABEL]);
    out.append(platform::shown_name(options.original, charset)).append(set[pieces::DIFF_CHANGED_LABEL]);
    out.append(platform::shown_name(options.changed, charset)).append("\n").append(set[pieces::RULE]);
    // Headings and the total row go into the same list as the tracks, so that their widths count
    // too.
    std::vector<Row> rows{headings(set)};
    for (const view::TrackFigures& track : figures.tracks) {
        rows.push_back(cells(std::to_string(track.track), track, true));
    }
    rows.push_back(cells(std::string(set[pieces::DIFF_ALL_TRACKS]), figures.total, false));
    out += aligned(rows, charset);
    out.append(set[pieces::RULE]);
    // Two endings are enough: compare in diff.cpp returns before the table when a song could not
    // be read or the files do not match.
    return out.append(set[outcome == view::Outcome::identical ? pieces::DIFF_IDENTICAL : pieces::DIFF_NOTES_ONLY]);
}

std::string track_place(const TextSet& set, unsigned track) {
    char number[16];
    // Pads to two places, so track 3 becomes " 3" and track 12 stays "12"; a larger number simply
    // takes more room.
    std::snprintf(number, sizeof number, "%2u", track);
    return std::string(set[pieces::TRACK]) + number;
}

// Where two files stop being one song: the file header, a track's header,
// or one of its events.
std::string place_of(const TextSet& set, const view::Mismatch& mismatch) {
    // The file header belongs to no track, so it is answered before a track number is composed.
    // Whatever is neither header is worded as an event, which is why not_same_song deals with
    // differing formats before it calls this.
    if (mismatch.place == view::Mismatch::Place::file_header) {
        return std::string(set[pieces::DIFF_FILE_HEADER]);
    }
    const std::string track = track_place(set, mismatch.track);
    if (mismatch.place == view::Mismatch::Place::track_header) {
        return track + std::string(set[pieces::DIFF_TRACK_HEADER]);
    }
    return track + std::string(set[pieces::DIFF_EVENT]) + std::to_string(mismatch.event);
}

std::string fatal_line(const TextSet& set, pieces::Piece message, std::string_view name, ConsoleCharset charset) {
    return program_line(set, std::string(set[message]) + std::string(set[pieces::COLON]) +
                                 platform::shown_name(name, charset));
}

}  // namespace

Text usage() {
    return pieces::piece(pieces::DIFF_USAGE);
}

Text version(std::string_view number) {
    // The number is copied into a string of its own, as the characters behind a string_view may be
    // gone by the time the text is written.
    return Text([number = std::string(number)](const TextSet& set, ConsoleCharset) {
        return std::string(set[pieces::DIFF_VERSION]) + number + "\n";
    });
}

Text bad_command_line(const CommandLine& line) {
    return Text([line](const TextSet& set, ConsoleCharset charset) {
        const std::string shown = platform::shown_name(line.argument, charset);
        std::string message;
        switch (line.problem) {
        case CommandLineProblem::unknown_option: message = std::string(set[pieces::DIFF_UNKNOWN_OPTION]) + shown; break;
        case CommandLineProblem::missing_value: message = std::string(set[pieces::DIFF_MISSING_VALUE]) + shown; break;
        case CommandLineProblem::bad_measures: message = std::string(set[pieces::DIFF_BAD_MEASURES]) + shown; break;
        // A wrong number of operands is not about one argument, so shown is left out here.
        default: message = std::string(set[pieces::DIFF_OPERANDS]); break;
        }
        // program_line has already ended the message's line, so the usage text starts on a new
        // one.
        return program_line(set, message) + std::string(set[pieces::DIFF_USAGE]);
    });
}

Text bad_charset() {
    return pieces::program_piece(pieces::DIFF_PROGRAM, pieces::BAD_CHARSET);
}

Text bad_language() {
    return pieces::program_piece(pieces::DIFF_PROGRAM, pieces::BAD_LANGUAGE);
}

Text table(const DiffOptions& options, const view::SongFigures& figures, view::Outcome outcome) {
    return Text([options, figures, outcome](const TextSet& set, ConsoleCharset charset) {
        return table_in(set, charset, options, figures, outcome);
    });
}

Text read_problem(const view::ReadProblem& problem, const DiffOptions& options) {
    // The name is picked now, so that the text keeps one string instead of all the options.
    const std::string name = problem.file == view::SongFile::original ? options.original : options.changed;
    return Text([problem, name](const TextSet& set, ConsoleCharset charset) {
        switch (problem.failure) {
        case FileFailure::cannot_open: return fatal_line(set, pieces::FATAL_OPEN_FAILED, name, charset);
        case FileFailure::not_rcp: return fatal_line(set, pieces::FATAL_NOT_RCP, name, charset);
        case FileFailure::too_large: {
            std::string too_large(set[pieces::TRACK_TOO_LARGE]);
            // Removes exactly one byte, so the piece must not be empty and must end in a single
            // "\n". Left in, the line end would push the colon and the name onto the next line.
            too_large.pop_back();  // its line end; the name follows
            return program_line(set, track_place(set, problem.track) + too_large + std::string(set[pieces::COLON]) +
                                         platform::shown_name(name, charset));
        }
        // Every failure without a wording of its own is reported as a failed read.
        default: return fatal_line(set, pieces::FATAL_READ_FAILED, name, charset);
        }
    });
}

Text not_same_song(const view::Mismatch& mismatch) {
    return Text([mismatch](const TextSet& set, ConsoleCharset) {
        // Files of two formats have no common place to point at, so this message gives neither
        // offset nor values; mismatch.format selects which of the two wordings is used.
        if (mismatch.place == view::Mismatch::Place::formats) {
            const bool rcp = mismatch.format == SongFormat::rcp;
            return program_line(set, std::string(set[pieces::DIFF_NOT_SAME_SONG]) +
                                         std::string(set[rcp ? pieces::DIFF_RCP_AND_G36 : pieces::DIFF_G36_AND_RCP]));
        }
        // The offset appears in decimal and in hexadecimal, then both values with at least two
        // digits: offset 300 with 64 changed to 69 gives "300 = 0x12C", "0x40" and "0x45".
        return program_line(set, std::string(set[pieces::DIFF_NOT_SAME_SONG]) + place_of(set, mismatch) +
                                     std::string(set[pieces::DIFF_OFFSET]) + std::to_string(mismatch.offset) + " = " +
                                     hex(mismatch.offset, 1) + std::string(set[pieces::DIFF_VALUES]) +
                                     hex(mismatch.original, 2) + std::string(set[pieces::DIFF_CHANGED_VALUE]) +
                                     hex(mismatch.changed, 2));
    });
}

Text picture_not_written(std::string_view name) {
    return Text([name = std::string(name)](const TextSet& set, ConsoleCharset charset) {
        return fatal_line(set, pieces::FATAL_WRITE_FAILED, name, charset);
    });
}

Text output_not_written() {
    return Text([](const TextSet& set, ConsoleCharset) {
        return program_line(set, std::string(set[pieces::DIFF_OUTPUT_NOT_WRITTEN]));
    });
}

Text picture_is_song(std::string_view name) {
    return Text([name = std::string(name)](const TextSet& set, ConsoleCharset charset) {
        return fatal_line(set, pieces::DIFF_PICTURE_IS_SONG, name, charset);
    });
}

}  // namespace swaygen::diff::text
