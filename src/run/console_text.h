// Every text swaygen shows on the console. The texts are written in the
// console character set chosen at build time (Shift_JIS by default), with
// "\n" as the line end; file names are shown as the bytes they were given.
#pragma once

#include <string>
#include <string_view>

#include "run/settings.h"

namespace swaygen::text {

std::string_view banner();
std::string_view usage();
std::string summary(const Settings& settings);
std::string progress(unsigned track);
std::string_view processing();
std::string_view track_too_large();
// Codes of the fatal error table.
enum FatalCode : int {
    RUN_ABORTED = 0,
    OPEN_FAILED = 1,
    READ_FAILED = 2,
    WRITE_FAILED = 3,
    NOT_RCP = 4,
    SAME_FILE = 5,
};
std::string fatal(FatalCode code, std::string_view name);

inline constexpr int QUESTION_COUNT = 12;
// Dialogue prompt for question 1..12.
std::string_view prompt(int question);

}  // namespace swaygen::text
