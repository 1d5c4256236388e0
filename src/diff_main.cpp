/*
 * Settles charsets and language from one reading of the console facts, then run_diff does the work
 * and gives the exit status.
 */
#include "console/charset.h"
#include "console/language.h"
#include "diff/diff.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    using namespace swaygen;
    const ConsoleFacts facts = platform::console_facts();
    const CharsetChoice charsets = choose_charsets(platform::variable, facts);
    const LanguageChoice language = choose_language(platform::variable, facts);
    // Lives until run_diff has returned, as that call is given its out() and err().
    platform::Console console(charsets.forced);
    platform::keep_line_ends();
    return diff::run_diff(platform::arguments(argc, argv), console.out(), console.err(), charsets, language);
}
