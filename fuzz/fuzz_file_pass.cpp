// Fuzz target: the whole file pass. The first SETTINGS_SIZE bytes of the input
// choose the settings (as a command line), the next byte the console
// (console_choice.h), and the rest is the song file. The run goes through
// swaygen::run with real files in a private folder, and the result is checked
// against what the file's layout and the settings allow, its text in the
// console's character set.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "pass_settings.h"
#include "rcp/g36_layout.h"
#include "rcp/layout.h"
#include "run/console_text.h"
#include "fluctuation/settings.h"

namespace swaygen::fuzz {
namespace {

constexpr const char* INPUT = "in.rcp";
constexpr const char* OUTPUT = "out.rcp";

// One of the two formats as this target reads it: sizes and offsets of the
// headers and events, the widths of the stored numbers, and the largest step
// the step pass keeps.
struct Format {
    std::size_t header_size;
    std::size_t count_offset;
    std::size_t count_width;  // bytes, little-endian
    std::size_t track_header_size;
    std::size_t size_width;   // bytes of a track's size field
    std::size_t max_event_bytes;
    std::size_t event_size;
    std::size_t code, step, gate, velocity;  // event offsets
    std::size_t time_width;   // bytes of the step and the gate
    long largest_step;        // a changed step stays within 1..largest_step
};

constexpr Format RCP{FILE_HEADER_SIZE, TRACK_COUNT_OFFSET, 1, TRACK_HEADER_SIZE, 2, MAX_EVENT_BYTES,
                     EVENT_SIZE, EVENT_CODE, EVENT_STEP, EVENT_GATE, EVENT_VELOCITY, 1, 254};
constexpr Format G36{G36_FILE_HEADER_SIZE, G36_TRACK_COUNT_OFFSET, 2, G36_TRACK_HEADER_SIZE, 4,
                     G36_MAX_EVENT_BYTES, G36_EVENT_SIZE, G36_EVENT_CODE, G36_EVENT_STEP, G36_EVENT_GATE,
                     G36_EVENT_VELOCITY, 2, 65534};

std::uint64_t load_le(const std::uint8_t* bytes, std::size_t width) {
    std::uint64_t value = 0;
    // Goes from the highest byte down, so the bytes 34 12 (hex) give 0x12 first and then 0x1234.
    for (std::size_t i = width; i-- > 0;) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

// The file's layout as the format defines it, worked out here on its own.
struct Layout {
    // Starts as SHORT_HEADER, so scan_header can return early on a short file without setting it.
    enum Outcome { SHORT_HEADER, NOT_RCP, SHORT_TRACK, TOO_LARGE, COMPLETE } outcome = SHORT_HEADER;
    const Format* format = &RCP;
    unsigned track_count = 0;
    unsigned failing_track = 0;         // 1-based, for SHORT_TRACK and TOO_LARGE
    std::vector<std::size_t> starts;    // offsets of the whole tracks
    std::vector<std::size_t> sizes;     // their sizes, header included
    std::size_t kept = 0;               // header and whole tracks: what the output holds
};

// SHORT_HEADER or NOT_RCP when the header fails, else COMPLETE with the format.
Layout scan_header(const Bytes& file) {
    Layout layout;
    // The length is tested before the magic, so a file this short counts as SHORT_HEADER whatever
    // its bytes say.
    if (file.size() < FILE_HEADER_SIZE) {
        return layout;
    }
    if (std::memcmp(file.data(), MAGIC, MAGIC_SIZE) == 0) {
        layout.format = &RCP;
    } else if (std::memcmp(file.data(), G36_MAGIC, G36_MAGIC_SIZE) == 0) {
        layout.format = &G36;
        // The first length test used the RCP header's size; a G36 file must also hold its own
        // header before scan may read the track count.
        if (file.size() < G36_FILE_HEADER_SIZE) {
            return layout;
        }
    } else {
        layout.outcome = Layout::NOT_RCP;
        return layout;
    }
    layout.outcome = Layout::COMPLETE;
    return layout;
}

// Walks the tracks from the end of the file header, moving kept forward only after a track has
// proved whole. On failure, starts, sizes and kept therefore describe just the tracks before
// failing_track.
Layout scan(const Bytes& file) {
    Layout layout = scan_header(file);
    if (layout.outcome != Layout::COMPLETE) {
        return layout;
    }
    const Format& f = *layout.format;
    const auto count = static_cast<unsigned>(load_le(&file[f.count_offset], f.count_width));
    // A stored count of 0 is read as 18 tracks, in both formats.
    layout.track_count = count == 0 ? 18u : count;
    std::size_t at = f.header_size;
    layout.kept = at;
    // One more than the size field can hold: 65536 for RCP's two bytes, 2^32 for G36's four. 64
    // bits are needed for the latter.
    const std::uint64_t size_modulus = std::uint64_t{1} << (8 * f.size_width);
    for (unsigned t = 1; t <= layout.track_count; ++t) {
        // The failure is set in advance, so the returns for missing bytes need nothing more; the
        // lines after the loop undo it once every track is whole.
        layout.failing_track = t;
        layout.outcome = Layout::SHORT_TRACK;
        // at never passes the end of the file, as each advance was checked first, so this unsigned
        // subtraction can't wrap.
        if (file.size() - at < f.track_header_size) {
            return layout;
        }
        const std::uint64_t size_field = load_le(&file[at], f.size_width);
        // The size field counts the track header too. Taking the header off wraps within the
        // field's width: a two-byte field one less than the header's size gives 65535 event bytes,
        // not a negative number.
        const std::uint64_t events = (size_field + size_modulus - f.track_header_size) % size_modulus;
        // Tested before the remaining length, so an oversized track is TOO_LARGE even when the
        // file also ends too soon. check_run expects different text for the two.
        if (events > f.max_event_bytes) {
            layout.outcome = Layout::TOO_LARGE;
            return layout;
        }
        if (file.size() - at - f.track_header_size < events) {
            return layout;
        }
        layout.starts.push_back(at);
        layout.sizes.push_back(f.track_header_size + events);
        at += f.track_header_size + events;
        layout.kept = at;
    }
    layout.failing_track = 0;
    layout.outcome = Layout::COMPLETE;
    return layout;
}

bool chosen(const ExpectedSettings& e, unsigned track) {
    // Tracks are numbered from 1, and one above 36 is never chosen. The bound also guards the
    // index, since a G36 count can reach 65535.
    return track <= 36 && e.chosen[track];
}

// The progress lines of tracks 1 .. last, each complete.
std::string progress_lines(const ExpectedSettings& e, unsigned last, ConsoleCharset charset) {
    // With last at 0 the result is empty, which check_run relies on when the very first track
    // fails.
    std::string lines;
    for (unsigned t = 1; t <= last; ++t) {
        lines += shown(text::progress(t), charset);
        if (chosen(e, t)) {
            lines += shown(text::processing(), charset);
        }
        lines += "\n";
    }
    return lines;
}

long clamp_velocity(long v) {
    // An input velocity is a whole byte and may exceed 127, so the limit works downwards too: 200
    // with a fixed amount of -10 is expected as 127, not 190.
    return std::clamp(v, 0L, 127L);
}

// Whether a note at this position may be touched. Exact as long as the
// position has not wrapped around in its measure; after that, with exclusion,
// the one forward scan through the list may let a listed position through.
bool position_allowed(const ExpectedSettings& e, std::uint64_t position) {
    // An empty list allows every position, with or without exclusion.
    if (e.positions.empty()) {
        return true;
    }
    // The list holds 16-bit positions, so the lookup uses the low 16 bits: position 65546 is
    // looked up as 10.
    const auto at = static_cast<std::uint16_t>(position);
    const bool listed = std::find(e.positions.begin(), e.positions.end(), at) != e.positions.end();
    if (!e.exclude) {
        return listed;
    }
    return position > 0xFFFFu || !listed;
}

// Whether every note at this place is touched: it passes the filter and
// every rate draw says yes.
bool surely_touched(const ExpectedSettings& e, long measure, std::uint64_t position) {
    return e.rate_divisor == 1 && measure >= e.first_measure && measure <= e.last_measure &&
           position <= 0xFFFFu && position_allowed(e, position);
}

// The summary the command line should give, from the settings worked out here.
std::string expected_summary(const ExpectedSettings& e, ConsoleCharset charset) {
    Settings settings;
    settings.input_name = INPUT;
    settings.output_name = OUTPUT;
    settings.velocity_amount = static_cast<std::int16_t>(e.velocity_amount);
    settings.step_amount = static_cast<std::int16_t>(e.step_amount);
    settings.rate_divisor = static_cast<std::int16_t>(e.rate_divisor);
    // Sorted while still unsigned, so 40000 comes after 10; the cast below keeps its bits and
    // stores it as -25536.
    std::vector<std::uint16_t> sorted = e.positions;
    std::sort(sorted.begin(), sorted.end());
    settings.position_count = static_cast<std::uint16_t>(sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        settings.position_list[i] = static_cast<std::int16_t>(sorted[i]);
    }
    settings.exclude_positions = e.exclude;
    settings.first_measure = static_cast<std::int16_t>(e.first_measure);
    settings.last_measure = static_cast<std::int16_t>(e.last_measure);
    return shown(text::summary(settings), charset);
}

// One track of a successful run: what may differ between input and output.
void check_track(const Format& f, const Bytes& in, const Bytes& out, std::size_t start, std::size_t size,
                 bool is_chosen, const ExpectedSettings& e) {
    check(std::equal(in.begin() + static_cast<std::ptrdiff_t>(start),
                     in.begin() + static_cast<std::ptrdiff_t>(start + f.track_header_size),
                     out.begin() + static_cast<std::ptrdiff_t>(start)),
          "a track header changed");
    const std::size_t base = start + f.track_header_size;
    const std::size_t events = size - f.track_header_size;
    std::size_t untouched_from = 0;  // event byte offset from which nothing may change
    if (is_chosen) {
        const long s_range = e.step_amount < 0 ? -e.step_amount : e.step_amount;
        long drift = 0;
        long measure = 1;
        std::uint64_t position = 0;  // not wrapped at 65536
        std::size_t i = 0;
        for (; i + f.event_size <= events; i += f.event_size) {
            const std::uint8_t* a = &in[base + i];
            const std::uint8_t* b = &out[base + i];
            check(a[f.code] == b[f.code], "an event code changed");
            if (a[f.code] == TRACK_END) {
                break;
            }
            if (a[f.code] == SAME_MEASURE || a[f.code] == MEASURE_END) {
                ++measure;
                position = 0;
            }
            const auto step_a = static_cast<long>(load_le(&a[f.step], f.time_width));
            const auto step_b = static_cast<long>(load_le(&b[f.step], f.time_width));
            const auto gate_a = static_cast<long>(load_le(&a[f.gate], f.time_width));
            const auto gate_b = static_cast<long>(load_le(&b[f.gate], f.time_width));
            const bool changed = step_a != step_b || gate_a != gate_b || a[f.velocity] != b[f.velocity];
            if (a[f.code] >= NOTE_LIMIT) {
                check(!changed, "a command event changed");
            } else if (e.fixed && e.velocity_amount != 0 && surely_touched(e, measure, position)) {
                check(b[f.velocity] == clamp_velocity(long{a[f.velocity]} + e.velocity_amount),
                      "a note that every draw touches did not get the fixed velocity");
            }
            const long d = step_b - step_a;
            if (a[f.code] < NOTE_LIMIT && (d != 0 || a[f.velocity] != b[f.velocity])) {
                // A gate alone may move with the boundaries its note sounds
                // across, wherever the note stands.
                check(measure >= e.first_measure && measure <= e.last_measure, "a note outside the measures changed");
                check(position_allowed(e, position), "a note at a position not chosen changed");
            }
            if (a[f.code] < NOTE_LIMIT && a[f.velocity] != b[f.velocity]) {
                check(e.velocity_amount != 0, "a velocity changed without a velocity amount");
                const long v = a[f.velocity];
                const long n = e.velocity_amount;
                long low = v;
                long high = v;
                if (e.fixed) {
                    low = high = v + n;
                } else if (e.symmetric) {
                    low = v - (n < 0 ? -n : n);
                    high = v + (n < 0 ? -n : n);
                } else if (n >= 0) {
                    high = v + n;
                } else {
                    low = v + n;
                }
                check(b[f.velocity] >= clamp_velocity(low) && b[f.velocity] <= clamp_velocity(high),
                      "a velocity moved outside its range");
            }
            if (a[f.code] < NOTE_LIMIT && gate_a != gate_b) {
                check(e.step_amount != 0, "a gate moved without a step amount");
                check(gate_a != 0, "a gate of 0 moved");
                check(gate_b >= 1, "a sounding note was silenced");
                // The boundaries a note sounds across stay within the drift's
                // -S..S-1 of their places; a gate held at 1 may add as much.
                check(gate_b - gate_a <= 4 * s_range && gate_a - gate_b <= 4 * s_range, "a gate moved too far");
            }
            if (a[f.code] < NOTE_LIMIT && d != 0) {
                // Along the stored events the drift before a settled change is
                // what the change worked against: every change goes against it.
                check(e.step_amount != 0, "a step changed without a step amount");
                check(step_b >= 1 && step_b <= f.largest_step, "a changed step left its range");
                check(d >= -s_range && d <= s_range, "a step moved by more than the amount");
                check(drift >= 0 ? d < 0 : d > 0, "a step moved with the drift instead of against it");
                drift += d;
            }
            if (a[f.code] < TIMED_LIMIT) {
                position += static_cast<std::uint64_t>(step_a);
            }
        }
        untouched_from = i;
    }
    check(std::equal(in.begin() + static_cast<std::ptrdiff_t>(base + untouched_from),
                     in.begin() + static_cast<std::ptrdiff_t>(base + events),
                     out.begin() + static_cast<std::ptrdiff_t>(base + untouched_from)),
          "bytes changed outside the notes of a chosen track");
}

void check_run(const Bytes& file, const PassSettings& settings, const FuzzConsole& console) {
    const ExpectedSettings e = expected_settings(settings);
    // Settings and layout are worked out from the input alone, before the run, so the program's
    // own result can't influence what is expected.
    const Layout layout = scan(file);
    const RunResult result =
        run_in_process(command_line(settings, INPUT, OUTPUT), "", settings.clock, environment_of(console));
    const ConsoleCharset charset = console.charset;

    check(result.out.starts_with(shown(text::banner(), charset) + expected_summary(e, charset)),
          "the output does not begin with the banner and the summary of the settings");
    check(result.status == 0 || result.status == 1 || result.status == 255, "an undocumented status");
    // Status 1 passes the check above and is refused here, so that a usage text for decoded
    // settings is reported under its own message.
    check(result.status != 1, "the settings' command line gave the usage text");

    Bytes after;
    check(read_whole(INPUT, after) && after == file, "the input file changed");
    Bytes out;
    const bool have_output = read_whole(OUTPUT, out);

    switch (layout.outcome) {
    case Layout::SHORT_HEADER:
    case Layout::NOT_RCP:
        check(result.status == 255, "a bad header did not fail");
        check(result.out.ends_with(shown(
                  text::fatal(layout.outcome == Layout::NOT_RCP ? text::NOT_RCP : text::READ_FAILED, INPUT), charset)),
              "a bad header gave the wrong message");
        // read_whole also returns false for a file that exists but can't be read, hence the second
        // test.
        check(!have_output && !file_exists(OUTPUT), "a bad header created the output");
        // Without an output there is nothing to compare; the code after the switch needs out to
        // hold at least the file header.
        return;
    case Layout::SHORT_TRACK:
    case Layout::TOO_LARGE: {
        check(result.status == 255, "a short or too large track did not fail");
        // The failing track shows its progress text only, with no processing text and no line end
        // before the error.
        std::string tail =
            progress_lines(e, layout.failing_track - 1, charset) + shown(text::progress(layout.failing_track), charset);
        if (layout.outcome == Layout::TOO_LARGE) {
            tail += shown(text::track_too_large(), charset);
            tail += shown(text::fatal(text::RUN_ABORTED, ""), charset);
        } else {
            tail += shown(text::fatal(text::READ_FAILED, INPUT), charset);
        }
        check(result.out.ends_with(tail), "a short or too large track gave the wrong text");
        // A failure in a later track leaves the earlier ones in the output; if track 1 fails, the
        // file header alone remains.
        check(have_output && out.size() == layout.kept, "the output does not hold exactly the whole tracks read");
        break;
    }
    case Layout::COMPLETE:
        check(result.status == 0, "a complete file did not succeed");
        check(result.out.ends_with(progress_lines(e, layout.track_count, charset)), "wrong progress lines");
        check(have_output && out.size() == layout.kept, "the output's size is not the input's tracks");
        break;
    }
    // Both ways to get here have checked that out is exactly kept bytes long, which bounds the
    // reads below.
    const Format& f = *layout.format;
    check(std::equal(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(f.header_size), out.begin()),
          "the file header changed");
    for (std::size_t k = 0; k < layout.starts.size(); ++k) {
        check_track(f, file, out, layout.starts[k], layout.sizes[k], chosen(e, static_cast<unsigned>(k + 1)), e);
    }
}

}  // namespace
}  // namespace swaygen::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Must come before the first input, since InPrivateFolder enters the folder made here.
    swaygen::fuzz::make_private_folder("file-pass");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace swaygen::fuzz;
    const InPrivateFolder inside;
    // Zeroed, so an input shorter than SETTINGS_SIZE still gives a full set of settings bytes.
    std::array<std::uint8_t, SETTINGS_SIZE> settings_bytes{};
    const std::size_t settings_size = std::min(size, SETTINGS_SIZE);
    std::copy_n(data, settings_size, settings_bytes.begin());
    // Limited to size, so an input that ends within the settings or right after the console byte
    // gives an empty song.
    const std::size_t song_start = std::min(size, SETTINGS_SIZE + 1);
    const std::uint8_t console_byte = size > SETTINGS_SIZE ? data[SETTINGS_SIZE] : 0;
    const Bytes file(data + song_start, data + size);

    // An output left by the previous input would otherwise be taken for one of this run.
    std::remove(OUTPUT);
    write_whole(INPUT, file.data(), file.size());
    check_run(file, decode_settings(settings_bytes), console_from(console_byte));
    return 0;
}
