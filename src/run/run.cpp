/*
 * Takes one run from its start to its exit status: start turns away a bad environment, run settles
 * the request, the settings and the names, and process_files copies the header and streams the
 * tracks through copy_tracks. One DrawSource goes by reference through the passes of all chosen
 * tracks, so the order of tracks and passes decides which draws each gets. A file failure ends the
 * run through fatal_error, whose status is handed up unchanged.
 */
#include "run/run.h"

#include <memory>

#include "fluctuation/draw_source.h"
#include "fluctuation/random_source.h"
#include "fluctuation/step_pass.h"
#include "fluctuation/velocity_pass.h"
#include "platform/platform.h"
#include "rcp/track_stream.h"
#include "run/command_line.h"
#include "run/console_text.h"
#include "run/dialogue.h"

namespace swaygen {

namespace {

// The passes that are switched on, over one chosen track: velocity first.
template <typename Track>
void fluctuate(Track& track, const Settings& settings, DrawSource& draws) {
    // An amount of 0 skips the pass, which then takes nothing from draws, so the next pass starts
    // where this one would have.
    if (settings.velocity_amount != 0) {
        velocity_pass(track, settings, draws);
    }
    if (settings.step_amount != 0) {
        step_pass(track, settings, draws);
    }
}

// Every track in file order, read into the one buffer of the file's format,
// fluctuated when chosen, and written. EXIT_DONE when all were copied. Each
// progress line is flushed as its track starts where a terminal shows it.
template <typename Track>
int copy_tracks(const Settings& settings, std::ostream& out, bool terminal, std::FILE* input, std::FILE* output,
                unsigned tracks, DrawSource& draws) {
    const auto track = std::make_unique<Track>();  // holds one track at a time
    for (unsigned t = 1; t <= tracks; ++t) {
        out << text::progress(t);
        if (terminal) {
            out.flush();
        }
        // A track that is too large gets its own text before the run is aborted, with no file
        // name; other failures count as read errors of the input.
        switch (read_track(input, *track)) {
        case FileFailure::none:
            break;
        case FileFailure::too_large:
            out << text::track_too_large();
            return fatal_error(out, text::RUN_ABORTED, "");
        default:
            return fatal_error(out, text::READ_FAILED, settings.input_name);
        }
        // A track that is not chosen takes no draws but is still written, so the output holds as
        // many tracks as its header, already written, announces.
        if (track_chosen(settings.track_selected, t)) {
            out << text::processing();
            fluctuate(*track, settings, draws);
        }
        if (write_track(output, *track) != FileFailure::none) {
            return fatal_error(out, text::WRITE_FAILED, settings.output_name);
        }
        out << "\n";
    }
    return EXIT_DONE;
}

// Header, tracks and close, once the names are settled. The header of the
// input is checked before the output is created, so a bad input never
// truncates an existing output file.
int process_files(const Settings& settings, std::ostream& out, bool terminal, const SeedSource& clock) {
    const FileHandle input = open_input(settings.input_name);
    if (!input) {
        return fatal_error(out, text::OPEN_FAILED, settings.input_name);
    }
    FileHeader header;
    switch (read_file_header(input.get(), header)) {
    case FileFailure::none:
        break;
    case FileFailure::not_rcp:
        return fatal_error(out, text::NOT_RCP, settings.input_name);
    default:
        return fatal_error(out, text::READ_FAILED, settings.input_name);
    }
    OutputFile output = open_output(settings.output_name);
    if (!output.file) {
        return fatal_error(out, text::OPEN_FAILED, settings.output_name);
    }
    if (write_file_header(output.file.get(), header) != FileFailure::none) {
        return fatal_error(out, text::WRITE_FAILED, settings.output_name);
    }
    const unsigned tracks = track_count(header);

    RandomSource random;
    // Only the low 16 bits count: a clock value of 65537 seeds like 1, while a seed from the
    // environment fits and passes unchanged.
    seed_random(random, static_cast<std::uint16_t>(static_cast<unsigned long long>(clock()) & 0xFFFFu));
    DrawSource draws = draws_from(random);  // the run's draws, carried from pass to pass and track to track

    // The format holds for the whole file, so the buffer type is picked once, outside the track
    // loop.
    const int copied =
        header.format == SongFormat::g36
            ? copy_tracks<G36TrackBuffer>(settings, out, terminal, input.get(), output.file.get(), tracks, draws)
            : copy_tracks<TrackBuffer>(settings, out, terminal, input.get(), output.file.get(), tracks, draws);
    if (copied != EXIT_DONE) {
        return copied;
    }
    // Buffered bytes may reach the file only on closing, so a write error can first show here;
    // EXIT_DONE has to wait for it.
    if (close_output(std::move(output)) != FileFailure::none) {
        return fatal_error(out, text::WRITE_FAILED, settings.output_name);
    }
    out.flush();
    return EXIT_DONE;
}

}  // namespace

void complete_extension(std::string& name) {
    // A dot anywhere in the name counts, even in a directory part: "song" becomes "song.RCP",
    // while "../song" stays as it is.
    if (name.find('.') == std::string::npos) {
        name += ".RCP";
    }
}

int show_usage(std::ostream& out) {
    out << text::usage();
    out.flush();
    return EXIT_USAGE;
}

// Returns the status so that a caller can report and leave in one statement.
int fatal_error(std::ostream& out, text::FatalCode code, std::string_view name) {
    out << text::fatal(code, name);
    out.flush();
    return EXIT_FAILURE_STATUS;
}

void print_summary(std::ostream& out, const Settings& settings) {
    out << text::summary(settings);
}

int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out, const SeedSource& clock,
        const RunEnvironment& environment) {
    // Character set and language belong to the stream and must be set before the banner, the first
    // text written.
    text::set_charset(out, environment.charset);
    text::set_language(out, environment.language);
    // A given seed is wrapped as a clock that returns it, so process_files has one case to handle.
    // The lambda holds its own copy of the number.
    const SeedSource seed = environment.seed ? SeedSource([s = *environment.seed] { return std::time_t{s}; }) : clock;
    out << text::banner();
    // A request ends the run before any settings are read or song files opened; one other than
    // help shows the banner alone.
    if (const std::optional<Request> request = request_of(args)) {
        if (*request == Request::help) {
            out << text::usage();
        }
        out.flush();
        return EXIT_DONE;
    }
    Settings settings;
    if (args.empty()) {
        run_dialogue(settings, in, out);
    } else if (!read_command_line(args, settings)) {
        return show_usage(out);
    }
    complete_extension(settings.input_name);
    complete_extension(settings.output_name);
    // Compared after the extensions are completed, so "song" and "song.RCP" are caught as one
    // file, and before process_files, which would open the input again as its output.
    if (platform::same_file(settings.input_name, settings.output_name)) {
        return fatal_error(out, text::SAME_FILE, settings.input_name);
    }
    print_summary(out, settings);
    return process_files(settings, out, environment.output_is_terminal, seed);
}

int start(const std::vector<std::string>& args, const EnvironmentCheck& check, std::istream& in, std::ostream& out,
          std::ostream& err, const SeedSource& clock) {
    // The error stream gets a character set of its own, which may differ from the one chosen for
    // out.
    if (check.bad) {
        text::set_charset(err, check.error_charset);
        text::set_language(err, check.environment.language);
        err << text::bad_variable(*check.bad);
        err.flush();
        return EXIT_USAGE;
    }
    return run(args, in, out, clock, check.environment);
}

}  // namespace swaygen
