// Fuzz target: the swaygen-midi program on a song made from the input. The first byte
// chooses the run: bits 0..3 the loop count less 1 (1..16), bit 4 standard
// output instead of a file, bit 5 UTF-8 texts instead of Shift_JIS; the rest
// is the song. The run goes through swaygen::midi::run_midi with real files in
// a private folder; its status is 0 or 2, trouble leaves no file (no half or
// temporary one either) and one line on standard error, and a written MIDI
// file is well-formed to the tests' own reader, as long as the bound on
// played events allows and no longer.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "midi/midi.h"
#include "play/performance.h"
#include "smf_reader.h"

namespace swaygen::fuzz {
namespace {

constexpr const char* SONG = "song";
constexpr const char* MIDI = "song.mid";

// The largest MIDI file a song can give: per track the bound's events, each
// at most a message of the longest kind (a comment or channel exclusive is
// cut to its track, so its bytes are within the song's), and the song itself
// once more for texts and SysEx data. Generous, so that only a track that is
// not cut can break it.
std::uint64_t midi_bound(std::size_t song_size) {
    constexpr std::uint64_t TRACKS = 0x10000;  // a stored G36 count is 16 bits
    constexpr std::uint64_t MESSAGE = 32;       // delta time, status and data of any short message or meta event
    return TRACKS * 64 + std::uint64_t{song_size} * 2 * MESSAGE +
           std::min<std::uint64_t>(TRACKS, 1 + song_size / 44) * play::MAX_PLAYED_EVENTS * MESSAGE;
}

// The files in the run's folder: the song, and the MIDI file when one was
// written; never a temporary one.
std::ptrdiff_t files_left() {
    return std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator());
}

bool only_the_song_is_left() {
    return file_exists(SONG) && files_left() == 1;
}

}  // namespace
}  // namespace swaygen::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    swaygen::fuzz::make_private_folder("midi_run");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace swaygen;
    using namespace swaygen::fuzz;
    if (size == 0) {
        return 0;
    }
    const unsigned loops = (data[0] & 0x0F) + 1u;
    const bool to_standard_output = (data[0] & 0x10) != 0;
    const ConsoleCharset charset = (data[0] & 0x20) != 0 ? ConsoleCharset::utf8 : ConsoleCharset::cp932;
    InPrivateFolder in_folder;
    clear_current_folder();
    write_whole(SONG, data + 1, size - 1);
    std::FILE* standard_output = testing::temporary_file();
    check(standard_output != nullptr, "a file for standard output");
    std::ostringstream out;
    std::ostringstream err;
    CharsetChoice charsets;
    charsets.output = charset;
    charsets.error = charset;
    const std::vector<std::string> args = {"--loops", std::to_string(loops), SONG,
                                           to_standard_output ? "-" : MIDI};
    const int status = midi::run_midi(args, {out, err, standard_output}, charsets);
    Bytes midi;
    std::rewind(standard_output);
    for (int c; (c = std::fgetc(standard_output)) != EOF;) {
        midi.push_back(static_cast<std::uint8_t>(c));
    }
    std::fclose(standard_output);

    check(status == 0 || status == 2, "status 0 or 2");
    const std::string& message = err.str();
    if (status == 2) {
        check(out.str().empty(), "nothing on standard output for trouble");
        check(!message.empty() && message.find('\n') == message.size() - 1, "one line on standard error");
        check(only_the_song_is_left(), "no MIDI file, whole or half, for trouble");
        return 0;
    }
    if (!to_standard_output) {
        check(midi.empty(), "nothing on standard output's file");
        check(read_whole(MIDI, midi), "the MIDI file is written");
        check(files_left() == 2, "the song and the MIDI file, no temporary one");
        check(message.empty(), "nothing on standard error");
    } else {
        check(only_the_song_is_left(), "no file for standard output's MIDI");
    }
    check(!(to_standard_output ? message : out.str()).empty(), "the summary");
    check(midi.size() <= midi_bound(size - 1), "the MIDI file within the bound");
    try {
        const smf::Song read = smf::read_smf(midi);
        check(read.format == 1 && !read.tracks.empty(), "a format 1 file with its first track");
        check(read.unterminated_notes == 0, "every note ends");
    } catch (const smf::SmfError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        broken("the MIDI file is well-formed");
    }
    return 0;
}
