// The page's entry: swaygen's own start and run sequence, swaygen-diff's and
// swaygen-midi's, compiled to WebAssembly, on files in the worker's in-memory
// file system. The console text is UTF-8 and goes to the page as the run
// flushes it, in batches, so that the progress lines show as the tracks are
// done without a call into the page for every line of a song of thousands of
// tracks.
#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "console/charset.h"
#include "console/language.h"
#include "diff/diff.h"
#include "midi/midi.h"
#include "run/environment.h"
#include "run/run.h"

// Hands the page the bytes written to one of the run's streams (1: standard
// output, 2: standard error).
EM_JS(void, post_console_bytes, (int stream, const char* data, std::size_t size), {
    Module.postConsole(stream, HEAPU8.slice(data, data + size));
});

namespace {

// How often a run's console text goes to the page, in ms: about once a frame.
constexpr double kPostInterval = 16;

// The text of a run's two streams in the order they were flushed, passed on
// at most once every kPostInterval ms while the run goes on; post() passes
// on the rest.
class PostedText {
public:
    void add(int stream, std::string& text) {
        if (pieces_.empty() || pieces_.back().stream != stream) {
            pieces_.push_back({stream, {}});
        }
        pieces_.back().text += text;
        text.clear();
        if (emscripten_get_now() - posted_ >= kPostInterval) {
            post();
        }
    }
    void post() {
        for (const Piece& piece : pieces_) {
            post_console_bytes(piece.stream, piece.text.data(), piece.text.size());
        }
        pieces_.clear();
        posted_ = emscripten_get_now();
    }

private:
    struct Piece {
        int stream;
        std::string text;
    };
    std::vector<Piece> pieces_;
    double posted_ = emscripten_get_now();
};

// A console stream's buffer that hands its text to the run's PostedText at
// every flush.
class PostingBuffer : public std::streambuf {
public:
    PostingBuffer(int stream, PostedText& posted) : stream_(stream), posted_(posted) {}

protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            text_.push_back(traits_type::to_char_type(c));
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* data, std::streamsize size) override {
        text_.append(data, static_cast<std::size_t>(size));
        return size;
    }
    int sync() override {
        if (!text_.empty()) {
            posted_.add(stream_, text_);
        }
        return 0;
    }

private:
    int stream_;
    PostedText& posted_;
    std::string text_;
};

// The environment variables a program of the page's sees: SWAYGEN_SEED as
// the page's seed field has it, SWAYGEN_LANG as the page's language gives
// it (empty: unset), and the console in UTF-8.
struct PageVariables {
    std::string seed;
    std::string language;
};

std::optional<std::string> page_variable(const PageVariables& variables, const char* name) {
    const std::string_view variable(name);
    if (variable == "SWAYGEN_SEED") {
        return variables.seed;
    }
    if (variable == "SWAYGEN_LANG" && !variables.language.empty()) {
        return variables.language;
    }
    if (variable == "SWAYGEN_CHARSET") {
        return std::string("UTF-8");
    }
    return std::nullopt;
}

// What swaygen-diff and swaygen-midi choose at their start, from the page's
// variables with the given language.
struct ProgramChoices {
    swaygen::CharsetChoice charsets;
    swaygen::LanguageChoice language;
};

ProgramChoices program_choices(const char* language) {
    const PageVariables variables{"", language};
    const auto lookup = [&variables](const char* name) { return page_variable(variables, name); };
    return {swaygen::choose_charsets(lookup, swaygen::ConsoleFacts{}),
            swaygen::choose_language(lookup, swaygen::ConsoleFacts{})};
}

std::vector<std::string> split_arguments(const char* arguments, int count) {
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) {
        args.emplace_back(arguments);
        arguments += args.back().size() + 1;
    }
    return args;
}

// The console of a run: standard output and error, passed on in batches as
// they are flushed, and all that is left when the run ends.
struct PageConsole {
    PostedText posted;
    PostingBuffer out_buffer{1, posted};
    PostingBuffer err_buffer{2, posted};
    std::ostream out{&out_buffer};
    std::ostream err{&err_buffer};
    ~PageConsole() {
        out.flush();
        err.flush();
        posted.post();
    }
};

std::string completed;  // the last name swaygen_page_completed_name gave

}  // namespace

extern "C" {

// One run, as `SWAYGEN_LANG=language SWAYGEN_SEED=seed swaygen arguments...`
// in the current folder: arguments holds count texts, each ended by a NUL.
// Returns the exit status.
EMSCRIPTEN_KEEPALIVE int swaygen_page_run(const char* arguments, int count, const char* seed, const char* language) {
    const PageVariables variables{seed, language};
    swaygen::EnvironmentCheck check = swaygen::check_environment(
        [&variables](const char* name) { return page_variable(variables, name); }, swaygen::ConsoleFacts{});
    // The page's console shows each track's progress line as the track
    // starts, as a terminal does.
    check.environment.output_is_terminal = true;
    PageConsole console;
    std::istringstream in;
    return swaygen::start(split_arguments(arguments, count), check, in, console.out, console.err,
                          [] { return std::time(nullptr); });
}

// One comparison, as `SWAYGEN_LANG=language swaygen-diff arguments...` in
// the current folder. Returns the exit status.
EMSCRIPTEN_KEEPALIVE int swaygen_page_diff(const char* arguments, int count, const char* language) {
    const ProgramChoices choices = program_choices(language);
    PageConsole console;
    return swaygen::diff::run_diff(split_arguments(arguments, count), console.out, console.err, choices.charsets,
                                   choices.language);
}

// One song written as a MIDI file, as `SWAYGEN_LANG=language swaygen-midi
// arguments...` in the current folder. Returns the exit status.
EMSCRIPTEN_KEEPALIVE int swaygen_page_midi(const char* arguments, int count, const char* language) {
    const ProgramChoices choices = program_choices(language);
    PageConsole console;
    return swaygen::midi::run_midi(split_arguments(arguments, count), {console.out, console.err, stdout},
                                   choices.charsets, choices.language);
}

// The name a run writes for the given output name (".RCP" appended to a name
// without "."); valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* swaygen_page_completed_name(const char* name) {
    completed = name;
    swaygen::complete_extension(completed);
    return completed.c_str();
}

}  // extern "C"
