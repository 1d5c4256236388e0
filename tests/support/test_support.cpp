/*
 * Builds track buffers from raw event bytes and reads them back, and runs the three command entry
 * points inside the test process. Each run hands string streams to the entry point and copies
 * their text into a result struct once the call returns. The MIDI run also needs a real C stream
 * for its binary output, which it takes from temporary_file and reads back afterwards. The text
 * helpers turn expected or captured text into the form a test compares. TempDir changes the
 * current folder of the whole process, so its objects must end in the reverse order of their
 * creation.
 */
#include "test_support.h"

#include <algorithm>
#include <atomic>
#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <iconv.h>
#endif
#include <chrono>
#include <sstream>
#include <system_error>

#include "diff/diff.h"
#include "midi/midi.h"
#include "run/run.h"

namespace swaygen::testing {

std::unique_ptr<TrackBuffer> track_buffer(const std::vector<std::uint8_t>& events) {
    auto track = std::make_unique<TrackBuffer>();
    // The field counts the header as well as the events: with a 44-byte header, 16 event bytes
    // give 60.
    store_u16_le(&track->header.bytes[TRACK_SIZE_OFFSET], static_cast<std::uint16_t>(TRACK_HEADER_SIZE + events.size()));
    // The copy overwrites elements that already exist and does not grow the buffer, so the events
    // must fit in it.
    std::copy(events.begin(), events.end(), track->events.begin());
    track->event_byte_count = events.size();
    return track;
}

std::vector<std::uint8_t> event_bytes(const TrackBuffer& track) {
    // The buffer can be longer than the track, so event_byte_count and not the container's size
    // marks the end.
    return std::vector<std::uint8_t>(track.events.begin(),
                                     track.events.begin() + static_cast<std::ptrdiff_t>(track.event_byte_count));
}

std::unique_ptr<G36TrackBuffer> g36_track_buffer(const std::vector<std::uint8_t>& events) {
    auto track = std::make_unique<G36TrackBuffer>();
    store_u32_le(&track->header.bytes[G36_TRACK_SIZE_OFFSET],
                 static_cast<std::uint32_t>(G36_TRACK_HEADER_SIZE + events.size()));
    track->events = events;
    track->event_byte_count = events.size();
    return track;
}

std::vector<std::uint8_t> event_bytes(const G36TrackBuffer& track) {
    return std::vector<std::uint8_t>(track.events.begin(),
                                     track.events.begin() + static_cast<std::ptrdiff_t>(track.event_byte_count));
}

RunResult run_in_process(const std::vector<std::string>& args, const std::string& input, long long clock_seconds,
                         const RunEnvironment& environment) {
    std::istringstream in(input);
    std::ostringstream out;
    RunResult result;
    // The clock gives the same second on every call, so a seed taken from it repeats from run to
    // run.
    result.status =
        run(args, in, out, [clock_seconds] { return static_cast<std::time_t>(clock_seconds); }, environment);
    result.out = out.str();
    return result;
}

DiffResult diff_in_process(const std::vector<std::string>& args, ConsoleCharset charset) {
    std::ostringstream out;
    std::ostringstream err;
    CharsetChoice charsets;
    charsets.output = charset;
    charsets.error = charset;
    DiffResult result;
    result.status = diff::run_diff(args, out, err, charsets);
    result.out = out.str();
    result.err = err.str();
    return result;
}

MidiResult midi_in_process(const std::vector<std::string>& args, ConsoleCharset charset) {
    std::ostringstream out;
    std::ostringstream err;
    CharsetChoice charsets;
    charsets.output = charset;
    charsets.error = charset;
    MidiResult result;
    std::FILE* standard_output = temporary_file();
    if (standard_output == nullptr) {
        // The status stays at -1 here, since the command never ran.
        result.err = "<no temporary file for standard output>";
        return result;
    }
    result.status = midi::run_midi(args, {out, err, standard_output}, charsets);
    // The stream stands just after the last byte written, and C requires a repositioning or flush
    // between writing and reading.
    std::rewind(standard_output);
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, standard_output)) > 0;) {
        // Appending by length keeps the zero bytes that MIDI data contains.
        result.midi_out.append(buffer, got);
    }
    std::fclose(standard_output);
    result.out = out.str();
    result.err = err.str();
    return result;
}

std::string piped(const text::Text& text) {
    return text.in(ConsoleCharset::cp932);
}

#ifdef _WIN32
std::string utf8_from_cp932(const std::string& cp932) {
    // MultiByteToWideChar reports a length of 0 as an error, which would make empty text look
    // invalid.
    if (cp932.empty()) {
        return {};
    }
    const int size = static_cast<int>(cp932.size());
    // With no output buffer the call only counts the UTF-16 units needed; the flag makes it return
    // 0 on an invalid byte sequence.
    const int count = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, cp932.data(), size, nullptr, 0);
    if (count <= 0) {
        return "<not CP932>";
    }
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, cp932.data(), size, wide.data(), count);
    // A UTF-16 unit needs at most three UTF-8 bytes, as a surrogate pair takes four for its two
    // units.
    std::string utf8(static_cast<std::size_t>(count) * 3, '\0');
    utf8.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, wide.data(), count, utf8.data(),
                                                             static_cast<int>(utf8.size()), nullptr, nullptr)));
    return utf8;
}
#else
std::string utf8_from_cp932(const std::string& cp932) {
    const iconv_t converter = iconv_open("UTF-8", "CP932");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return "<no CP932 converter>";
    }
    std::string in = cp932;
    // The widest growth is a half-width katakana, one byte in and three out.
    std::string out(cp932.size() * 3 + 1, '\0');
    char* from = in.data();
    char* to = out.data();
    std::size_t from_left = in.size();
    std::size_t to_left = out.size();
    const std::size_t done = iconv(converter, &from, &from_left, &to, &to_left);
    iconv_close(converter);
    if (done == static_cast<std::size_t>(-1) || from_left != 0) {
        return "<not CP932>";
    }
    // to_left is the unused tail: the two bytes 41 B1 get room for 7, fill 1 + 3, leave 3, and the
    // result is cut to 4.
    out.resize(out.size() - to_left);
    return out;
}
#endif

std::string with_crlf(const std::string& text) {
    std::string converted;
    for (const char c : text) {
        if (c == '\n') {
            // A "\r" already before the "\n" is kept, so "\r\n" comes out as "\r\r\n".
            converted += '\r';
        }
        converted += c;
    }
    return converted;
}

std::string as_written(const std::string& text) {
#ifdef _WIN32
    return with_crlf(text);
#else
    return text;
#endif
}

std::FILE* temporary_file() {
#ifdef _WIN32
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::filesystem::path name =
        std::filesystem::temp_directory_path() / ("swaygen-file-" + std::to_string(_getpid()) + "-" +
                                                  std::to_string(stamp) + "-" + std::to_string(counter++));
    // "x": never an existing file; "D": removed when closed.
    return _wfopen(name.c_str(), L"w+bxD");
#else
    return std::tmpfile();
#endif
}

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = std::filesystem::temp_directory_path() /
            ("swaygen-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
    // This must be read before the switch below, as the destructor returns to it.
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
    std::error_code error;
    // Leaving comes first because Windows does not remove a process's current folder. The
    // error_code overloads report failures without throwing, which would end the program from a
    // destructor.
    std::filesystem::current_path(previous_, error);
    std::filesystem::remove_all(path_, error);
}

}  // namespace swaygen::testing
