// Every text swaygen shows on the console, in both console character sets
// (console/text.h), composed from the fixed pieces of console/texts.inc.
// Each text carries "\n" as its line end; file names are shown as the
// platform shows names, not converted like the text.
#pragma once

#include <string_view>

#include "console/text.h"
#include "fluctuation/settings.h"

namespace swaygen::text {

Text banner();
Text usage();
Text summary(const Settings& settings);
Text progress(unsigned track);
Text processing();
Text track_too_large();
// Codes of the fatal error table.
enum FatalCode : int {
    RUN_ABORTED = 0,
    OPEN_FAILED = 1,
    READ_FAILED = 2,
    WRITE_FAILED = 3,
    NOT_RCP = 4,
    SAME_FILE = 5,
};
Text fatal(FatalCode code, std::string_view name);

inline constexpr int QUESTION_COUNT = 12;
// Dialogue prompt for question 1..QUESTION_COUNT.
Text prompt(int question);

// The one line on standard error for an environment variable whose value is
// not accepted, naming the variable and what it takes.
enum class BadVariable { seed, charset, language };
Text bad_variable(BadVariable variable);

}  // namespace swaygen::text
