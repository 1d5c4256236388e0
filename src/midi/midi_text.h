// Every text swaygen-midi shows on the console, composed from the fixed
// pieces of console/texts.inc in the set its stream writes. Each text carries
// "\n" as its line end; file names are shown as the platform shows names,
// the song's title as a console shows a song's texts.
#pragma once

#include <string_view>

#include "console/text.h"
#include "midi/command_line.h"
#include "play/song_to_midi.h"

namespace swaygen::midi::text {

using swaygen::text::Text;

Text usage();
Text version(std::string_view number);
// The problem of a command line it cannot take, then the usage text.
Text bad_command_line(const CommandLine& line);
// SWAYGEN_CHARSET or SWAYGEN_LANG has a value that is not accepted.
Text bad_charset();
Text bad_language();

// The output would be the song itself.
Text same_file(std::string_view song);
// The song could not be read, or is no song; or the MIDI file not written.
Text read_problem(FileFailure failure, std::string_view song);
Text not_written(std::string_view output);

// The names, the title, the length, the counts and every place the song was
// not played as stored.
Text summary(const MidiCommand& command, const play::MidiSummary& summary);

// At most this many places of one kind are listed; the rest are counted.
inline constexpr std::size_t LISTED_PLACES = 8;

}  // namespace swaygen::midi::text
