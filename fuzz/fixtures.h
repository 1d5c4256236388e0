// The files the command-line and dialogue fuzz targets find in their private
// folder before every run, so that a fuzzed name can reach a real song.
#pragma once

#include <string>

namespace swaygen::fuzz {

// Empties the current folder and writes song.rcp (the demo song), b.rcp (a
// small two-track song) and x (not a song).
void lay_out_fixtures();

// Checks that every fixture is as laid out, except the one the run was free to
// write: the output, when it is not also the input. Names are taken as the file
// system sees them (up to a NUL byte).
void check_fixtures(const std::string& input_name, const std::string& output_name);

// Checks that the folder holds the fixtures as laid out and nothing else.
void check_only_fixtures();

}  // namespace swaygen::fuzz
