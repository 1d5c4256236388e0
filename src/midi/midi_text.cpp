/*
 * Composes the program's console messages. Each public function returns a Text, mostly one
 * wrapping a callback that receives the text set and character set, so wording and name display
 * are settled by the stream and not by the caller. The callbacks hold copies of their data,
 * because they run after the function that made them has returned. The helpers above them build
 * plain strings: program_line and fatal_line for messages, the rest for the parts of the summary,
 * which summary_in puts in order.
 */
#include "midi/midi_text.h"

#include <cstdio>
#include <string>
#include <vector>

#include "console/song_text.h"
#include "platform/platform.h"

namespace swaygen::midi::text {

namespace {

using swaygen::text::TextSet;
namespace pieces = swaygen::text;

// Adds the line end itself, so the message must come without one.
std::string program_line(const TextSet& set, const std::string& message) {
    return std::string(set[pieces::MIDI_PROGRAM]) + message + "\n";
}

// The name goes through shown_name for the given character set, which is why fatal messages are
// composed inside the callbacks, where that set is known.
std::string fatal_line(const TextSet& set, pieces::Piece message, std::string_view name, ConsoleCharset charset) {
    return program_line(set, std::string(set[message]) + std::string(set[pieces::COLON]) +
                                 platform::shown_name(name, charset));
}

// Nothing is put between label and value, so any spacing between them has to be part of the label
// piece.
std::string line(const TextSet& set, pieces::Piece label, const std::string& value) {
    return std::string(set[label]) + value + "\n";
}

// Minutes and seconds, the seconds rounded to the nearest.
std::string length_text(const TextSet& set, std::uint64_t microseconds) {
    // Rounds before splitting into minutes and seconds, so the seconds never show as 60: 59500000
    // microseconds become 60 seconds, shown as 1 minute 00. Testing the remainder, instead of
    // adding half a second first, also keeps the largest values from wrapping around.
    const std::uint64_t seconds = microseconds / 1000000 + (microseconds % 1000000 >= 500000 ? 1 : 0);
    // Room for two digits and the terminating zero; the remainder is at most 59, and "%02u" pads 5
    // to "05".
    char two[4];
    std::snprintf(two, sizeof two, "%02u", static_cast<unsigned>(seconds % 60));
    return std::to_string(seconds / 60) + std::string(set[pieces::MIDI_MINUTES]) + two +
           std::string(set[pieces::MIDI_SECONDS]);
}

// Both numbers are printed as they stand in the place, with no offset added, so their first value
// is whatever the code filling SongPlace uses.
std::string place_text(const TextSet& set, const play::SongPlace& place) {
    return std::string(set[pieces::MIDI_PLACE_TRACK]) + std::to_string(place.track) +
           std::string(set[pieces::MIDI_PLACE_MEASURE]) + std::to_string(place.measure);
}

// "none", or the first places and how many more there are.
std::string places_text(const TextSet& set, const std::vector<play::SongPlace>& places) {
    if (places.empty()) {
        return std::string(set[pieces::MIDI_NONE]);
    }
    std::string out;
    // Stops at the end of the list or at LISTED_PLACES, whichever comes first.
    for (std::size_t i = 0; i < places.size() && i < LISTED_PLACES; ++i) {
        out += (i == 0 ? "" : std::string(set[pieces::MIDI_LIST_SEPARATOR])) + place_text(set, places[i]);
    }
    // With 10 places, 8 are listed and the tail counts 2; with exactly 8 there is no tail. The
    // test also keeps the unsigned subtraction from going below zero.
    if (places.size() > LISTED_PLACES) {
        out += std::string(set[pieces::MIDI_MORE_PLACES]) + std::to_string(places.size() - LISTED_PLACES) +
               std::string(set[pieces::MIDI_MORE_PLACES_AFTER]);
    }
    return out;
}

std::string loops_text(const TextSet& set, const play::MidiSummary& summary) {
    if (summary.endless_loops.empty()) {
        return std::string(set[pieces::MIDI_NONE]);
    }
    // The count covers all endless loops, although places_text may list only the first of them.
    // The number of plays comes from the summary, not from the command.
    return std::to_string(summary.endless_loops.size()) + std::string(set[pieces::MIDI_PLACES]) +
           std::string(set[pieces::MIDI_EACH_PLAYS]) + std::to_string(summary.endless_loop_plays) +
           std::string(set[pieces::MIDI_TIMES]) + std::string(set[pieces::COLON]) +
           places_text(set, summary.endless_loops);
}

// The control files the song names, which are not read; empty when it names
// none.
std::string control_files_line(const TextSet& set, ConsoleCharset charset, const play::MidiSummary& summary) {
    std::string names;
    // Goes through pointers, so neither name is copied; an unset name is empty and is skipped.
    for (const std::string* name : {&summary.cm6_file, &summary.gsd_file}) {
        if (!name->empty()) {
            // The separator is added only when a name is already there, so a song with just a GSD
            // file gets no leading one. These names come from the song's data and are shown as
            // song text, unlike the paths in the summary.
            names += (names.empty() ? "" : std::string(set[pieces::MIDI_LIST_SEPARATOR])) +
                     pieces::shown_song_text(*name, charset);
        }
    }
    // An empty result adds nothing to the summary, not even a bare label.
    return names.empty() ? "" : line(set, pieces::MIDI_CONTROL_LABEL, names + std::string(set[pieces::MIDI_NOT_READ]));
}

// Why the tick count was played as 48: it was 0, or more than a MIDI file
// can say, and then what it was.
std::string ticks_defaulted_text(const TextSet& set, unsigned stored) {
    // Zero needs no number in the message; any other replaced count is quoted so the user can see
    // what the song held.
    if (stored == 0) {
        return std::string(set[pieces::MIDI_TICKS_DEFAULTED]);
    }
    return std::string(set[pieces::MIDI_TICKS_BEYOND]) + std::to_string(stored) +
           std::string(set[pieces::MIDI_TICKS_BEYOND_REASON]);
}

// Song and output are file names and go through shown_name; the title is song data and goes
// through shown_song_text. Most rows are present even when their value is "none", while the
// control file row and the two notes on defaults appear only when they apply.
std::string summary_in(const TextSet& set, ConsoleCharset charset, const MidiCommand& command,
                       const play::MidiSummary& summary) {
    std::string out = line(set, pieces::MIDI_SONG_LABEL, platform::shown_name(command.song, charset));
    out += line(set, pieces::MIDI_FILE_LABEL, platform::shown_name(command.output, charset));
    out += line(set, pieces::MIDI_TITLE_LABEL, pieces::shown_song_text(summary.title, charset));
    out += set[pieces::RULE];
    out += line(set, pieces::MIDI_LENGTH_LABEL, length_text(set, summary.length_microseconds));
    out += line(set, pieces::MIDI_TRACKS_LABEL, std::to_string(summary.tracks_with_notes));
    out += line(set, pieces::MIDI_NOTES_LABEL, std::to_string(summary.notes));
    out += line(set, pieces::MIDI_LOOPS_LABEL, loops_text(set, summary));
    out += line(set, pieces::MIDI_NOT_FOLLOWED_LABEL, places_text(set, summary.measures_not_followed));
    out += line(set, pieces::MIDI_CUT_LABEL, places_text(set, summary.tracks_cut));
    out += control_files_line(set, charset, summary);
    if (summary.tempo_defaulted) {
        // Appended without line(), so this piece, like the rule above, has to bring its own line
        // end.
        out += set[pieces::MIDI_TEMPO_DEFAULTED];
    }
    if (summary.ticks_defaulted) {
        out += ticks_defaulted_text(set, summary.stored_ticks_per_quarter);
    }
    return out;
}

}  // namespace

Text usage() {
    return pieces::piece(pieces::MIDI_USAGE);
}

// The number is copied into the callback, as a captured view could outlive the string it points
// to.
Text version(std::string_view number) {
    return Text([number = std::string(number)](const TextSet& set, ConsoleCharset) {
        return std::string(set[pieces::MIDI_VERSION]) + number + "\n";
    });
}

Text bad_command_line(const CommandLine& command_line) {
    // Captures the whole command line by value, since the caller's object may be gone when the
    // text is composed.
    return Text([command_line](const TextSet& set, ConsoleCharset charset) {
        const std::string shown = platform::shown_name(command_line.argument, charset);
        std::string message;
        switch (command_line.problem) {
        case CommandLineProblem::unknown_option: message = std::string(set[pieces::DIFF_UNKNOWN_OPTION]) + shown; break;
        case CommandLineProblem::missing_value: message = std::string(set[pieces::DIFF_MISSING_VALUE]) + shown; break;
        case CommandLineProblem::bad_loops: message = std::string(set[pieces::MIDI_BAD_LOOPS]) + shown; break;
        default: message = std::string(set[pieces::MIDI_OPERANDS]); break;
        }
        return program_line(set, message) + std::string(set[pieces::MIDI_USAGE]);
    });
}

Text bad_charset() {
    // Takes no value from the caller: the message is made of the program's name and one fixed
    // piece, and does not quote the setting that was refused.
    return pieces::program_piece(pieces::MIDI_PROGRAM, pieces::BAD_CHARSET);
}

Text bad_language() {
    return pieces::program_piece(pieces::MIDI_PROGRAM, pieces::BAD_LANGUAGE);
}

Text same_file(std::string_view song) {
    return Text([song = std::string(song)](const TextSet& set, ConsoleCharset charset) {
        return fatal_line(set, pieces::FATAL_SAME_FILE, song, charset);
    });
}

Text read_problem(FileFailure failure, std::string_view song) {
    return Text([failure, song = std::string(song)](const TextSet& set, ConsoleCharset charset) {
        // Kinds without a case of their own are shown as a failed read. A write_failure would be
        // too, so write in midi.cpp sends that one to not_written, which names the output.
        switch (failure) {
        case FileFailure::cannot_open: return fatal_line(set, pieces::FATAL_OPEN_FAILED, song, charset);
        case FileFailure::not_rcp: return fatal_line(set, pieces::FATAL_NOT_RCP, song, charset);
        case FileFailure::too_large: return fatal_line(set, pieces::MIDI_TOO_LARGE, song, charset);
        case FileFailure::too_many_tracks: return fatal_line(set, pieces::MIDI_TOO_MANY_TRACKS, song, charset);
        default: return fatal_line(set, pieces::FATAL_READ_FAILED, song, charset);
        }
    });
}

Text not_written(std::string_view output) {
    return Text([output = std::string(output)](const TextSet& set, ConsoleCharset charset) {
        return fatal_line(set, pieces::FATAL_WRITE_FAILED, output, charset);
    });
}

Text summary(const MidiCommand& command, const play::MidiSummary& summary) {
    // Copies the command and the summary, place lists included, so the text does not depend on the
    // caller's objects.
    return Text([command, summary](const TextSet& set, ConsoleCharset charset) {
        return summary_in(set, charset, command, summary);
    });
}

}  // namespace swaygen::midi::text
