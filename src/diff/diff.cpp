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

// Temporary names tried beside a picture that replaces a file, before
// giving up. They are short, so that a picture name as long as the folder
// allows still leaves room for them.
constexpr int TEMPORARY_NAMES = 100;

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

int compare(const DiffOptions& options, std::ostream& out, std::ostream& err) {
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
    const int status = comparison.outcome == view::Outcome::identical ? DIFF_IDENTICAL : DIFF_NOTES_CHANGED;
    errno = 0;
    if (options.svg) {
        const std::string picture =
            view::svg(comparison.picture, comparison.figures, view::PictureTitle{options.original, options.changed});
        if (*options.svg == STANDARD_OUTPUT) {
            out << picture;  // standard output carries the picture alone
            return delivered(out, err, status);
        }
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

bool write_and_close(std::FILE* file, const std::string& text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

// A regular file is replaced: the text goes to a temporary name in its
// folder, which is then renamed onto it, so that a failed write leaves the
// old file as it was.
bool replace_regular_file(const std::string& name, const std::string& text) {
    for (int attempt = 0; attempt < TEMPORARY_NAMES; ++attempt) {
        const std::string temporary = platform::name_beside(name, ".swaygen-" + std::to_string(attempt) + ".tmp");
        std::FILE* file = platform::open_file(temporary, "wbx");  // never an existing file
        if (file == nullptr) {
            continue;  // taken, or the folder cannot be written: the next name tells
        }
        if (write_and_close(file, text) && platform::replace_file(temporary, name)) {
            return true;
        }
        platform::remove_file(temporary);
        return false;
    }
    return false;
}

// A new name is created, and removed again when the write fails; anything
// else (a device, a pipe, a link that leads nowhere) is written in place and
// never replaced.
bool write_in_place(const std::string& name, const std::string& text, bool create) {
    std::FILE* file = platform::open_file(name, create ? "wbx" : "wb");
    if (file == nullptr) {
        return false;
    }
    if (write_and_close(file, text)) {
        return true;
    }
    if (create) {
        platform::remove_file(name);
    }
    return false;
}

}  // namespace

bool write_whole_file(const std::string& name, const std::string& text) {
    const platform::NamedFile named = platform::named_file(name);
    switch (named.kind) {
    case platform::NameKind::regular_file: return replace_regular_file(named.file, text);
    case platform::NameKind::missing: return write_in_place(name, text, true);
    default: return write_in_place(name, text, false);
    }
}

int run_diff(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             const CharsetChoice& charsets) {
    swaygen::text::set_charset(out, charsets.output);
    swaygen::text::set_charset(err, charsets.error);
    if (charsets.bad) {
        return finish(err, text::bad_charset(), DIFF_TROUBLE);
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
    return compare(line.options, out, err);
}

}  // namespace swaygen::diff
