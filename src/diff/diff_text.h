// Every text swaygen-diff shows on the console, composed from the fixed
// pieces of console/texts.inc in the set its stream writes. Each text carries
// "\n" as its line end; file names are shown as the platform shows names.
#pragma once

#include <string_view>

#include "console/text.h"
#include "diff/command_line.h"
#include "view/comparison.h"
#include "view/figures.h"

namespace swaygen::diff::text {

using swaygen::text::Text;

Text usage();
Text version(std::string_view number);
// The problem of a command line it cannot take, then the usage text.
Text bad_command_line(const CommandLine& line);
// SWAYGEN_CHARSET or SWAYGEN_LANG has a value that is not accepted.
Text bad_charset();
Text bad_language();

// The names of both songs, the table of their figures and what the
// comparison found.
Text table(const DiffOptions& options, const view::SongFigures& figures, view::Outcome outcome);

// A file that could not be read, or the first place where the two files are
// not one song.
Text read_problem(const view::ReadProblem& problem, const DiffOptions& options);
Text not_same_song(const view::Mismatch& mismatch);
// The picture could not be written.
Text picture_not_written(std::string_view name);
// Standard output could not be written.
Text output_not_written();
// The picture's name is one of the songs'.
Text picture_is_song(std::string_view name);

}  // namespace swaygen::diff::text
