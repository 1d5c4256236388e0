/*
 * Checks the environment before making the console, which needs the charset found there, and
 * returns what start gives as the exit status.
 */
#include <ctime>

#include "platform/platform.h"
#include "run/run.h"

int main(int argc, char** argv) {
    using namespace swaygen;
    const EnvironmentCheck check = check_environment(platform::variable, platform::console_facts());
    platform::Console console(check.environment.forced_charset);
    return start(platform::arguments(argc, argv), check, console.in(), console.out(), console.err(),
                 [] { return std::time(nullptr); });
}
