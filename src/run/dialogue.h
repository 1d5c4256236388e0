// The question-and-answer front end used when swaygen starts without
// arguments: twelve questions, each answered by one line of input.
#pragma once

#include <istream>
#include <ostream>

#include "fluctuation/settings.h"

namespace swaygen {

void run_dialogue(Settings& settings, std::istream& in, std::ostream& out);

}  // namespace swaygen
