/*
 * Settles the character sets before building the console that needs them, then returns run_diff's
 * result as the exit status.
 */
#include "console/charset.h"
#include "diff/diff.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    using namespace swaygen;
    const CharsetChoice charsets = choose_charsets(platform::variable, platform::console_facts());
    platform::Console console(charsets.forced);
    platform::keep_line_ends();
    return diff::run_diff(platform::arguments(argc, argv), console.out(), console.err(), charsets);
}
