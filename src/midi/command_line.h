// swaygen-midi's command line, in the conventions of swaygen-diff: long
// options (--loops N or --loops=N, --text utf-8|sjis, --all-tracks, --help,
// --version), "--" ending them, then
// the song and, optionally, the MIDI file to write.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "play/song_to_midi.h"

namespace swaygen::midi {

// How often an endless loop can be asked to play.
inline constexpr unsigned MIN_LOOPS = 1;
inline constexpr unsigned MAX_LOOPS = 16;
inline constexpr unsigned DEFAULT_LOOPS = 2;

// The name that means standard output.
inline constexpr std::string_view STANDARD_OUTPUT = "-";

struct MidiCommand {
    std::string song;
    std::string output;  // as given, or the song's name with ".mid"
    unsigned loops = DEFAULT_LOOPS;
    play::TextEncoding text = play::TextEncoding::shift_jis;
    // Tracks that hold nothing but their name and port are written too.
    bool all_tracks = false;
};

enum class Action { write, help, version, bad_command_line };

enum class CommandLineProblem { none, unknown_option, missing_value, bad_loops, bad_text, operands };

struct CommandLine {
    Action action = Action::write;
    MidiCommand command;
    CommandLineProblem problem = CommandLineProblem::none;
    std::string argument;  // the argument the problem is about
};

CommandLine read_command_line(const std::vector<std::string>& args);

// The song's name with the extension of its last part replaced by ".mid",
// or ".mid" added where that part has none (a leading "." starts no
// extension).
std::string midi_name(const std::string& song);

// "utf-8" or "sjis", as --text takes them.
std::optional<play::TextEncoding> read_text_encoding(std::string_view text);

// 1..16 in decimal digits.
std::optional<unsigned> read_loops(std::string_view text);

}  // namespace swaygen::midi
