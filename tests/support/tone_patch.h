// A tiny instrument for TiMidity++, made in code: a Gravis UltraSound patch
// (.pat) of one looped waveform, and a configuration that plays it for every
// program and every drum. With it a rendering is real sound that depends on
// every note's pitch, velocity, start and length, and on nothing installed on
// the machine.
#pragma once

#include <filesystem>

namespace swaygen::testing {

// Writes tone.pat and tone.cfg into folder; gives the configuration's path.
std::filesystem::path write_tone_instrument(const std::filesystem::path& folder);

}  // namespace swaygen::testing
