/*
 * Carries one run from arguments to exit status, which travels back as a plain return value.
 * run_diff gives both streams their character set and language first, because a Text picks its
 * pieces from the stream's settings at the moment it is written. Help, version and command line
 * trouble end at once through finish; a comparison goes on to compare, which returns at the first
 * trouble and writes results after that.
 */
#include "diff/diff.h"

#include <cerrno>
#include <cstdio>

#include "console/text.h"
#include "diff/command_line.h"
#include "diff/diff_text.h"
#include "platform/platform.h"
#include "view/comparison.h"
#include "view/svg.h"

#ifndef SWAYGEN_VERSION
#error "SWAYGEN_VERSION is the version the build gives"
#endif

namespace swaygen::diff {

namespace {

int finish(std::ostream& stream, const text::Text& message, int status) {
    stream << message;
    stream.flush();
    return status;
}

// The end of a run that wrote to standard output: its status when what it
// wrote was delivered; else trouble, said on standard error unless the
// reader went away (a pipe closed early, as by "| head"), which needs no
// word. errno is cleared before the writing starts.
int delivered(std::ostream& out, std::ostream& err, int status) {
    // Flushing pushes out buffered bytes, so a failed write shows in the stream's state here,
    // before the status is settled.
    out.flush();
    if (out) {
        return status;
    }
    if (errno != EPIPE) {
        err << text::output_not_written();
        err.flush();
    }
    return DIFF_TROUBLE;
}

bool names_a_song(const DiffOptions& options) {
    return options.svg && *options.svg != STANDARD_OUTPUT &&
           (platform::same_file(*options.svg, options.original) || platform::same_file(*options.svg, options.changed));
}

int compare(const DiffOptions& options, std::ostream& out, std::ostream& err, Language language) {
    // Checked before anything is read or written, since writing the picture would overwrite a song
    // being compared.
    if (names_a_song(options)) {
        return finish(err, text::picture_is_song(*options.svg), DIFF_TROUBLE);
    }
    const view::Comparison comparison =
        view::compare_songs(options.original, options.changed, {options.svg.has_value(), options.measures});
    if (comparison.problem) {
        return finish(err, text::read_problem(*comparison.problem, options), DIFF_TROUBLE);
    }
    if (comparison.mismatch) {
        return finish(err, text::not_same_song(*comparison.mismatch), DIFF_TROUBLE);
    }
    // The songs decide 0 or 1 here; delivered turns either into 2 when the output fails.
    const int status = comparison.outcome == view::Outcome::identical ? DIFF_IDENTICAL : DIFF_NOTES_CHANGED;
    // An EPIPE left from earlier calls would otherwise silence the message in delivered.
    errno = 0;
    if (options.svg) {
        const std::string picture =
            view::svg(comparison.picture, comparison.figures, view::PictureTitle{options.original, options.changed},
                      language);
        if (*options.svg == STANDARD_OUTPUT) {
            out << picture;  // standard output carries the picture alone
            return delivered(out, err, status);
        }
        // The picture file comes before the table, so when it fails standard output stays empty.
        if (!write_whole_file(*options.svg, picture)) {
            return finish(err, text::picture_not_written(*options.svg), DIFF_TROUBLE);
        }
    }
    if (options.tsv) {
        out << view::tsv(comparison.figures);
    } else {
        out << text::table(options, comparison.figures, comparison.outcome);
    }
    return delivered(out, err, status);
}

}  // namespace

bool write_whole_file(const std::string& name, const std::string& text) {
    // A short count reports failure; empty text passes, as 0 equals 0.
    return platform::write_whole_file(name, [&text](std::FILE* file) {
        return std::fwrite(text.data(), 1, text.size(), file) == text.size();
    });
}

int run_diff(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             const CharsetChoice& charsets, const LanguageChoice& language) {
    swaygen::text::set_charset(out, charsets.output);
    swaygen::text::set_charset(err, charsets.error);
    swaygen::text::set_language(out, language.language);
    swaygen::text::set_language(err, language.language);
    // Bad settings are reported before the arguments are read, so even --help then ends with
    // status 2.
    if (charsets.bad) {
        return finish(err, text::bad_charset(), DIFF_TROUBLE);
    }
    if (language.bad) {
        return finish(err, text::bad_language(), DIFF_TROUBLE);
    }
    const CommandLine line = read_command_line(args);
    switch (line.action) {
    case Action::help:
        return finish(out, text::usage(), DIFF_IDENTICAL);
    case Action::version:
        return finish(out, text::version(SWAYGEN_VERSION), DIFF_IDENTICAL);
    case Action::bad_command_line:
        return finish(err, text::bad_command_line(line), DIFF_TROUBLE);
    case Action::compare:
        break;
    }
    return compare(line.options, out, err, language.language);
}

}  // namespace swaygen::diff
