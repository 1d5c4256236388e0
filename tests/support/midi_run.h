// A song turned into a MIDI file in-process, from bytes to bytes, through
// temporary files as the program would use real ones.
#pragma once

#include <cstdint>
#include <vector>

#include "play/song_to_midi.h"

namespace swaygen::testing {

struct MidiRun {
    FileFailure failure = FileFailure::none;
    play::MidiSummary summary;
    std::vector<std::uint8_t> midi;  // what was written, complete or not
};

MidiRun midi_of(const std::vector<std::uint8_t>& song, const play::MidiOptions& options = {});

// A summary with every place list filled (the cut list past what is shown),
// both defaults and a CM6 file: the summary texts' common fixture.
play::MidiSummary summary_of_every_place();

}  // namespace swaygen::testing
