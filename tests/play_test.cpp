// The song as played: small songs built in code, in both layouts, turned into
// MIDI files by write_midi and read back by the test support's own reader,
// message by message.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "midi_run.h"
#include "play/performance.h"
#include "smf_reader.h"
#include "song_builder.h"

namespace swaygen {
namespace {

using songs::Bytes;
using songs::SongPlan;
using songs::TrackPlan;

constexpr std::uint8_t META = 0xFF;
constexpr std::uint8_t META_NAME = 0x03;
constexpr std::uint8_t META_PORT = 0x21;
constexpr std::uint8_t META_END = 0x2F;
constexpr std::uint8_t META_TEMPO = 0x51;

std::string describe(const std::vector<smf::Message>& messages) {
    std::ostringstream text;
    for (const smf::Message& m : messages) {
        text << m.time << ":";
        for (const std::uint8_t b : m.bytes) {
            text << ' ' << std::hex << static_cast<unsigned>(b) << std::dec;
        }
        text << '\n';
    }
    return text.str();
}

struct Played {
    testing::MidiRun run;
    smf::Song smf;
};

Played play(const SongPlan& plan, const play::MidiOptions& options = {}) {
    Played played;
    played.run = testing::midi_of(songs::make_song(plan), options);
    EXPECT_EQ(played.run.failure, FileFailure::none);
    played.smf = smf::read_smf(played.run.midi);
    return played;
}

// A track chunk's messages but its name, ports and end.
std::vector<smf::Message> messages_of(const smf::Song& song, std::size_t chunk) {
    std::vector<smf::Message> kept;
    for (const smf::Message& m : song.tracks.at(chunk)) {
        const bool meta = m.bytes.size() >= 2 && m.bytes[0] == META;
        if (meta && (m.bytes[1] == META_NAME || m.bytes[1] == META_PORT || m.bytes[1] == META_END)) {
            continue;
        }
        kept.push_back(m);
    }
    return kept;
}

std::vector<smf::Message> metas_of(const smf::Song& song, std::size_t chunk, std::uint8_t type) {
    std::vector<smf::Message> kept;
    for (const smf::Message& m : song.tracks.at(chunk)) {
        if (m.bytes.size() >= 2 && m.bytes[0] == META && m.bytes[1] == type) {
            kept.push_back(m);
        }
    }
    return kept;
}

SongPlan one_track(Bytes events, std::uint8_t channel = 0) {
    SongPlan song;
    song.track_count_byte = 1;
    song.tracks = {TrackPlan{channel, std::move(events), std::nullopt, "one"}};
    return song;
}

TEST(Play, TheExampleSongPlaysItsNotesTempoAndNames) {
    const SongPlan demo = songs::demo_song();
    const Played played = play(demo);
    EXPECT_EQ(played.smf.format, 1u);
    EXPECT_EQ(played.smf.division, 48u);
    ASSERT_EQ(played.smf.tracks.size(), 19u);
    // The conductor: the title, then 120 quarter notes per minute.
    const auto names = metas_of(played.smf, 0, META_NAME);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(std::string(names[0].bytes.begin() + 2, names[0].bytes.end()), "Driftwell demo");
    const auto tempo = metas_of(played.smf, 0, META_TEMPO);
    ASSERT_EQ(tempo.size(), 1u);
    EXPECT_EQ(tempo[0].bytes, (Bytes{META, META_TEMPO, 0x07, 0xA1, 0x20}));
    for (std::size_t t = 0; t < demo.tracks.size(); ++t) {
        const auto track_names = metas_of(played.smf, t + 1, META_NAME);
        ASSERT_EQ(track_names.size(), 1u);
        EXPECT_EQ(std::string(track_names[0].bytes.begin() + 2, track_names[0].bytes.end()), demo.tracks[t].comment);
    }
    // Melody: every note at its tick, for its gate, on channel 1.
    std::vector<smf::Note> melody;
    for (const smf::Note& n : played.smf.notes) {
        if (n.track == 1) {
            melody.push_back(n);
        }
    }
    ASSERT_EQ(melody.size(), 11u);
    EXPECT_EQ(melody[0].key, 60u);
    EXPECT_EQ(melody[0].start, 0);
    EXPECT_EQ(melody[0].end, 40);
    EXPECT_EQ(melody[4].key, 67u);
    EXPECT_EQ(melody[4].start, 144);
    EXPECT_EQ(melody[4].end, 204);
    EXPECT_EQ(played.run.summary.notes, 11u + 12u + 13u + 28u);
    EXPECT_EQ(played.run.summary.tracks_with_notes, 4u);
    EXPECT_EQ(played.run.summary.title, "Driftwell demo");
    // 192 × 3 ticks at 48 a quarter and 120 a minute: 6 s.
    EXPECT_EQ(played.run.summary.length_microseconds, 6'000'000u);
    EXPECT_EQ(played.smf.unterminated_notes, 0u);
    EXPECT_EQ(played.smf.stray_note_offs, 0u);
}

TEST(Play, TheG36ExampleSongPlaysTheSameNotes) {
    SongPlan rcp = songs::demo_song();
    SongPlan g36 = songs::as_g36(rcp);
    const Played a = play(rcp);
    const Played b = play(g36);
    ASSERT_EQ(a.smf.notes.size(), b.smf.notes.size());
    for (std::size_t i = 0; i < a.smf.notes.size(); ++i) {
        EXPECT_EQ(a.smf.notes[i].key, b.smf.notes[i].key);
        EXPECT_EQ(a.smf.notes[i].start, b.smf.notes[i].start);
        EXPECT_EQ(a.smf.notes[i].end, b.smf.notes[i].end);
        EXPECT_EQ(a.smf.notes[i].channel, b.smf.notes[i].channel);
        EXPECT_EQ(a.smf.notes[i].velocity, b.smf.notes[i].velocity);
    }
    EXPECT_EQ(a.run.midi, b.run.midi);
}

TEST(Play, ATrackWithoutDeviceStaysAnEmptyNamedTrack) {
    SongPlan song = one_track(songs::join({songs::note(60, 48, 40, 100), songs::track_end()}), 0xFF);
    const Played played = play(song);
    EXPECT_TRUE(messages_of(played.smf, 1).empty()) << describe(played.smf.tracks[1]);
    EXPECT_EQ(metas_of(played.smf, 1, META_NAME).size(), 1u);
}

}  // namespace
}  // namespace swaygen
