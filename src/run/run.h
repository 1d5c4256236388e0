// The run sequence: front end, names, summary, then the track-by-track file
// pass. It takes its console and its clock from the caller, so a whole run
// can be driven in-process.
#pragma once

#include <ctime>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "run/console_text.h"
#include "run/environment.h"
#include "fluctuation/settings.h"

namespace swaygen {

enum ExitStatus : int {
    EXIT_DONE = 0,
    EXIT_USAGE = 1,
    EXIT_FAILURE_STATUS = 255,
};

// The clock: seconds since 1970-01-01 00:00 UTC, read once per run.
using SeedSource = std::function<std::time_t()>;

// args are the program's arguments without the program name. The console
// text goes to out in environment.charset; environment.seed, where set, seeds
// the random source instead of the clock.
int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out, const SeedSource& clock,
        const RunEnvironment& environment);

// The entry: a run, unless the environment check found a bad variable; then
// one line on err, nothing on out, no file touched, and EXIT_USAGE.
int start(const std::vector<std::string>& args, const EnvironmentCheck& check, std::istream& in, std::ostream& out,
          std::ostream& err, const SeedSource& clock);

// Appends ".RCP" to a name that contains no "." at all.
void complete_extension(std::string& name);

int show_usage(std::ostream& out);
int fatal_error(std::ostream& out, text::FatalCode code, std::string_view name);
void print_summary(std::ostream& out, const Settings& settings);

}  // namespace swaygen
