// Writes the seed corpus of the fuzz targets, built in code from the song
// builder: make_fuzz_seeds DIR fills DIR/file_pass, DIR/command_line,
// DIR/dialogue, DIR/diff and DIR/midi.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "console_choice.h"
#include "pass_settings.h"
#include "rcp/g36_layout.h"
#include "rcp/layout.h"
#include "song_builder.h"

namespace {

using swaygen::fuzz::PassSettings;
using swaygen::songs::Bytes;
namespace songs = swaygen::songs;

struct Seeds {
    std::filesystem::path folder;
    int written = 0;

    void write(const std::string& name, const Bytes& bytes) {
        songs::write_file(folder / name, bytes);
        ++written;
    }
    void write(const std::string& name, const std::string& text) {
        write(name, Bytes(text.begin(), text.end()));
    }
};

// Settings for the file-pass seeds: none, both amounts on all tracks, and
// the filters and odd amounts.
std::vector<PassSettings> pass_settings() {
    PassSettings plain;
    plain.all_tracks = true;

    PassSettings both = plain;
    both.velocity_option = true;
    both.velocity = 10;
    both.step_option = true;
    both.step = 5;
    both.clock = 7;

    PassSettings filtered;
    filtered.velocity_option = true;
    filtered.symmetric = true;
    filtered.velocity = -20;
    filtered.step_option = true;
    filtered.step = -7;
    filtered.rate_option = true;
    filtered.rate = 2;
    filtered.position_option = true;
    filtered.position_count = 3;
    filtered.positions = {0, 4, 8};  // 0, 48, 96 ticks
    filtered.measure_option = true;
    filtered.first_measure = 2;
    filtered.last_measure = 3;
    filtered.track_bits = (1ull << 1) | (1ull << 2) | (1ull << 37);
    filtered.clock = 1234;

    PassSettings excluded = filtered;
    excluded.exclude = true;
    excluded.fixed = true;
    excluded.velocity = 30;
    excluded.dash = true;
    excluded.lower_case = true;

    PassSettings extreme = plain;
    extreme.velocity_option = true;
    extreme.velocity = -32768;
    extreme.step_option = true;
    extreme.step = 32767;
    extreme.position_option = true;
    extreme.exclude = true;
    extreme.position_count = 2;
    extreme.positions = {-1, 127};
    // Every track number 0..39 listed: only the first 36 items count, so
    // tracks 1..35 are chosen and track 36 is not.
    PassSettings listed = both;
    listed.all_tracks = false;
    listed.track_bits = (1ull << 40) - 1;
    // The fixed mode at rate 1 touches every note of the chosen measures.
    PassSettings fixed = plain;
    fixed.velocity_option = true;
    fixed.fixed = true;
    fixed.velocity = -7;
    fixed.measure_option = true;
    fixed.first_measure = 2;
    return {plain, both, filtered, excluded, extreme, listed, fixed};
}

// Songs for the file-pass seeds: the demo, and one of each awkward layout.
std::vector<std::pair<std::string, Bytes>> pass_songs() {
    using songs::join;
    using songs::note;
    std::vector<std::pair<std::string, Bytes>> all;
    const songs::SongPlan demo = songs::demo_song();
    all.emplace_back("demo", songs::make_song(demo));

    songs::SongPlan trailing = demo;
    trailing.trailing = Bytes{1, 2, 3, 4, 5};
    all.emplace_back("trailing", songs::make_song(trailing));

    // Steps and gates at the ends of their ranges, a chord, commands that
    // carry a step, and a velocity above 127.
    songs::SongPlan edges;
    edges.track_count_byte = 2;
    edges.tracks = {songs::TrackPlan{0, join({note(60, 1, 0, 0), note(61, 0, 255, 127), note(62, 250, 240, 200),
                                             note(63, 254, 255, 64), songs::control_change(48, 7, 90),
                                             songs::same_measure(), note(64, 48, 60, 64), note(65, 24, 20, 64),
                                             songs::event(0xF5, 77, 1, 2), note(66, 255, 255, 255),
                                             songs::measure_end(), songs::track_end(), note(67, 48, 40, 90)}),
                                     std::nullopt, "edges"},
                    songs::TrackPlan{1, join({note(48, 0, 90, 80), note(52, 96, 90, 80)}), std::nullopt,
                                     "no end"}};
    all.emplace_back("edges", songs::make_song(edges));

    songs::SongPlan partial;
    partial.track_count_byte = 1;
    partial.tracks = {songs::TrackPlan{0, join({note(60, 48, 40, 100), Bytes{61, 48, 40}}), std::nullopt, ""}};
    all.emplace_back("partial_event", songs::make_song(partial));

    songs::SongPlan empty_track;
    empty_track.track_count_byte = 2;
    empty_track.tracks = {songs::TrackPlan{0, Bytes{}, std::nullopt, "empty"},
                          songs::TrackPlan{0, join({note(60, 48, 40, 100), songs::track_end()}), std::nullopt, ""}};
    all.emplace_back("empty_track", songs::make_song(empty_track));

    songs::SongPlan too_large = demo;
    too_large.tracks[1].size_field = 30;
    all.emplace_back("too_large", songs::make_song(too_large));

    songs::SongPlan missing = demo;
    missing.track_count_byte = 5;
    missing.tracks.resize(3);
    all.emplace_back("missing_tracks", songs::make_song(missing));
    missing.track_count_byte = 255;
    all.emplace_back("count_255", songs::make_song(missing));

    // More tracks than can be chosen.
    songs::SongPlan many;
    many.track_count_byte = 70;
    for (unsigned t = 0; t < 70; ++t) {
        many.tracks.push_back(songs::TrackPlan{static_cast<std::uint8_t>(t % 16),
                                               join({note(60, 48, 50, 100), songs::measure_end(), songs::track_end()}),
                                               std::nullopt, ""});
    }
    all.emplace_back("seventy_tracks", songs::make_song(many));

    Bytes cut = songs::make_song(demo);
    cut.resize(swaygen::FILE_HEADER_SIZE + 100);
    all.emplace_back("cut", cut);

    Bytes not_rcp = songs::make_song(demo);
    not_rcp[0] = 'r';
    all.emplace_back("not_rcp", not_rcp);
    return all;
}

// G36 songs for the file-pass seeds: the demo, steps and gates at the ends of
// their 16-bit ranges and around the 8-bit ones, partial last events, and
// the G36 ways for a header or a track to fail.
std::vector<std::pair<std::string, Bytes>> g36_pass_songs() {
    using songs::join;
    using songs::g36::note;
    std::vector<std::pair<std::string, Bytes>> all;
    const songs::SongPlan demo = songs::g36_demo_song();
    all.emplace_back("g36_demo", songs::make_song(demo));

    songs::SongPlan edges;
    edges.format = swaygen::SongFormat::g36;
    edges.g36_track_count = 3;
    edges.tracks = {
        songs::TrackPlan{0, join({note(60, 1, 0, 0), note(61, 0, 65535, 127), note(62, 65530, 65500, 200),
                                  note(63, 65534, 65535, 64), note(64, 255, 256, 64), note(65, 256, 254, 64),
                                  songs::g36::event(0xEB, 480, 7, 90), songs::g36::same_measure(),
                                  note(66, 480, 600, 64), songs::g36::event(0xF5, 777, 1, 2),
                                  note(67, 65535, 65535, 255), songs::g36::measure_end(), songs::g36::track_end(),
                                  note(68, 48, 40, 90)}),
                         std::nullopt, "edges"},
        songs::TrackPlan{1, join({note(48, 0, 900, 80), note(52, 960, 900, 80)}), std::nullopt, "no end"},
        songs::TrackPlan{2, join({note(60, 480, 400, 100), Bytes{61, 100, 0xE0, 0x01, 0x90}}),
                         std::nullopt, "partial"}};
    all.emplace_back("g36_edges", songs::make_song(edges));

    songs::SongPlan empty_track = edges;
    empty_track.tracks = {songs::TrackPlan{0, Bytes{}, std::nullopt, "empty"},
                          songs::TrackPlan{0, join({note(60, 480, 400, 100), songs::g36::track_end()}),
                                           std::nullopt, ""}};
    empty_track.g36_track_count = 2;
    all.emplace_back("g36_empty_track", songs::make_song(empty_track));

    songs::SongPlan too_large = demo;
    too_large.tracks[1].size_field = 45;
    all.emplace_back("g36_too_large", songs::make_song(too_large));

    songs::SongPlan missing = demo;
    missing.g36_track_count = 0x0101;
    missing.tracks.resize(38);
    all.emplace_back("g36_missing_tracks", songs::make_song(missing));

    Bytes short_rest = songs::make_song(demo);
    short_rest.resize(swaygen::G36_FILE_HEADER_SIZE - 1);
    all.emplace_back("g36_short_header", short_rest);

    Bytes near_miss = songs::make_song(demo);
    near_miss[swaygen::G36_MAGIC_SIZE - 1] = '1';
    all.emplace_back("g36_near_miss", near_miss);
    return all;
}

// Consoles for the seeds: pipes, a UTF-8 terminal, output piped from a UTF-8
// terminal ("> log.txt"), and each set forced.
std::vector<std::uint8_t> consoles() {
    using namespace swaygen::fuzz;
    return {console_byte(0, 0), console_byte(OUTPUT_TERMINAL | ERROR_TERMINAL | TERMINAL_TAKES_UTF8, 0),
            console_byte(ERROR_TERMINAL | TERMINAL_TAKES_UTF8, 0), console_byte(0, 2),
            console_byte(OUTPUT_TERMINAL | TERMINAL_TAKES_UTF8, 6)};
}

void write_file_pass(Seeds& seeds) {
    const std::vector<PassSettings> settings = pass_settings();
    const std::vector<std::uint8_t> console = consoles();
    std::vector<std::pair<std::string, Bytes>> all = pass_songs();
    for (auto& song : g36_pass_songs()) {
        all.push_back(std::move(song));
    }
    for (const auto& [name, song] : all) {
        for (std::size_t k = 0; k < settings.size(); ++k) {
            const auto prefix = swaygen::fuzz::encode_settings(settings[k]);
            Bytes bytes(prefix.begin(), prefix.end());
            bytes.push_back(console[k % console.size()]);
            bytes.insert(bytes.end(), song.begin(), song.end());
            seeds.write(name + "_" + std::to_string(k), bytes);
        }
    }
}

std::string arguments(const std::vector<std::string>& args) {
    std::string text;
    for (std::size_t i = 0; i < args.size(); ++i) {
        text += (i == 0 ? "" : std::string(1, '\0')) + args[i];
    }
    return text;
}

// Values of SWAYGEN_SEED and SWAYGEN_CHARSET for the seeds: accepted and
// refused ones.
const std::vector<std::pair<std::string, std::string>> VARIABLES = {
    {"1234", ""}, {"", "utf-8"}, {"00065535", "SJIS"}, {"65536", ""}, {"", "latin1"}, {"x", "UTF8"},
};

void write_command_line(Seeds& seeds) {
    const std::vector<std::vector<std::string>> lists = {
        {"/V10", "/S5", "ALL", "song.rcp", "out.rcp"},
        {"-v5", "/N", "/t0,48", "/M2,3", "/p3", "/s-4", "1,2,3", "song", "o"},
        {"/T96,0,48", "/m,9", "/P0", "all", "b.rcp", "copy"},
        {"1", "song.rcp"},
        {"/x5", "1", "song.rcp", "out"},
        {"1", "song.rcp", "/V5"},
        {"ALL", "song", "song.rcp"},
        {"1", "missing", "out"},
        {"1", "x", "out"},
        {"2,7,10", "b.rcp", "song.rcp"},
        {"/V", "-", "1", "song.rcp", "out"},
    };
    // Every list with both variables unset; the first one with each pair.
    int k = 0;
    for (const auto& args : lists) {
        seeds.write("args_" + std::to_string(k++), std::string(2, '\0') + arguments(args));
    }
    for (const auto& [seed, charset] : VARIABLES) {
        seeds.write("args_" + std::to_string(k++), seed + '\0' + charset + '\0' + arguments(lists[0]));
    }
}

void write_dialogue(Seeds& seeds) {
    const std::vector<std::string> inputs = {
        "song.rcp\nout.rcp\nALL\n1\n10\n5\n2\n2\n0,48\n2\n3\n1\n",
        "song\r\nout\r\n1,2\r\n0\r\n-5\r\n0\r\n0\r\n1\r\n96,0\r\n0\r\n0\r\n0\r\n",
        "b.rcp\nnew\n2\n0\n3\n3\n1\n3\n1\n0\n0\n",
        "",
        "song\nsong.rcp\n",
        "missing\nout\n1\n",
    };
    const std::vector<std::uint8_t> console = consoles();
    int k = 0;
    for (const std::string& input : inputs) {
        for (const std::uint8_t byte : console) {
            seeds.write("stdin_" + std::to_string(k++), std::string(1, static_cast<char>(byte)) + input);
        }
    }
}

// The diff seeds: a flags byte (bit 0 the picture, bits 1..3 the number of
// 4-byte changes: a 24-bit offset and an XOR value), the changes, the song.
void write_diff(Seeds& seeds) {
    using namespace swaygen;
    const Bytes rcp = songs::make_song(songs::demo_song());
    const Bytes g36 = songs::make_song(songs::g36_demo_song());
    // Track 1's first note: its velocity (offset 1414 + 44 + 8 + 3) and code.
    const std::size_t velocity = FILE_HEADER_SIZE + TRACK_HEADER_SIZE + 2 * EVENT_SIZE + EVENT_VELOCITY;
    const auto change = [](std::size_t offset, std::uint8_t value) {
        return Bytes{static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(offset >> 8),
                     static_cast<std::uint8_t>(offset >> 16), value};
    };
    const std::vector<Bytes> inputs = {
        songs::join({{0x00}, rcp}),
        songs::join({{0x03}, change(velocity, 5), rcp}),
        songs::join({{0x05}, change(velocity, 5), change(velocity - 3, 1), rcp}),
        songs::join({{0x03}, change(G36_FILE_HEADER_SIZE + G36_TRACK_HEADER_SIZE + 2 * G36_EVENT_SIZE + 3, 9), g36}),
        songs::join({{0x02}, change(486, 1), rcp}),
        // A command's bytes after its code, which swaygen never changes: the
        // program change of track 1 and the MEASURE_END after its notes.
        songs::join({{0x02}, change(velocity - 9, 3), rcp}),
        songs::join({{0x03}, change(velocity + 5 * EVENT_SIZE - 2, 1), rcp}),
    };
    int k = 0;
    for (const Bytes& input : inputs) {
        seeds.write("pair_" + std::to_string(k++), input);
    }
}

// The MIDI seeds: a byte for the endless loops' plays, then a song: the
// example songs, and songs with loops, stored measures and commands with F7
// events in both layouts.
void write_midi(Seeds& seeds) {
    using namespace swaygen;
    using songs::event;
    using songs::note;
    songs::SongPlan loops;
    loops.track_count_byte = 2;
    loops.tracks = {
        songs::TrackPlan{0, songs::join({event(0xF9, 0, 0, 0), note(60, 10, 5, 100), event(0xF9, 0, 0, 0),
                                         note(62, 10, 5, 100), event(0xF8, 0, 0, 0), event(0xF8, 3, 0, 0),
                                         songs::measure_end(), event(0xFC, 0, 44, 0), songs::track_end()}),
                         std::nullopt, "loops"},
        songs::TrackPlan{0x11, songs::join({event(0x98, 2, 1, 2), event(0xF7, 0, 0x41, 0x80), event(0xF7, 0, 0xF7, 0),
                                            event(0xF6, 0, 'a', 'b'), event(0xE7, 4, 0x80, 0), event(0x90, 1, 2, 3),
                                            event(0xE6, 0, 3, 0), note(40, 10, 20, 90), songs::track_end()}),
                         std::nullopt, "commands"}};
    loops.user_sysex = {{0x41, 0x10, 0x83, 0x80, 0x81, 0x82, 0x84, 0xF7}};
    const std::vector<Bytes> songs_made = {
        songs::make_song(songs::demo_song()), songs::make_song(songs::g36_demo_song()), songs::make_song(loops),
        songs::make_song(songs::as_g36(loops))};
    int k = 0;
    for (const Bytes& song : songs_made) {
        seeds.write("song_" + std::to_string(k++), songs::join({{1}, song}));
    }
}

// The midi_run seeds: a flags byte (bits 0..3 the loop count less 1, bit 4
// standard output, bit 5 UTF-8 texts), then the song: the example songs, one
// with loops nested and endless, and one with a stored measure.
void write_midi_run(Seeds& seeds) {
    using namespace swaygen;
    songs::SongPlan looping = songs::demo_song();
    looping.tracks.at(1).events = songs::join({songs::event(0xF9, 0, 0, 0), songs::note(60, 24, 20, 100),
                                               songs::event(0xF9, 0, 0, 0), songs::note(64, 24, 20, 90),
                                               songs::event(0xF8, 3, 0, 0), songs::measure_end(),
                                               songs::event(0xF8, 0, 0, 0), songs::track_end()});
    songs::SongPlan stored = songs::demo_song();
    // A stored measure (FC) pointing at the track's first event: offset 44.
    stored.tracks.at(2).events = songs::join({songs::note(36, 48, 40, 100), songs::measure_end(),
                                              songs::event(0xFC, 0, 44, 0), songs::track_end()});
    const std::vector<std::pair<std::uint8_t, Bytes>> inputs = {
        {0x01, songs::make_song(songs::demo_song())},
        {0x30, songs::make_song(songs::g36_demo_song())},
        {0x0F, songs::make_song(looping)},
        {0x10, songs::make_song(songs::as_g36(looping, 10))},
        {0x21, songs::make_song(stored)},
    };
    int k = 0;
    for (const auto& [flags, song] : inputs) {
        seeds.write("run_" + std::to_string(k++), songs::join({{flags}, song}));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    const auto folder = [&](const char* name) {
        std::filesystem::create_directories(root / name);
        return Seeds{root / name};
    };
    Seeds file_pass = folder("file_pass");
    write_file_pass(file_pass);
    Seeds command_line = folder("command_line");
    write_command_line(command_line);
    Seeds dialogue = folder("dialogue");
    write_dialogue(dialogue);
    Seeds diff = folder("diff");
    write_diff(diff);
    Seeds midi = folder("midi");
    write_midi(midi);
    Seeds midi_run = folder("midi_run");
    write_midi_run(midi_run);
    std::printf("seeds: %d file_pass, %d command_line, %d dialogue, %d diff, %d midi, %d midi_run\n",
                file_pass.written, command_line.written, dialogue.written, diff.written, midi.written,
                midi_run.written);
    return 0;
}
