// swaygen-midi: writes a song as it is played as a Standard MIDI File and
// says what was played. The entry calls it with its streams and character
// sets; the tests drive whole runs in-process.
#pragma once

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "console/charset.h"
#include "console/language.h"

namespace swaygen::midi {

enum MidiStatus : int {
    MIDI_WRITTEN = 0,
    MIDI_TROUBLE = 2,  // bad command line, unreadable file, not a song, output not written
};

// The streams of a run: the summary goes to out (to err when the MIDI file
// goes to standard output), every message to err, each in its character set;
// standard_output takes the MIDI file's bytes for the name "-".
struct MidiStreams {
    std::ostream& out;
    std::ostream& err;
    std::FILE* standard_output;
};

// args are the program's arguments without its name. Every text is in the
// language chosen.
int run_midi(const std::vector<std::string>& args, const MidiStreams& streams, const CharsetChoice& charsets,
             const LanguageChoice& language = {});

}  // namespace swaygen::midi
