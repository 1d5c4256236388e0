// The song as played: small songs built in code, in both layouts, turned into
// MIDI files by write_midi and read back by the test support's own reader,
// message by message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "midi_run.h"
#include "play/performance.h"
#include "smf_reader.h"
#include "song_builder.h"
#include "test_support.h"
#include "tone_patch.h"

namespace swaygen {
namespace {

using songs::Bytes;
using songs::SongPlan;
using songs::TrackPlan;

// The reader gives a meta message as FF, its type and its data, without the length byte between
// them. Byte 0 therefore tells a meta message, byte 1 its type, and text or numbers begin at index
// 2.
constexpr std::uint8_t META = 0xFF;
constexpr std::uint8_t META_NAME = 0x03;
constexpr std::uint8_t META_PORT = 0x21;
constexpr std::uint8_t META_END = 0x2F;
// The three data bytes are microseconds per quarter note, high byte first: 07 A1 20 is 500000,
// which is 120 quarters a minute.
constexpr std::uint8_t META_TEMPO = 0x51;

// One line per message, the tick in decimal and the bytes in hex, for the failure text of
// comparisons made with same().
std::string describe(const std::vector<smf::Message>& messages) {
    std::ostringstream text;
    for (const smf::Message& m : messages) {
        text << m.time << ":";
        for (const std::uint8_t b : m.bytes) {
            // The cast is needed because a stream prints a std::uint8_t as a character. std::hex
            // stays set on the stream, so std::dec is put back, or the next message's tick would
            // come out in hex.
            text << ' ' << std::hex << static_cast<unsigned>(b) << std::dec;
        }
        text << '\n';
    }
    return text.str();
}

// One song played: run keeps the file's raw bytes and the summary, smf is the same file after
// parsing. A test can thus check what is said of a song beside what was written for it.
struct Played {
    testing::MidiRun run;
    smf::Song smf;
};

// Goes the whole way from plan to parsed MIDI: song bytes, write, read back. The check is an
// EXPECT because gtest's ASSERT macros return without a value and do not compile in a function
// that returns one. After a failed run the parsing still goes on, with whatever bytes there are.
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
    // Chunk 0 is the conductor, so the song's first track is chunk 1. at() throws for a chunk that
    // is not there, which gtest reports as a failed test.
    for (const smf::Message& m : song.tracks.at(chunk)) {
        // The size is tested first: a channel message of one data byte has two bytes, but nothing
        // here promises that a message has a second byte to look at.
        const bool meta = m.bytes.size() >= 2 && m.bytes[0] == META;
        if (meta && (m.bytes[1] == META_NAME || m.bytes[1] == META_PORT || m.bytes[1] == META_END)) {
            continue;
        }
        kept.push_back(m);
    }
    return kept;
}

// The counterpart of messages_of: it picks out a single meta type, the names, ports and ends that
// messages_of drops included. The order is the chunk's, so an index into the result follows time.
std::vector<smf::Message> metas_of(const smf::Song& song, std::size_t chunk, std::uint8_t type) {
    std::vector<smf::Message> kept;
    for (const smf::Message& m : song.tracks.at(chunk)) {
        if (m.bytes.size() >= 2 && m.bytes[0] == META && m.bytes[1] == type) {
            kept.push_back(m);
        }
    }
    return kept;
}

// The smallest song that can be played: its count byte agrees with the one track it holds, and the
// other header fields keep SongPlan's defaults. The events are taken as they are, so the caller
// ends them with a track end, or leaves it out on purpose.
SongPlan one_track(Bytes events, std::uint8_t channel = 0) {
    SongPlan song;
    song.track_count_byte = 1;
    song.tracks = {TrackPlan{channel, std::move(events), std::nullopt, "one"}};
    return song;
}

// Expected messages, as the reader gives them.
smf::Message on(long t, unsigned channel, unsigned key, unsigned velocity) {
    return {t, {static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(velocity)}};
}
// A note's end: a note-on of velocity 0.
smf::Message off(long t, unsigned channel, unsigned key) {
    return {t, {static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(key), 0}};
}

bool is_note_off(const smf::Message& m) {
    const unsigned kind = m.bytes[0] & 0xF0u;
    return kind == 0x80 || (kind == 0x90 && m.bytes.size() == 3 && m.bytes[2] == 0);
}
smf::Message channel_message(long t, Bytes bytes) {
    return {t, std::move(bytes)};
}
// A SysEx as F0 and the bytes after its length.
smf::Message sysex(long t, Bytes bytes) {
    bytes.insert(bytes.begin(), 0xF0);
    return {t, std::move(bytes)};
}
smf::Message meta(long t, std::uint8_t type, const std::string& text) {
    Bytes bytes{META, type};
    bytes.insert(bytes.end(), text.begin(), text.end());
    return {t, bytes};
}
// A note: its on and its off.
std::vector<smf::Message> note_at(long t, long end, unsigned channel, unsigned key, unsigned velocity) {
    return {on(t, channel, key, velocity), off(end, channel, key)};
}

// Strict equality in sequence: the same messages in another order are not the same. Expected lists
// therefore go through in_order first, or are written out in file order.
bool same(const std::vector<smf::Message>& a, const std::vector<smf::Message>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].time != b[i].time || a[i].bytes != b[i].bytes) {
            return false;
        }
    }
    return true;
}

// Messages in the order a track chunk holds them: by tick, note-offs first
// at a tick, then as listed.
std::vector<smf::Message> in_order(std::vector<std::vector<smf::Message>> groups) {
    std::vector<smf::Message> all;
    for (const auto& group : groups) {
        all.insert(all.end(), group.begin(), group.end());
    }
    std::stable_sort(all.begin(), all.end(), [](const smf::Message& a, const smf::Message& b) {
        const bool a_off = is_note_off(a);
        const bool b_off = is_note_off(b);
        return a.time != b.time ? a.time < b.time : a_off && !b_off;
    });
    return all;
}

using songs::event;
using songs::join;
using songs::measure_end;
using songs::note;
using songs::track_end;

// One row of the table. Rows are filled by position, and those that need only the first three
// fields leave the rest to their defaults, so a field put in the middle would shift the values of
// every longer row. The fields from channel on are copied into the song by rule_song.
struct RuleCase {
    const char* rule;
    Bytes events;  // RCP events; the G36 form is made from them
    std::vector<std::vector<smf::Message>> expected;  // the first track's messages
    // The stored channel byte: the low four bits are the MIDI channel and 10 hex marks port B, so
    // 11 hex plays on channel 1 of port B. FF means no device, and the track then sends nothing.
    std::uint8_t channel = 0;
    // The key is read as a signed number of seven bits: 0C is 12 up, 74 is 116 - 128 = 12 down, 40
    // is 64 down. With a PlayBIAS of 2, key 0C turns note 60 into 74.
    std::uint8_t key = 0;
    // A signed byte: 7 moves events seven ticks later, FB is 5 earlier. In the case with FB, the
    // note at tick 2 would fall at -3 and is put at 0, where it still gets its full gate of 5,
    // while the note at tick 12 starts at 7.
    std::uint8_t tick_offset = 0;
    std::uint8_t mute = 0;
    // Signed as well, and added to the track's key before the pitch is limited: F0 is -16, so note
    // 3 with key 40 would be 3 - 64 - 16 = -77 and sounds as 0.
    std::uint8_t play_bias = 0;
    // Templates that the codes 90, 91 and 92 send in that order. In the first, the bytes after 83
    // are 40 00 55 66 04, on channel 14 hex. Their sum is 255, which leaves 127 modulo 128, so the
    // checksum at 84 is 1. Bytes behind the F7 are not sent.
    std::vector<Bytes> user_sysex = {};
    // The rule by which TiMidity++ plays the song otherwise, if any.
    const char* peer_differs = nullptr;
};

// Each rule of playing a track, on one track of an RCP song.
std::vector<RuleCase> rule_cases() {
    return {
        {"a note sounds for its gate from its tick; the step waits",
         join({note(60, 10, 5, 100), note(62, 20, 30, 90), track_end()}),
         {note_at(0, 5, 0, 60, 100), note_at(10, 40, 0, 62, 90)}},
        {"gate 0: no note, its step still waits",
         join({note(60, 10, 0, 100), note(62, 10, 5, 90), track_end()}),
         {note_at(10, 15, 0, 62, 90)}},
        {"velocity 0: not sent",
         join({note(60, 10, 5, 0), note(62, 10, 5, 90), track_end()}),
         {note_at(10, 15, 0, 62, 90)}, 0, 0, 0, 0, 0, {},
         "a note of velocity 0 is not sent (TiMidity++ sends a note-on of velocity 0, and its rendering starts there, "
         "not at the first sounding note)"},
        {"the same pitch still sounding is lengthened, not struck again",
         join({note(60, 10, 30, 100), note(60, 50, 40, 80), note(60, 0, 5, 70), track_end()}),
         {note_at(0, 50, 0, 60, 100), note_at(60, 65, 0, 60, 70)}},
        {"a sounding note of the same pitch ends where the new one ends, an earlier end too",
         join({note(60, 10, 50, 100), note(60, 10, 5, 80), track_end()}),
         {note_at(0, 15, 0, 60, 100)}},
        {"a sounding note ends where its pitch struck again ends, with other notes played between",
         join({note(60, 10, 50, 100), note(64, 10, 5, 90), note(60, 20, 15, 80), note(60, 10, 40, 70),
               note(67, 10, 5, 60), note(60, 0, 50, 50), track_end()}),
         {note_at(0, 35, 0, 60, 100), note_at(10, 15, 0, 64, 90), note_at(40, 110, 0, 60, 70),
          note_at(50, 55, 0, 67, 60)}},
        {"notes still sounding at the track's end end after their gate",
         join({note(60, 10, 200, 100), track_end()}),
         {note_at(0, 200, 0, 60, 100)}},
        {"the track's key and PlayBIAS transpose", join({note(60, 10, 5, 100), track_end()}),
         {note_at(0, 5, 0, 74, 100)}, 0, 0x0C, 0, 0, 2},
        {"a key of 74 is down an octave", join({note(60, 10, 5, 100), track_end()}),
         {note_at(0, 5, 0, 48, 100)}, 0, 0x74},
        {"a rhythm track is not transposed", join({note(36, 10, 5, 100), track_end()}),
         {note_at(0, 5, 9, 36, 100)}, 9, 0x8C, 0, 0, 2, {},
         "a rhythm track: neither its key nor PlayBIAS applies (TiMidity++ applies both)"},
        {"a pitch transposed past 127 sounds octaves lower until it fits", join({note(120, 10, 5, 100), note(110, 10, 5, 100),
                                                                               note(104, 10, 5, 100), track_end()}),
         {note_at(0, 5, 0, 120, 100), note_at(10, 15, 0, 122, 100), note_at(20, 25, 0, 116, 100)}, 0, 0x0C, 0, 0, 0x0C, {},
         "the pitch is folded by octaves into 0-127 (TiMidity++ wraps it around)"},
        {"a pitch transposed below 0 sounds octaves higher until it fits",
         join({note(3, 10, 5, 100), note(4, 10, 5, 100), track_end()}),
         {note_at(0, 5, 0, 7, 100), note_at(10, 15, 0, 8, 100)}, 0, 0x40, 0, 0, 0xF0, {},
         "the pitch is folded by octaves into 0-127 (TiMidity++ wraps it around)"},
        {"a tick offset moves every event later", join({note(60, 10, 5, 100), track_end()}),
         {note_at(7, 12, 0, 60, 100)}, 0, 0, 7},
        {"a negative offset plays what falls before 0 at 0",
         join({songs::control_change(2, 7, 100), note(60, 10, 5, 100), note(62, 10, 5, 100), track_end()}),
         {{channel_message(0, {0xB0, 7, 100})}, note_at(0, 5, 0, 60, 100), note_at(7, 12, 0, 62, 100)}, 0, 0, 0xFB, 0, 0,
         {},
         "a note sounds for its gate from its start, also one moved to tick 0 (TiMidity++ keeps its moved end)"},
        {"a muted track plays nothing", join({note(60, 10, 5, 100), track_end()}), {}, 0, 0, 0, 1},
        {"a track without device plays nothing", join({note(60, 10, 5, 100), track_end()}), {}, 0xFF},
        {"port B: the channel's low four bits", join({note(60, 10, 5, 100), track_end()}),
         {note_at(0, 5, 1, 60, 100)}, 0x11},
        {"a channel change sends later events there; 0 is no device; past port B is none either",
         join({event(0xE6, 0, 3, 0), note(60, 10, 5, 100), event(0xE6, 0, 0, 0), note(61, 10, 5, 100),
               event(0xE6, 0, 0x12, 0), note(62, 10, 5, 100), event(0xE6, 0, 0x21, 0), note(63, 10, 5, 100),
               event(0xE6, 0, 0x40, 0), note(64, 10, 5, 100), track_end()}),
         {note_at(0, 5, 2, 60, 100), note_at(20, 25, 1, 62, 100)}, 0, 0, 0, 0, 0, {},
         "a channel change to 0 is no device, past port B none either (TiMidity++ takes the value minus 1 modulo 32)"},
        {"no code from F0 up waits its step (a stray F7 and the unassigned codes too); other codes wait theirs and send "
         "nothing",
         join({event(0xF5, 3, 0, 0), event(0xF9, 7, 0, 0), event(0xF8, 1, 0, 0), event(0xFD, 9, 0, 0),
               event(0xE5, 3, 0, 0), event(0xF0, 4, 0, 0), event(0xF1, 5, 0, 0), event(0xF2, 6, 0, 0),
               event(0xF3, 7, 0, 0), event(0xF4, 8, 0, 0), event(0xF7, 9, 1, 1), event(0xFA, 10, 0, 0),
               event(0xFB, 11, 0, 0), event(0xFF, 12, 0, 0), event(0xC4, 2, 1, 1), event(0xE0, 1, 0, 0),
               note(60, 10, 5, 100), track_end()}),
         {note_at(6, 11, 0, 60, 100)}},
        {"channel messages of EA EB EC ED EE on the track's channel",
         join({event(0xEA, 1, 50, 0), event(0xEB, 1, 7, 100), event(0xEC, 1, 5, 0), event(0xED, 1, 60, 30),
               event(0xEE, 1, 0x10, 0x40), track_end()}),
         {{channel_message(0, {0xD3, 50}), channel_message(1, {0xB3, 7, 100}), channel_message(2, {0xC3, 5}),
           channel_message(3, {0xA3, 60, 30}), channel_message(4, {0xE3, 0x10, 0x40})}}, 3},
        {"a program change of 80 and above is not sent",
         join({event(0xEC, 1, 0x80, 0), event(0xEC, 1, 0xBF, 0), event(0xEC, 1, 0x7F, 0), track_end()}),
         {{channel_message(2, {0xC0, 0x7F})}}},
        {"XG and GS instruments: the bank, then the program",
         join({event(0xE1, 2, 10, 3), event(0xE2, 2, 11, 4), track_end()}),
         {{channel_message(0, {0xB0, 32, 3}), channel_message(0, {0xC0, 10}), channel_message(2, {0xB0, 0, 4}),
           channel_message(2, {0xC0, 11})}}},
        {"Roland: device and model, base address, then a parameter with its checksum",
         join({event(0xDF, 0, 0x10, 0x42), event(0xDD, 0, 0x40, 0x00), event(0xDE, 1, 0x7F, 0x00),
               event(0xDD, 0, 0x40, 0x01), event(0xDE, 1, 0x30, 0x02), event(0xDE, 1, 0x3F, 0x00), track_end()}),
         {{sysex(0, {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}),
           sysex(1, {0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, 0x02, 0x0D, 0xF7}),
           sysex(2, {0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x3F, 0x00, 0x00, 0xF7})}}},
        {"MKS-7 on the track's channel", join({event(0xDC, 1, 0x11, 0x22), track_end()}),
         {{sysex(0, {0x41, 0x32, 0x05, 0x11, 0x22, 0xF7})}}, 5},
        {"Yamaha parameter messages C0..CF on the track's channel",
         join({event(0xC0, 1, 1, 2), event(0xC1, 1, 1, 2), event(0xC2, 1, 1, 2), event(0xC3, 1, 1, 2),
               event(0xC5, 1, 1, 2), event(0xC6, 1, 1, 2), event(0xC7, 1, 1, 2), event(0xC8, 1, 1, 2),
               event(0xC9, 1, 1, 2), event(0xCA, 1, 1, 2), event(0xCB, 1, 1, 2), event(0xCC, 1, 1, 2),
               event(0xCD, 1, 1, 2), event(0xCE, 1, 1, 2), event(0xCF, 1, 1, 2), track_end()}),
         {{sysex(0, {0x43, 0x13, 0x08, 1, 2, 0xF7}), sysex(1, {0x43, 0x13, 0x00, 1, 2, 0xF7}),
           sysex(2, {0x43, 0x13, 0x04, 1, 2, 0xF7}), sysex(3, {0x43, 0x13, 0x11, 1, 2, 0xF7}),
           sysex(4, {0x43, 0x13, 0x15, 1, 2, 0xF7}), sysex(5, {0x43, 0x75, 0x03, 0x10, 1, 2, 0xF7}),
           sysex(6, {0x43, 0x13, 0x12, 1, 2, 0xF7}), sysex(7, {0x43, 0x13, 0x13, 1, 2, 0xF7}),
           sysex(8, {0x43, 0x13, 0x10, 1, 2, 0xF7}), sysex(9, {0x43, 0x13, 0x10, 0x7B, 1, 2, 0xF7}),
           sysex(10, {0x43, 0x13, 0x10, 0x7C, 1, 2, 0xF7}), sysex(11, {0x43, 0x13, 0x1B, 1, 2, 0xF7}),
           sysex(12, {0x43, 0x13, 0x18, 1, 2, 0xF7}), sysex(13, {0x43, 0x13, 0x19, 1, 2, 0xF7}),
           sysex(14, {0x43, 0x13, 0x1A, 1, 2, 0xF7})}}, 3},
        {"Yamaha: device and model, base address, a parameter; XG's address",
         join({event(0xD1, 0, 0x10, 0x4C), event(0xD0, 0, 0x08, 0x01), event(0xD2, 1, 0x07, 0x40),
               event(0xD3, 1, 0x08, 0x41), track_end()}),
         {{sysex(0, {0x43, 0x10, 0x4C, 0x08, 0x01, 0x07, 0x40, 0xF7}),
           sysex(1, {0x43, 0x10, 0x4C, 0x08, 0x01, 0x08, 0x41, 0xF7})}}},
        {"user SysEx: 80 p1, 81 p2, 82 the channel, 83..84 the Roland checksum, then F7",
         join({event(0x90, 1, 0x55, 0x66), event(0x91, 1, 0x01, 0x02), event(0x92, 1, 0, 0), track_end()}),
         {{sysex(0, {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x55, 0x66, 0x04, 0x01, 0xF7}),
           sysex(1, {0x41, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF7}),
           sysex(2, {0x41, 0x40, 0x01, 0x3F, 0x00, 0x00, 0xF7})}},
         0x14, 0, 0, 0, 0,
         {{0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x00, 0x80, 0x81, 0x82, 0x84, 0xF7, 0x11},
          {0x41, 0x90, 0x80, 0xFF},
          {0x41, 0x83, 0x40, 0x01, 0x3F, 0x00, 0x84, 0xF7}}},  // a sum of 128: checksum 0
        {"a loop plays its count", join({event(0xF9, 0, 0, 0), note(60, 10, 5, 100), event(0xF8, 3, 0, 0), track_end()}),
         {note_at(0, 5, 0, 60, 100), note_at(10, 15, 0, 60, 100), note_at(20, 25, 0, 60, 100)}},
        {"loops nested: the inner one plays its count in each play of the outer",
         join({event(0xF9, 0, 0, 0), note(60, 10, 5, 100), event(0xF9, 0, 0, 0), note(62, 10, 5, 100),
               event(0xF8, 2, 0, 0), event(0xF8, 2, 0, 0), track_end()}),
         {note_at(0, 5, 0, 60, 100), note_at(10, 15, 0, 62, 100), note_at(20, 25, 0, 62, 100),
          note_at(30, 35, 0, 60, 100), note_at(40, 45, 0, 62, 100), note_at(50, 55, 0, 62, 100)}},
        {"a loop end with no open loop is ignored",
         join({note(60, 10, 5, 100), event(0xF8, 3, 0, 0), note(62, 10, 5, 100), track_end()}),
         {note_at(0, 5, 0, 60, 100), note_at(10, 15, 0, 62, 100)}},
        {"an endless loop plays twice, its start marked with control change 111 and loopStart, its end loopEnd",
         join({note(59, 10, 5, 100), event(0xF9, 0, 0, 0), note(60, 10, 5, 100), event(0xF8, 0, 0, 0),
               note(62, 10, 5, 100), track_end()}),
         {note_at(0, 5, 0, 59, 100), {channel_message(10, {0xB0, 111, 0}), meta(10, 0x06, "loopStart")},
          note_at(10, 15, 0, 60, 100), {meta(20, 0x06, "loopEnd")}, note_at(20, 25, 0, 60, 100),
          note_at(30, 35, 0, 62, 100)}},
        {"a loop count of 127 or more is endless too",
         join({event(0xF9, 0, 0, 0), note(60, 10, 5, 100), event(0xF8, 127, 0, 0), track_end()}),
         {{channel_message(0, {0xB0, 111, 0}), meta(0, 0x06, "loopStart")}, note_at(0, 5, 0, 60, 100),
          {meta(10, 0x06, "loopEnd")}, note_at(10, 15, 0, 60, 100)}, 0, 0, 0, 0, 0, {},
         "a loop count of 127 or more is endless (TiMidity++ plays it that many times)"},
        {"no track end: the events end the track", join({note(60, 10, 5, 100)}), {note_at(0, 5, 0, 60, 100)}},
    };
}

// Puts a case's values where the layout keeps them: PlayBIAS and the user SysEx belong to the
// song, channel, key, offset and mute to the track. Both the message test and the peer test build
// their songs here, so they judge the same input.
SongPlan rule_song(const RuleCase& c) {
    SongPlan rcp;
    rcp.track_count_byte = 1;
    rcp.play_bias = c.play_bias;
    rcp.user_sysex = c.user_sysex;
    rcp.tracks = {TrackPlan{c.channel, c.events, std::nullopt, "rule", c.key, c.tick_offset, c.mute}};
    return rcp;
}

// Each rule on one track of an RCP song and of the same song in the G36
// layout.
TEST(Play, EveryRuleOfATrackInBothLayouts) {
    play::MidiOptions all;
    all.all_tracks = true;  // a track that sends nothing stays
    for (const RuleCase& c : rule_cases()) {
        const SongPlan rcp = rule_song(c);
        const std::vector<smf::Message> expected = in_order(c.expected);
        for (const SongPlan& song : {rcp, songs::as_g36(rcp)}) {
            SCOPED_TRACE(std::string(c.rule) + (song.format == SongFormat::g36 ? " (G36)" : " (RCP)"));
            const Played played = play(song, all);
            const std::vector<smf::Message> got = messages_of(played.smf, 1);
            EXPECT_TRUE(same(got, expected)) << "got:\n" << describe(got) << "expected:\n" << describe(expected);
        }
    }
}

TEST(Play, TheExampleSongPlaysItsNotesTempoAndNames) {
    const SongPlan demo = songs::demo_song();
    const Played played = play(demo);
    EXPECT_EQ(played.smf.format, 1u);
    EXPECT_EQ(played.smf.division, 48u);
    // The conductor and the four tracks that play; the 14 tracks that hold
    // nothing but their name and port are left out.
    ASSERT_EQ(played.smf.tracks.size(), 5u);
    // The conductor: the title, then 120 quarter notes per minute.
    const auto names = metas_of(played.smf, 0, META_NAME);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(std::string(names[0].bytes.begin() + 2, names[0].bytes.end()), "Driftwell demo");
    const auto tempo = metas_of(played.smf, 0, META_TEMPO);
    ASSERT_EQ(tempo.size(), 1u);
    EXPECT_EQ(tempo[0].bytes, (Bytes{META, META_TEMPO, 0x07, 0xA1, 0x20}));
    for (std::size_t t = 0; t < 4; ++t) {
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
    // An ASSERT, since the loop runs over the first list and uses the same index in the second.
    ASSERT_EQ(a.smf.notes.size(), b.smf.notes.size());
    for (std::size_t i = 0; i < a.smf.notes.size(); ++i) {
        EXPECT_EQ(a.smf.notes[i].key, b.smf.notes[i].key);
        EXPECT_EQ(a.smf.notes[i].start, b.smf.notes[i].start);
        EXPECT_EQ(a.smf.notes[i].end, b.smf.notes[i].end);
        EXPECT_EQ(a.smf.notes[i].channel, b.smf.notes[i].channel);
        EXPECT_EQ(a.smf.notes[i].velocity, b.smf.notes[i].velocity);
    }
    // The two files must agree in every byte, which covers names, tempo and order as well. The
    // comparison of notes above it serves to show which note and which field went astray.
    EXPECT_EQ(a.run.midi, b.run.midi);
}

// An event in either layout, its parameters in the order code, p0 (step),
// p1 (gate), p2 (velocity).
Bytes ev(SongFormat format, std::uint8_t code, std::uint16_t p0, std::uint16_t p1, std::uint8_t p2) {
    // The RCP form keeps only the low byte of the step and the gate, while G36 holds 16 bits of
    // each. A test that needs a step above 255 has to use G36, as the one with 65535 ticks does.
    return format == SongFormat::g36 ? songs::g36::event(code, p0, p1, p2)
                                     : event(code, static_cast<std::uint8_t>(p0), static_cast<std::uint8_t>(p1), p2);
}

// Data bytes as F7 events: RCP p1 and p2 of each, G36 the five bytes after
// the code; the last event filled up with fill.
Bytes continuation(SongFormat format, const Bytes& data, std::uint8_t fill) {
    // Data bytes one F7 event carries. The same nine bytes take five events in RCP and two in G36,
    // each time with one byte of fill in the last.
    const std::size_t per = format == SongFormat::g36 ? 5 : 2;
    Bytes events;
    for (std::size_t i = 0; i < data.size(); i += per) {
        Bytes d(per, fill);
        // The last group may be short, so no more is copied than is left, and the fill already in
        // d stays behind it. Three bytes in G36 leave two places of fill.
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(i), std::min(per, data.size() - i), d.begin());
        // In G36 the byte after the code is the one event() takes as its last argument, followed
        // by step and gate with their low bytes first. For 41 10 42 12 83 that makes the last
        // argument 41, the step 4210 and the gate 8312. RCP leaves the step at 0 and uses the two
        // bytes behind it.
        const Bytes e = format == SongFormat::g36
                            ? songs::g36::event(0xF7, static_cast<std::uint16_t>(d[1] | d[2] << 8),
                                                static_cast<std::uint16_t>(d[3] | d[4] << 8), d[0])
                            : event(0xF7, 0, d[0], d[1]);
        events.insert(events.end(), e.begin(), e.end());
    }
    return events;
}

// A comment command and its continuation, the text's first bytes in the
// command's own.
Bytes comment(SongFormat format, const std::string& text) {
    const Bytes data(text.begin(), text.end());
    // The text must have at least one character, as the first event is edited below. In RCP "the
    // end" becomes four events, "th", "e ", "en" and "d ", in G36 two. The spaces that fill up the
    // last one are not part of the text when it is played.
    Bytes events = continuation(format, data, ' ');
    // An event starts with its code byte in both layouts, so changing byte 0 turns the first F7
    // into the command, and the others stay its continuation.
    events[0] = 0xF6;
    return events;
}

// FC: play the measure at the event of that index.
Bytes stored_measure(SongFormat format, unsigned index, std::uint16_t measure = 0) {
    // G36 names the target by event number, counted from 30 hex, and RCP by its byte offset in the
    // track, header included. Callers give the index of an event from 0 in either case, so one
    // song text serves both layouts.
    if (format == SongFormat::g36) {
        return songs::g36::event(0xFC, measure, static_cast<std::uint16_t>(0x30 + index), 0);
    }
    const auto offset = static_cast<unsigned>(TRACK_HEADER_SIZE + index * EVENT_SIZE);
    // The measure's low eight bits go into the step, and its bits 8 and 9 into the lowest two bits
    // of the gate. The offset must be a multiple of four for this, as the mask FC drops those two
    // bits of it: measure 0x102 with offset 0x40 gives the step 02 and the gate 41.
    return event(0xFC, static_cast<std::uint8_t>(measure), static_cast<std::uint8_t>((offset & 0xFC) | (measure >> 8 & 3)),
                 static_cast<std::uint8_t>(offset >> 8));
}

// An RCP FC whose offset is given as it stands.
Bytes stored_measure_at(SongFormat format, unsigned offset) {
    if (format == SongFormat::g36) {  // 2E + (p1 − 30) × 6, p1 as 2 bytes
        // The arithmetic is signed because the offset may lie before the first event. For 20 hex
        // it is (32 - 46) / 6, which is -2 as C++ rounds toward zero, so p1 is 2E and the FC
        // points at offset 22, still inside the header. Unsigned numbers would wrap around
        // instead.
        const int p1 = (static_cast<int>(offset) - 0x2E) / 6 + 0x30;
        return songs::g36::event(0xFC, 0, static_cast<std::uint16_t>(p1), 0);
    }
    return event(0xFC, 0, static_cast<std::uint8_t>(offset & 0xFC), static_cast<std::uint8_t>(offset >> 8));
}

// A note of velocity 100 in either layout. The default gate of 5 is shorter than the step of 10
// that most tests use, so consecutive notes do not run into each other.
Bytes n(SongFormat format, std::uint8_t key, std::uint16_t step, std::uint16_t gate = 5) {
    return ev(format, key, step, gate, 100);
}
// The end of a measure: what follows it counts as the next measure, and a stored measure that is
// being played returns here.
Bytes fd(SongFormat format) {
    return ev(format, 0xFD, 0, 0, 0);
}
// The end of the track. Tests of a track that stops without one leave this out.
Bytes fe(SongFormat format) {
    return ev(format, 0xFE, 0, 0, 0);
}

// This only labels the song: the events must already be coded in the same layout, by ev and the
// helpers built on it. songs::as_g36, in contrast, makes a G36 song from RCP events.
SongPlan one_track_in(SongFormat format, Bytes events, std::uint8_t channel = 0) {
    SongPlan song = one_track(std::move(events), channel);
    song.format = format;
    return song;
}

// A song of the given tracks in either layout, its header counting them.
SongPlan song_of(SongFormat format, std::vector<TrackPlan> tracks) {
    SongPlan song;
    song.format = format;
    song.track_count_byte = static_cast<std::uint8_t>(tracks.size());
    song.g36_track_count = static_cast<std::uint16_t>(tracks.size());
    song.tracks = std::move(tracks);
    return song;
}

// Start ticks in the reader's order, over all chunks. The tests use it on songs with a single
// track, where that is the order of playing.
std::vector<long> note_starts(const smf::Song& song) {
    std::vector<long> starts;
    for (const smf::Note& note : song.notes) {
        starts.push_back(note.start);
    }
    return starts;
}

std::vector<unsigned> note_keys(const smf::Song& song) {
    std::vector<unsigned> keys;
    for (const smf::Note& note : song.notes) {
        keys.push_back(note.key);
    }
    return keys;
}

constexpr SongFormat BOTH[] = {SongFormat::rcp, SongFormat::g36};

const char* name_of(SongFormat format) {
    return format == SongFormat::g36 ? "G36" : "RCP";
}

// A comment and a channel exclusive: the F7 events' steps do not count, nor
// the comment's; the 98's does.
SongPlan exclusive_song(SongFormat f) {
    // The data is sent up to the first F7, so the fill of F7 adds nothing. 80 and 81 stand for the
    // 11 and 22 of the 98 event. From 83 on the sum is 33 hex, 51, so the checksum at 84 is 128 -
    // 51 = 77, or 4D.
    const Bytes exclusive = continuation(f, {0x41, 0x10, 0x42, 0x12, 0x83, 0x80, 0x81, 0x84, 0xF7}, 0xF7);
    return one_track_in(f, join({comment(f, "Intro, part one  "), n(f, 60, 10), ev(f, 0x98, 3, 0x11, 0x22), exclusive,
                                 n(f, 62, 10), fe(f)}),
                        2);
}

// 0: 60, 1: FD, 2: FC to 0, 3: FD, 4: FC to 2 (a chain to 0), 5: 62, 6: FC to
// 8, 7: FE, 8: 64, 9: FC (ends the stored measure like FD).
SongPlan stored_measure_song(SongFormat f) {
    // Event numbers matter here: the stored_measure calls point at events by index, so an event
    // put in or taken out means that their targets have to be counted again.
    return one_track_in(f, join({n(f, 60, 10), fd(f), stored_measure(f, 0), fd(f), stored_measure(f, 2), n(f, 62, 10),
                                 stored_measure(f, 8), fe(f), n(f, 64, 10), stored_measure(f, 0)}));
}

// Track 1 doubles the tempo at its second quarter; track 2 sets it as in the
// header at its third, and changes the key there.
SongPlan conductor_song(SongFormat f) {
    SongPlan song;
    song.format = f;
    song.track_count_byte = 2;
    song.title = "A title";
    song.comment_lines = {"first line", "", "third line  "};
    song.timebase = 480;
    song.tempo = 100;
    song.beat_numerator = 3;
    song.beat_denominator = 8;
    song.key_signature = 0x0B;  // three flats
    // The E7 value is relative to 40 hex, so 80 doubles the header's tempo and 40 restores it. The
    // first track sets it at tick 240. The second waits 240 twice and acts at 480, then its E7
    // waits 240 more, which puts the note at 720 and the end of the song at 730.
    song.tracks = {TrackPlan{0, join({n(f, 60, 240), ev(f, 0xE7, 0, 0x80, 0), n(f, 62, 240), fe(f)}), std::nullopt, "t1"},
                   TrackPlan{1,
                             join({ev(f, 0xE5, 240, 0, 0), ev(f, 0xE5, 240, 0, 0), ev(f, 0xF5, 0x12, 0, 0),
                                   ev(f, 0xE7, 240, 0x40, 0), n(f, 64, 10), fe(f)}),
                             std::nullopt, "t2"}};
    return song;
}

// The bytes of the first song track's chunk, after its type and length.
Bytes first_track_chunk(const Bytes& midi) {
    const std::string text(midi.begin(), midi.end());
    const std::size_t conductor = text.find("MTrk");
    const std::size_t track = text.find("MTrk", conductor + 1);
    if (track == std::string::npos) {
        throw std::runtime_error("no track chunk");
    }
    const std::size_t length = std::size_t{midi[track + 4]} << 24 | std::size_t{midi[track + 5]} << 16 |
                               std::size_t{midi[track + 6]} << 8 | midi[track + 7];
    return Bytes(midi.begin() + static_cast<std::ptrdiff_t>(track + 8),
                 midi.begin() + static_cast<std::ptrdiff_t>(track + 8 + length));
}

// Channel messages leave out a status that is the running status; a meta or
// SysEx event ends it. A note ends as a note-on of velocity 0, two bytes
// under running status.
TEST(Play, ChannelMessagesGoUnderRunningStatus) {
    for (const SongFormat f : BOTH) {
        SCOPED_TRACE(name_of(f));
        const Played played = play(one_track_in(
            f, join({n(f, 60, 10), n(f, 62, 10), ev(f, 0xEB, 0, 7, 100), comment(f, "x"), n(f, 64, 10),
                     ev(f, 0xDC, 0, 1, 2), ev(f, 0xEB, 0, 10, 64), ev(f, 0xEB, 0, 11, 64), fe(f)})));
        const Bytes expected{0x00, 0xFF, 0x03, 3, 'o', 'n', 'e',  // the name
                             0x00, 0xFF, 0x21, 1, 0,              // port A
                             0x00, 0x90, 60, 100, 0x05, 60, 0,    // 60 on, off under running status
                             0x05, 62, 100, 0x05, 62, 0,          // 62 on and off
                             0x05, 0xB0, 7, 100,                  // volume at 20: a new status
                             0x00, 0xFF, 0x01, 1, 'x',            // the comment ends running status
                             0x00, 0x90, 64, 100,                 // so 64 says its status again
                             0x05, 64, 0,                         // 64 off at 25
                             0x05, 0xF0, 6, 0x41, 0x32, 0x00, 1, 2, 0xF7,  // MKS-7 at 30: a SysEx
                             0x00, 0xB0, 10, 64, 0x00, 11, 64,    // two control changes, one status
                             0x00, 0xFF, 0x2F, 0};                // the track's end
        const Bytes got = first_track_chunk(played.run.midi);
        EXPECT_EQ(got, expected);
    }
}

// A track that holds nothing but its name and port is left out, unless
// every track is asked for; the others keep their names, so the song's
// numbering shows.
TEST(Play, TracksThatHoldNothingButTheirNameAndPortAreLeftOut) {
    for (const SongFormat f : BOTH) {
        SCOPED_TRACE(name_of(f));
        const Bytes note = join({n(f, 60, 48, 40), fe(f)});
        SongPlan song = song_of(f, {TrackPlan{0xFF, note, std::nullopt, "no device"}, TrackPlan{0, join({fe(f)}), std::nullopt, "empty"},
                       TrackPlan{1, note, std::nullopt, "three"}, TrackPlan{2, note, std::nullopt, "muted", 0, 0, 1}});
        const Played played = play(song);
        ASSERT_EQ(played.smf.tracks.size(), 2u);
        EXPECT_EQ(metas_of(played.smf, 1, META_NAME).at(0).bytes, meta(0, META_NAME, "three").bytes);
        play::MidiOptions all;
        all.all_tracks = true;
        const Played every = play(song, all);
        ASSERT_EQ(every.smf.tracks.size(), 5u);
        const char* names[] = {"no device", "empty", "three", "muted"};
        for (std::size_t t = 0; t < 4; ++t) {
            EXPECT_EQ(metas_of(every.smf, t + 1, META_NAME).at(0).bytes, meta(0, META_NAME, names[t]).bytes);
            EXPECT_EQ(messages_of(every.smf, t + 1).empty(), t != 2) << describe(every.smf.tracks[t + 1]);
        }
        ASSERT_EQ(played.smf.notes.size(), 1u);
        ASSERT_EQ(every.smf.notes.size(), 1u);
        EXPECT_EQ(every.smf.notes[0].channel, played.smf.notes[0].channel);
        EXPECT_EQ(every.smf.notes[0].end, played.smf.notes[0].end);
    }
}

TEST(Play, ACommentAndAChannelExclusiveTakeTheirF7EventsWithThem) {
    for (const SongFormat f : BOTH) {
        SCOPED_TRACE(name_of(f));
        const Played played = play(exclusive_song(f));
        // The comment takes no time, so the first note is at 0. The 98 event waits 3 from tick 10,
        // which puts the second note at 13. If the steps of the F7 events counted, it would come
        // later in G36, where data bytes lie in the step field.
        const std::vector<smf::Message> expected = in_order(
            {{meta(0, 0x01, "Intro, part one")}, note_at(0, 5, 2, 60, 100),
             {sysex(10, {0x41, 0x10, 0x42, 0x12, 0x11, 0x22, 0x4D, 0xF7})}, note_at(13, 18, 2, 62, 100)});
        const auto got = messages_of(played.smf, 1);
        EXPECT_TRUE(same(got, expected)) << describe(got);
    }
}

TEST(Play, AChannelExclusiveOrCommentThatRunsIntoTheTracksEndEndsThere) {
    for (const SongFormat f : BOTH) {
        SCOPED_TRACE(name_of(f));
        const Played sysex_played =
            play(one_track_in(f, join({n(f, 60, 10), ev(f, 0x98, 0, 1, 2), continuation(f, {0x41, 0x10, 0x80}, 0x10)})));
        // The fill is 10 hex here, so no F7 is stored. Three data bytes fill up to four in RCP and
        // five in G36, and the 80 among them has become the 98's p1, 01. The track runs out
        // without a track end, and the closing F7 has to come from the player.
        const Bytes data = f == SongFormat::g36 ? Bytes{0x41, 0x10, 0x01, 0x10, 0x10} : Bytes{0x41, 0x10, 0x01, 0x10};
        Bytes expected_sysex = data;
        expected_sysex.push_back(0xF7);
        EXPECT_TRUE(same(messages_of(sysex_played.smf, 1),
                         in_order({note_at(0, 5, 0, 60, 100), {sysex(10, expected_sysex)}})))
            << describe(messages_of(sysex_played.smf, 1));
        // The comment's events are the last bytes of the track, with no track end behind them, and
        // the text must still come out whole and without its filling.
        const Played text_played = play(one_track_in(f, join({n(f, 60, 10), comment(f, "the end")})));
        EXPECT_TRUE(same(messages_of(text_played.smf, 1), in_order({note_at(0, 5, 0, 60, 100), {meta(10, 0x01, "the end")}})))
            << describe(messages_of(text_played.smf, 1));
    }
}

TEST(Play, AStoredMeasurePlaysAndReturnsAfterItsFC) {
    for (const SongFormat f : BOTH) {
        SCOPED_TRACE(name_of(f));
        const Played played = play(stored_measure_song(f));
        // The first 60 is played in place, the second through the FC at event 2, the third through
        // the chain from 4 over 2 to 0. Then come the 62 and, through event 6, the 64, where the
        // FC at 9 ends the stored measure instead of being followed. None of the jumps takes time,
        // so the starts are ten ticks apart.
        EXPECT_EQ(note_keys(played.smf), (std::vector<unsigned>{60, 60, 60, 62, 64}));
        EXPECT_EQ(note_starts(played.smf), (std::vector<long>{0, 10, 20, 30, 40}));
        EXPECT_TRUE(played.run.summary.measures_not_followed.empty());
    }
}

TEST(Play, AStoredMeasureThatCannotBePlayedIsAnEmptyMeasure) {
    struct Case {
        const char* name;
        // A function and not ready bytes, because the same target is coded differently in the two
        // layouts.
        std::function<Bytes(SongFormat)> fc;  // the FC, as event 3 of the track
    };
    const Case cases[] = {
        {"outside the track", [](SongFormat f) { return stored_measure(f, 40); }},
        {"into the track header, before the first event (offsets fall on event boundaries)",
         [](SongFormat f) { return stored_measure_at(f, 0x20); }},
        {"to itself", [](SongFormat f) { return stored_measure(f, 3); }},
        {"in a chain that comes back to itself (3 to 5, 5 to 3)", [](SongFormat f) { return stored_measure(f, 5); }},
    };
    for (const SongFormat f : BOTH) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name_of(f)) + ": " + c.name);
            // 0: 60, 1: FD, 2: 61, 3: the FC, 4: 62, 5: FC to 3, 6: FE.
            const Bytes events = join({n(f, 60, 10), fd(f), n(f, 61, 10), c.fc(f), n(f, 62, 10), stored_measure(f, 3), fe(f)});
            const Played played = play(one_track_in(f, events));
            // Event 3 in measure 2, and event 5, whose chain goes through it,
            // in measure 3.
            ASSERT_EQ(played.run.summary.measures_not_followed.size(), 2u);
            EXPECT_EQ(played.run.summary.measures_not_followed[0].track, 1u);
            EXPECT_EQ(played.run.summary.measures_not_followed[0].measure, 2u);
            EXPECT_EQ(played.run.summary.measures_not_followed[1].measure, 3u);
            EXPECT_EQ(note_keys(played.smf).size(), 3u);
            EXPECT_EQ(note_keys(played.smf).back(), 62u);
            // The FC that cannot be followed adds no time and does not stop the track: notes 60
            // and 61 fill ticks 0 to 20, and 62 comes right after them.
            EXPECT_EQ(note_starts(played.smf).back(), 20);
        }
        // In a loop: said once, where first met.
        const Played looped = play(one_track_in(
            f, join({ev(f, 0xF9, 0, 0, 0), n(f, 60, 10), stored_measure(f, 2), ev(f, 0xF8, 3, 0, 0), fe(f)})));
        // Event 2 is an FC that points at itself inside a loop played three times. The note before
        // it sounds in each pass, but the place is listed once, in measure 1.
        EXPECT_EQ(looped.smf.notes.size(), 3u);
        ASSERT_EQ(looped.run.summary.measures_not_followed.size(), 1u);
        EXPECT_EQ(looped.run.summary.measures_not_followed[0].measure, 1u);
    }
}

TEST(Play, TheConductorHoldsTitleCommentsTimeKeysAndTheTempoMap) {
    for (const SongFormat f : BOTH) {
        SCOPED_TRACE(name_of(f));
        const Played played = play(conductor_song(f));
        EXPECT_EQ(played.smf.division, 480u);
        const Bytes tempo_0{META, META_TEMPO, 0x09, 0x27, 0xC0};   // 600000 µs: 100 a minute
        const Bytes tempo_2x{META, META_TEMPO, 0x04, 0x93, 0xE0};  // 300000 µs
        // A denominator of 8 is written as the power of two, 3. The header's key 0B is three flats
        // in major, so FD, which is -3. The later 12 hex is two sharps in minor. At 480 the key
        // comes before the tempo, as in the track, and the blank comment line is kept while
        // trailing spaces are cut.
        const std::vector<smf::Message> expected{
            meta(0, 0x01, "first line"), meta(0, 0x01, ""), meta(0, 0x01, "third line"),
            {0, {META, 0x58, 3, 3, 24, 8}}, {0, {META, 0x59, 0xFD, 0}}, {0, tempo_0}, {240, tempo_2x},
            {480, {META, 0x59, 2, 1}}, {480, tempo_0}};
        const auto got = messages_of(played.smf, 0);
        EXPECT_TRUE(same(got, expected)) << describe(got);
        EXPECT_EQ(metas_of(played.smf, 0, META_NAME).at(0).bytes, meta(0, META_NAME, "A title").bytes);
        EXPECT_EQ(played.run.summary.title, "A title");
        // 240 ticks at 600000 µs a quarter of 480, 240 at 300000, 250 at 600000.
        EXPECT_EQ(played.run.summary.length_microseconds, 762'500u);
    }
}

// Of the tempo changes at one tick, the conductor holds only the last: the
// header's at 0 gives way to a track's, a later track's to an earlier's.
TEST(Play, OneTempoEventPerTickTheLastThere) {
    for (const SongFormat f : BOTH) {
        SCOPED_TRACE(name_of(f));
        SongPlan song = song_of(f, {TrackPlan{0,
                                 join({ev(f, 0xE7, 0, 0x80, 0), n(f, 60, 48), ev(f, 0xE7, 0, 0x80, 0),
                                       ev(f, 0xE7, 0, 0x20, 0), n(f, 62, 48), fe(f)}),
                                 std::nullopt, "a"},
                       TrackPlan{1, join({ev(f, 0xE7, 0, 0x40, 0), ev(f, 0xE5, 48, 0, 0), ev(f, 0xE7, 0, 0x10, 0), fe(f)}),
                                 std::nullopt, "b"}});
        const Played played = play(song);
        const std::vector<smf::Message> tempo = metas_of(played.smf, 0, META_TEMPO);
        const std::vector<smf::Message> expected{{0, {META, META_TEMPO, 0x07, 0xA1, 0x20}},   // 500000: b's, as set
                                                 {48, {META, META_TEMPO, 0x1E, 0x84, 0x80}}};  // 2000000: b's quarter
        EXPECT_TRUE(same(tempo, expected)) << describe(tempo);
        // 48 ticks at 500000 µs, 48 at 2000000.
        EXPECT_EQ(played.run.summary.length_microseconds, 2'500'000u);
    }
}

// A second track that doubles the tempo at its second quarter and sets a
// key: muted, or without a device (from its header or a channel change).
SongPlan silent_conductor_song(SongFormat f, std::uint8_t channel, std::uint8_t mute, bool channel_change) {
    SongPlan song;
    song.format = f;
    song.track_count_byte = 2;
    // An empty Bytes adds nothing to the join, so the events stay the same but for the channel
    // change. E6 with 0 takes the device away after the track has started with one.
    const Bytes change = channel_change ? ev(f, 0xE6, 0, 0, 0) : Bytes{};
    song.tracks = {TrackPlan{0, join({n(f, 60, 48, 40), n(f, 62, 48, 40), n(f, 64, 48, 40), fe(f)}), std::nullopt, "a"},
                   TrackPlan{channel,
                             join({change, ev(f, 0xE5, 48, 0, 0), ev(f, 0xE7, 0, 0x80, 0), ev(f, 0xF5, 0x03, 0, 0), fe(f)}),
                             std::nullopt, "b", 0, 0, mute}};
    return song;
}

// A track without a device sends no message, but its tempo, key and comment
// count: songs keep their tempo map on such a track. A muted track plays
// nothing at all, and adds nothing to the song's length.
TEST(Play, ATrackWithoutDeviceSetsTempoKeyAndCommentsAMutedOneNothing) {
    struct Case {
        const char* name;
        std::uint8_t channel;
        std::uint8_t mute;
        bool channel_change;
        bool counts;
    } const cases[] = {
        {"sounding", 1, 0, false, true},
        {"without device (FF)", 0xFF, 0, false, true},
        {"without device from a channel change", 1, 0, true, true},
        {"muted", 1, 1, false, false},
        {"muted, without device", 0xFF, 1, false, false},
    };
    for (const SongFormat f : BOTH) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name_of(f)) + ": " + c.name);
            const Played played = play(silent_conductor_song(f, c.channel, c.mute, c.channel_change));
            EXPECT_EQ(metas_of(played.smf, 0, META_TEMPO).size(), c.counts ? 2u : 1u);
            EXPECT_EQ(metas_of(played.smf, 0, 0x59).size(), c.counts ? 2u : 1u);
            // 48 ticks at 120 a minute, 96 at 240; or all 144 at 120.
            EXPECT_EQ(played.run.summary.length_microseconds, c.counts ? 1'000'000u : 1'500'000u);
            // With a comment and a late silent note: the comment is the
            // track's, and the track lasts to its end (298 ticks) unless muted.
            SongPlan song = silent_conductor_song(f, c.channel, c.mute, c.channel_change);
            Bytes& events = song.tracks[1].events;
            const Bytes late = join({comment(f, "tempo"), n(f, 70, 250)});
            events.insert(events.end() - static_cast<std::ptrdiff_t>(fe(f).size()), late.begin(), late.end());
            const Played longer = play(song);
            const bool sends = c.counts && c.channel != 0xFF && !c.channel_change;
            EXPECT_EQ(longer.run.summary.length_microseconds, c.counts ? 1'802'083u : 1'500'000u);
            EXPECT_EQ(longer.smf.notes.size(), sends ? 4u : 3u);
            ASSERT_EQ(longer.smf.tracks.size(), c.counts ? 3u : 2u) << "a muted track holds nothing and is left out";
            if (c.counts) {
                const auto texts = metas_of(longer.smf, 2, 0x01);
                ASSERT_EQ(texts.size(), 1u);
                EXPECT_EQ(texts[0].bytes, meta(48, 0x01, "tempo").bytes);
                EXPECT_EQ(texts[0].time, 48);
            }
        }
    }
}

TEST(Play, TheSongLastsToItsLatestTrackEndOrNoteEndAsTheNoteSounds) {
    struct Case {
        const char* name;
        Bytes (*events)(SongFormat);
        long end;  // ticks
    };
    const Case cases[] = {
        {"a note sounding past its track's end", [](SongFormat f) { return join({n(f, 60, 10, 192), fe(f)}); }, 192},
        {"a note ended early by its pitch struck again",
         [](SongFormat f) { return join({n(f, 60, 10, 192), n(f, 60, 86, 10), fe(f)}); }, 96},
        {"a silent note", [](SongFormat f) { return join({ev(f, 60, 10, 192, 0), fe(f)}); }, 10},
    };
    for (const SongFormat f : BOTH) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name_of(f)) + ": " + c.name);
            const Played played = play(one_track_in(f, c.events(f)));
            ASSERT_FALSE(played.smf.tracks.at(0).empty());
            EXPECT_EQ(played.smf.tracks[0].back().time, c.end);  // the conductor's end
            // 120 a minute, 48 ticks a quarter: 500000 µs are 48 ticks.
            EXPECT_EQ(played.run.summary.length_microseconds, static_cast<std::uint64_t>((c.end * 500'000 + 24) / 48));
        }
    }
}

TEST(Play, NotesThatEndAtOneTickEndInTheOrderTheyWerePlayed) {
    for (const SongFormat f : BOTH) {
        SCOPED_TRACE(name_of(f));
        // 62 and 60 struck together, 64 then 59 ending with them at 10.
        const Bytes events = join({n(f, 62, 0, 10), n(f, 60, 0, 10), n(f, 64, 5, 10), n(f, 59, 5, 5), fe(f)});
        const Played played = play(one_track_in(f, events));
        const std::vector<smf::Message> expected{on(0, 0, 62, 100), on(0, 0, 60, 100), on(0, 0, 64, 100),
                                                 on(5, 0, 59, 100), off(10, 0, 62),     off(10, 0, 60),
                                                 off(10, 0, 64),     off(10, 0, 59)};
        const auto got = messages_of(played.smf, 1);
        EXPECT_TRUE(same(got, expected)) << describe(got);
    }
}

// Every track of a song as played, through play_song.
std::vector<play::PlayedTrack> performance(const SongPlan& plan, const play::PlayOptions& options = {}) {
    // This goes to play_song directly, where the played messages still carry the number of their
    // stored event, which a MIDI file has no place for. The setup it fills in is not handed on.
    const Bytes bytes = songs::make_song(plan);
    const FileHandle input(testing::temporary_file());
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), input.get()), bytes.size());
    // Takes the stream back to the start. The C library also demands a repositioning or flush
    // between writing to a stream and reading from it.
    std::rewind(input.get());
    std::vector<play::PlayedTrack> tracks;
    play::SongSetup song;
    EXPECT_EQ(play::play_song(input.get(), options, song, [&](const play::PlayedTrack& t) { tracks.push_back(t); }),
              FileFailure::none);
    return tracks;
}

TEST(Play, EveryPlayedNoteKnowsItsStoredEventInEveryRepetition) {
    for (const SongFormat f : BOTH) {
        SCOPED_TRACE(name_of(f));
        // 0: 59, 1: F9, 2: 60, 3: F8 ×2, 4: FD, 5: FC to 0, 6: FE.
        const SongPlan song = one_track_in(
            f, join({n(f, 59, 10), ev(f, 0xF9, 0, 0, 0), n(f, 60, 10), ev(f, 0xF8, 2, 0, 0), fd(f), stored_measure(f, 0), fe(f)}));
        const std::vector<play::PlayedTrack> tracks = performance(song);
        ASSERT_EQ(tracks.size(), 1u);
        std::vector<std::uint32_t> origins;
        std::vector<std::uint64_t> ticks;
        for (const play::PlayedMessage& m : tracks[0].messages) {
            if (m.kind == play::MessageKind::note) {
                origins.push_back(m.origin);
                ticks.push_back(m.tick);
            }
        }
        // The stored measure holds the loop: it plays again there.
        EXPECT_EQ(origins, (std::vector<std::uint32_t>{0, 2, 2, 0, 2, 2}));
        EXPECT_EQ(ticks, (std::vector<std::uint64_t>{0, 10, 20, 30, 40, 50}));
        EXPECT_EQ(tracks[0].number, 1u);
        EXPECT_EQ(tracks[0].setup.name, "one");
        // Six notes of step 10. The end is where the last step has run out, not the last note-off
        // at 55.
        EXPECT_EQ(tracks[0].end_tick, 60u);
    }
}

TEST(Play, TextsKeepTheirStoredBytes) {
    for (const SongFormat f : BOTH) {
        SCOPED_TRACE(name_of(f));
        const std::string title = "\x83\x65\x83\x58\x83\x67 song";  // Shift_JIS
        // The second bytes 78, 5B and 58 are also ASCII characters, and 83 and 81 lie outside
        // ASCII. A conversion or a trimming that looked at single bytes would change the name and
        // be seen here.
        const std::string name = "\x83\x78\x81\x5B\x83\x58";
        SongPlan song = one_track_in(f, join({n(f, 60, 10), fe(f)}));
        song.title = title;
        song.tracks[0].comment = name;
        song.comment_lines = {"\x83\x81\x83\x82"};
        const Played played = play(song);
        EXPECT_EQ(played.run.summary.title, title);
        EXPECT_EQ(metas_of(played.smf, 0, META_NAME).at(0).bytes, meta(0, META_NAME, title).bytes);
        EXPECT_EQ(metas_of(played.smf, 0, 0x01).at(0).bytes, meta(0, 0x01, "\x83\x81\x83\x82").bytes);
        EXPECT_EQ(metas_of(played.smf, 1, META_NAME).at(0).bytes, meta(0, META_NAME, name).bytes);
    }
}

// An output that takes no bytes: the failure is said, not success.
TEST(Play, AFailedWriteIsSaid) {
#ifdef _WIN32
    GTEST_SKIP() << "no /dev/full";
#else
    // On Linux this device can be opened, but a write to it fails for want of space. Since stdio
    // collects bytes in a buffer first, the error comes up only when the buffer is written out, so
    // the result must be judged after that.
    const FileHandle full(std::fopen("/dev/full", "wb"));
    ASSERT_TRUE(full);
    // Loops of ten thousand notes: more bytes than the output's buffer.
    const Bytes song = songs::make_song(
        one_track(join({event(0xF9, 0, 0, 0), event(0xF9, 0, 0, 0), note(60, 10, 5, 100), event(0xF8, 100, 0, 0),
                        event(0xF8, 100, 0, 0), track_end()})));
    const FileHandle input(testing::temporary_file());
    ASSERT_EQ(std::fwrite(song.data(), 1, song.size(), input.get()), song.size());
    std::rewind(input.get());
    play::MidiSummary summary;
    // The song itself is valid and readable, so the failure must be the one for writing and not
    // one for reading.
    EXPECT_EQ(play::write_midi(input.get(), full.get(), {}, summary), FileFailure::write_failure);
#endif
}

// RCP: the CM6 file at 1C6, the GSD file at 1D6. G36: a GSD file for each
// port at 298 and 2A8, the CM6 file at 2B8.
TEST(Play, TheControlFilesAHeaderNamesAreSaidNotRead) {
    struct Name {
        std::size_t at;
        std::string play::MidiSummary::*field;
        std::string name;
    };
    const std::pair<SongFormat, std::vector<Name>> cases[] = {
        {SongFormat::rcp,
         {{0x1C6, &play::MidiSummary::cm6_file, "SONG.CM6"}, {0x1D6, &play::MidiSummary::gsd_file, "SONG.GSD"}}},
        {SongFormat::g36,
         {{0x298, &play::MidiSummary::gsd_file, "PORTA.GSD"}, {0x2A8, &play::MidiSummary::gsd_file_b, "PORTB.GSD"},
          {0x2B8, &play::MidiSummary::cm6_file, "SONG.CM6"}}},
    };
    for (const auto& [f, names] : cases) {
        SCOPED_TRACE(name_of(f));
        const Bytes plain = songs::make_song(one_track_in(f, join({n(f, 60, 10), fe(f)})));
        Bytes song = plain;
        for (const Name& name : names) {
            std::copy(name.name.begin(), name.name.end(), song.begin() + static_cast<std::ptrdiff_t>(name.at));
        }
        const testing::MidiRun run = testing::midi_of(song);
        const testing::MidiRun none = testing::midi_of(plain);
        EXPECT_EQ(run.failure, FileFailure::none);
        for (const Name& name : names) {
            EXPECT_EQ(run.summary.*name.field, name.name);
            EXPECT_TRUE((none.summary.*name.field).empty());
        }
        EXPECT_EQ(run.midi, none.midi) << "not read";
    }
}

// A wait longer than a delta time can say is split by empty text events.
TEST(Play, TicksPastWhatADeltaTimeHoldsAreWritten) {
    const SongFormat f = SongFormat::g36;
    // 120 × 120 × 65535 ticks: about 3.5 times the largest delta time.
    const SongPlan song = one_track_in(f, join({ev(f, 0xF9, 0, 0, 0), ev(f, 0xF9, 0, 0, 0), ev(f, 0xE5, 65535, 0, 0),
                                                ev(f, 0xF8, 120, 0, 0), ev(f, 0xF8, 120, 0, 0), n(f, 60, 10), fe(f)}));
    const Played played = play(song);
    ASSERT_EQ(played.smf.notes.size(), 1u);
    EXPECT_EQ(played.smf.notes[0].start, 120L * 120L * 65535L);
    EXPECT_EQ(played.smf.notes[0].end, 120L * 120L * 65535L + 5);
}

TEST(Play, ATempoOrTickCountOf0PlaysAt120And48) {
    for (const SongFormat f : BOTH) {
        SCOPED_TRACE(name_of(f));
        SongPlan song = one_track_in(f, join({n(f, 60, 48), fe(f)}));
        // The zeros stand in the header fields themselves. A count of 0 ticks a quarter could not
        // be divided by, so the defaults are put in and the summary says so for each of the two.
        song.tempo = 0;
        song.timebase = 0;
        song.beat_numerator = 0;
        const Played played = play(song);
        EXPECT_EQ(played.smf.division, 48u);
        EXPECT_TRUE(played.run.summary.tempo_defaulted);
        EXPECT_TRUE(played.run.summary.ticks_defaulted);
        EXPECT_EQ(metas_of(played.smf, 0, META_TEMPO)[0].bytes, (Bytes{META, META_TEMPO, 0x07, 0xA1, 0x20}));
        EXPECT_TRUE(metas_of(played.smf, 0, 0x58).empty()) << "a numerator of 0: no time signature";
        // The one step of 48 ticks is one quarter at the default count, and at 120 a minute that
        // is half a second.
        EXPECT_EQ(played.run.summary.length_microseconds, 500'000u);
    }
}

// A tick count a MIDI file cannot say (above 32767) is played as 48 too, and
// the summary keeps what the header had; 32767 is played as it is.
TEST(Play, ATickCountAbove32767PlaysAt48AndIsKeptForTheSummary) {
    for (const SongFormat f : BOTH) {
        for (const unsigned stored : {0x7FFFu, 0x8000u, 0xFFFFu}) {
            SCOPED_TRACE(std::string(name_of(f)) + ", " + std::to_string(stored));
            SongPlan song = one_track_in(f, join({n(f, 60, 48), fe(f)}));
            song.timebase = static_cast<std::uint16_t>(stored);
            const Played played = play(song);
            const bool beyond = stored > 0x7FFF;
            EXPECT_EQ(played.smf.division, beyond ? 48u : stored);
            EXPECT_EQ(played.run.summary.ticks_defaulted, beyond);
            EXPECT_EQ(played.run.summary.stored_ticks_per_quarter, stored);
        }
    }
}

TEST(Play, APortMetaEventWhereverThePortChanges) {
    const SongFormat f = SongFormat::rcp;
    // The header byte 10 is channel 0 of port B. An E6 holds the channel plus one: 2 is channel 1
    // of port A, and 12 hex is 11, channel 1 of port B. The last two notes therefore differ in
    // nothing but the port, which only the port messages can tell.
    const Played played = play(one_track_in(
        f, join({n(f, 60, 10), ev(f, 0xE6, 0, 2, 0), n(f, 61, 10), ev(f, 0xE6, 0, 0x12, 0), n(f, 62, 10), fe(f)}), 0x10));
    std::vector<smf::Message> ports = metas_of(played.smf, 1, META_PORT);
    // An ASSERT, as three entries are read below. Each port message carries the tick of its note,
    // at the start of the track too.
    ASSERT_EQ(ports.size(), 3u) << describe(played.smf.tracks[1]);
    EXPECT_EQ(ports[0].time, 0);
    EXPECT_EQ(ports[0].bytes, (Bytes{META, META_PORT, 1}));
    EXPECT_EQ(ports[1].time, 10);
    EXPECT_EQ(ports[1].bytes, (Bytes{META, META_PORT, 0}));
    EXPECT_EQ(ports[2].time, 20);
    EXPECT_EQ(ports[2].bytes, (Bytes{META, META_PORT, 1}));
    EXPECT_EQ(played.smf.notes[1].channel, 1u);
    EXPECT_EQ(played.smf.notes[2].channel, 1u);
}

TEST(Play, EndlessLoopsAreSaidWithTheirPlaceAndPlayTheChosenNumberOfTimes) {
    for (const SongFormat f : BOTH) {
        SCOPED_TRACE(name_of(f));
        const Bytes events = join({n(f, 60, 10), fd(f), ev(f, 0xF9, 0, 0, 0), n(f, 62, 10), fd(f), ev(f, 0xF8, 0, 0, 0), fe(f)});
        play::MidiOptions options;
        options.endless_loop_plays = 5;
        const Played played = play(one_track_in(f, events), options);
        EXPECT_EQ(note_keys(played.smf), (std::vector<unsigned>{60, 62, 62, 62, 62, 62}));
        // The loop is listed once for its five plays, with the measure in which it starts. The
        // loop start follows the first FD, so that is measure 2.
        ASSERT_EQ(played.run.summary.endless_loops.size(), 1u);
        EXPECT_EQ(played.run.summary.endless_loops[0].track, 1u);
        EXPECT_EQ(played.run.summary.endless_loops[0].measure, 2u);
        EXPECT_EQ(played.run.summary.endless_loop_plays, 5u);
        // One loopStart and one loopEnd: the markers belong to the first pass and are not written
        // again in the repetitions.
        EXPECT_EQ(metas_of(played.smf, 1, 0x06).size(), 2u);
    }
}

// Endless loops of different lengths: the song lasts as long as every
// endless loop played --loops times makes it; a track whose last endless
// loop ends before that keeps repeating it to the song's end, where its last
// repetition is cut and its notes end.
TEST(Play, AShorterEndlessLoopRepeatsToTheSongsEnd) {
    for (const SongFormat f : BOTH) {
        SCOPED_TRACE(name_of(f));
        const Bytes loop_start = ev(f, 0xF9, 0, 0, 0);
        const Bytes endless = ev(f, 0xF8, 0, 0, 0);
        SongPlan song = song_of(f, {
            // 100 ticks a play, a note of 90 in each.
            TrackPlan{0, join({loop_start, n(f, 60, 100, 90), endless, fe(f)}), std::nullopt, "short"},
            // 192 ticks a play: twice is the song's 384 ticks.
            TrackPlan{1, join({n(f, 50, 0, 5), loop_start, n(f, 64, 192, 10), endless, fe(f)}), std::nullopt, "long"},
            // A loop that plays its count only, and a note after it: as stored.
            TrackPlan{2, join({loop_start, n(f, 67, 50, 10), ev(f, 0xF8, 2, 0, 0), n(f, 69, 10, 5), fe(f)}), std::nullopt,
                      "counted"}});
        const Played played = play(song);
        std::vector<std::pair<long, long>> short_notes;
        std::vector<long> long_notes;
        std::vector<long> counted_notes;
        for (const smf::Note& note : played.smf.notes) {
            if (note.key == 60) {
                short_notes.emplace_back(note.start, note.end);
            } else if (note.key == 64) {
                long_notes.push_back(note.start);
            } else if (note.key != 50) {
                counted_notes.push_back(note.start);
            }
        }
        EXPECT_EQ(short_notes, (std::vector<std::pair<long, long>>{{0, 90}, {100, 190}, {200, 290}, {300, 384}}));
        EXPECT_EQ(long_notes, (std::vector<long>{0, 192}));
        EXPECT_EQ(counted_notes, (std::vector<long>{0, 50, 100}));
        EXPECT_EQ(played.smf.tracks.at(0).back().time, 384) << "the conductor ends with the song";
        EXPECT_EQ(played.smf.tracks.at(1).back().time, 384) << "the repeating track ends at the cut";
        EXPECT_EQ(played.smf.unterminated_notes, 0u);
        EXPECT_EQ(played.run.summary.notes, 4u + 3u + 3u);
        // 384 ticks at 120 a minute, 48 a quarter.
        EXPECT_EQ(played.run.summary.length_microseconds, 4'000'000u);
        EXPECT_EQ(played.run.summary.endless_loops.size(), 2u);
        EXPECT_EQ(metas_of(played.smf, 1, 0x06).size(), 2u) << "its loop is marked once";
        // Played once each, the longer loop's single play sets the length.
        play::MidiOptions once;
        once.endless_loop_plays = 1;
        const Played single = play(song, once);
        EXPECT_EQ(single.run.summary.length_microseconds, 2'000'000u);
        EXPECT_EQ(single.run.summary.notes, 2u + 2u + 3u);
    }
}

TEST(Play, NineNestedLoopStartsOpenEightLoops) {
    const SongFormat f = SongFormat::rcp;
    Bytes events;
    for (int i = 0; i < 9; ++i) {
        events = join({events, ev(f, 0xF9, 0, 0, 0)});
    }
    events = join({events, n(f, 60, 1, 1)});
    for (int i = 0; i < 9; ++i) {
        events = join({events, ev(f, 0xF8, 2, 0, 0)});
    }
    const Played played = play(one_track_in(f, join({events, fe(f)})));
    // The ninth start is ignored; the ninth end finds no open loop.
    EXPECT_EQ(played.smf.notes.size(), 256u);
    EXPECT_TRUE(played.run.summary.tracks_cut.empty());
}

TEST(Play, EndlessLoopsNestedEightDeepAreCutAtTheBound) {
    for (const SongFormat f : BOTH) {
        SCOPED_TRACE(name_of(f));
        Bytes events = join({n(f, 50, 10), fd(f)});
        for (int i = 0; i < 8; ++i) {
            events = join({events, ev(f, 0xF9, 0, 0, 0)});
        }
        events = join({events, n(f, 60, 1, 1), fd(f)});
        for (int i = 0; i < 8; ++i) {
            events = join({events, ev(f, 0xF8, 0, 0, 0)});
        }
        // With the default of two plays the eight loops come to 256 times note 60, and the 50
        // before them makes 257. This run stays whole and shows that depth alone does not cut a
        // track.
        const Played twice = play(one_track_in(f, join({events, fe(f)})));
        EXPECT_EQ(twice.smf.notes.size(), 257u);
        EXPECT_EQ(twice.run.summary.endless_loops.size(), 8u);
        EXPECT_TRUE(twice.run.summary.tracks_cut.empty());
        play::MidiOptions options;
        options.endless_loop_plays = 16;  // 16 to the 8th: past any bound
        const Played played = play(one_track_in(f, join({events, fe(f)})), options);
        ASSERT_EQ(played.run.summary.tracks_cut.size(), 1u);
        EXPECT_EQ(played.run.summary.tracks_cut[0].track, 1u);
        // Measures are counted as they are played: the FD inside the loops starts a new one in
        // each pass, so the place of the cut is far beyond the few measures that are stored.
        EXPECT_GT(played.run.summary.tracks_cut[0].measure, 100'000u);
        EXPECT_LT(played.smf.notes.size(), play::MAX_PLAYED_EVENTS);
        // The notes stay below the bound, but more than a quarter of it must have been played, so
        // a cut that came far too early would fail. The exact number is left open.
        EXPECT_GT(played.smf.notes.size(), play::MAX_PLAYED_EVENTS / 4);
        // A cut track must still end what it has started: no note may be left sounding.
        EXPECT_EQ(played.smf.unterminated_notes, 0u);
    }
}

// Four tracks of 62 events each: a loop start, then a measure of 10 notes
// played five times, then the track's end.
SongPlan four_looped_tracks(SongFormat f) {
    Bytes measure;
    for (std::uint8_t key = 60; key < 70; ++key) {
        measure = join({measure, n(f, key, 1, 1)});
    }
    const Bytes events = join({ev(f, 0xF9, 0, 0, 0), measure, fd(f), ev(f, 0xF8, 5, 0, 0), fe(f)});
    SongPlan song;
    song.format = f;
    song.track_count_byte = 4;
    song.g36_track_count = 4;
    for (unsigned t = 1; t <= 4; ++t) {
        song.tracks.push_back(TrackPlan{static_cast<std::uint8_t>(t), events, std::nullopt, "t" + std::to_string(t)});
    }
    return song;
}

TEST(Play, TheTracksPastTheSongsBoundOnPlayedEventsAreCut) {
    for (const SongFormat f : BOTH) {
        SCOPED_TRACE(name_of(f));
        const Played whole = play(four_looped_tracks(f));
        EXPECT_EQ(whole.smf.notes.size(), 200u);
        EXPECT_TRUE(whole.run.summary.tracks_cut.empty());
        play::MidiOptions options;
        // Track 1 whole (62 events); track 2 its loop start, two measures
        // and their loop ends (25), then 5 notes; tracks 3 and 4 nothing.
        options.max_song_played_events = 62 + 30;
        const Played played = play(four_looped_tracks(f), options);
        const std::vector<play::SongPlace>& cut = played.run.summary.tracks_cut;
        ASSERT_EQ(cut.size(), 3u);
        EXPECT_EQ(cut[0].track, 2u);
        EXPECT_EQ(cut[0].measure, 3u);
        EXPECT_EQ(cut[1].track, 3u);
        EXPECT_EQ(cut[1].measure, 1u);
        EXPECT_EQ(cut[2].track, 4u);
        EXPECT_EQ(cut[2].measure, 1u);
        // Both reads of the song stop at the same place: the summary is the file's.
        EXPECT_EQ(played.run.summary.notes, 75u);
        EXPECT_EQ(played.run.summary.tracks_with_notes, 2u);
        // Tracks 3 and 4, cut before they play, hold nothing: left out.
        ASSERT_EQ(played.smf.tracks.size(), 3u);
        std::vector<std::size_t> notes_per_chunk(3, 0);
        for (const smf::Note& note : played.smf.notes) {
            ++notes_per_chunk.at(note.track);
        }
        EXPECT_EQ(notes_per_chunk, (std::vector<std::size_t>{0, 50, 25}));
        EXPECT_EQ(played.smf.unterminated_notes, 0u);
        // Every track asked for: a cut track stays as a named track.
        options.all_tracks = true;
        const Played all = play(four_looped_tracks(f), options);
        ASSERT_EQ(all.smf.tracks.size(), 5u);
        EXPECT_EQ(metas_of(all.smf, 4, META_NAME).at(0).bytes, meta(0, META_NAME, "t4").bytes);
    }
}

// A header that counts more tracks than the file holds: the tracks there
// play, and the summary says how many the header counted.
TEST(Play, TheTracksThereArePlayedWhereTheHeaderCountsMore) {
    for (const SongFormat f : BOTH) {
        SCOPED_TRACE(name_of(f));
        SongPlan song = four_looped_tracks(f);
        song.track_count_byte = 6;
        song.g36_track_count = 6;
        const Played played = play(song);
        EXPECT_EQ(played.run.failure, FileFailure::none);
        EXPECT_EQ(played.smf.notes.size(), 200u);
        EXPECT_EQ(played.smf.tracks.size(), 5u);
        EXPECT_EQ(played.run.summary.tracks_counted, 6u);
        EXPECT_EQ(played.run.summary.tracks_in_file, 4u);
        const Played whole = play(four_looped_tracks(f));
        EXPECT_EQ(whole.run.summary.tracks_counted, 4u);
        EXPECT_EQ(whole.run.summary.tracks_in_file, 4u);
        EXPECT_EQ(whole.run.midi, played.run.midi);
    }
}

TEST(Play, WhatCannotBeReadIsSaidAsTheTrackStreamingSaysIt) {
    for (const SongFormat f : BOTH) {
        SCOPED_TRACE(name_of(f));
        SongPlan past_end = one_track_in(f, join({n(f, 60, 10), fe(f)}));
        past_end.tracks[0].size_field = 5000;  // a track size past the end of the file
        EXPECT_EQ(testing::midi_of(songs::make_song(past_end)).failure, FileFailure::read_failure);
        SongPlan missing = one_track_in(f, join({n(f, 60, 10), fe(f)}));
        missing.track_count_byte = 2;  // a second track the file does not hold
        missing.g36_track_count = 2;
        Bytes short_header = songs::make_song(missing);
        short_header.resize(1000);
        EXPECT_EQ(testing::midi_of(short_header).failure, FileFailure::read_failure);
        // A track cut short, its header or its events.
        for (const std::size_t less : {std::size_t{1}, std::size_t{10}, std::size_t{30}}) {
            Bytes cut = songs::make_song(one_track_in(f, join({n(f, 60, 10), n(f, 62, 10), n(f, 64, 10), fe(f)})));
            cut.resize(cut.size() - less);
            EXPECT_EQ(testing::midi_of(cut).failure, FileFailure::read_failure) << less;
        }
        Bytes not_a_song(4000, 'x');
        EXPECT_EQ(testing::midi_of(not_a_song).failure, FileFailure::not_rcp);
    }
}

// A small band: a melody with a program change, a volume and a comment, the
// tempo raised at its second measure; chords; a bass on port B.
SongPlan band_song() {
    SongPlan song = songs::demo_song();
    song.title = "band";
    // The comment is an F6 with one F7 behind it, "intr". These two events in front shift the
    // melody's own events by two places, which the offset below counts in.
    song.tracks[0].events = join({event(0xF6, 0, 'i', 'n'), event(0xF7, 0, 't', 'r'), song.tracks[0].events});
    Bytes& melody = song.tracks[0].events;
    // After the first measure end: a tempo change and a pan.
    const std::size_t first_measure_end = 9 * EVENT_SIZE;
    // Checks that event 9 is still the first measure end, two added events and seven of the melody
    // before it. This helper returns a value and cannot use ASSERT, so it throws, and the test
    // fails instead of playing a song with its changes in the wrong place.
    if (melody.at(first_measure_end) != MEASURE_END) {
        throw std::logic_error("the example song's melody changed");
    }
    const Bytes middle = join({event(0xE7, 0, 0x50, 0), songs::control_change(0, 10, 30)});
    // Inserted behind the whole measure end, so the tempo change, 50 against 40 hex or a quarter
    // faster, and the pan open the second measure.
    melody.insert(melody.begin() + static_cast<std::ptrdiff_t>(first_measure_end + EVENT_SIZE), middle.begin(), middle.end());
    song.tracks[2].channel = 0x12;
    // This control change waits 12 ticks, so all of the second track comes 12 ticks later than in
    // the example song.
    song.tracks[1].events = join({songs::control_change(12, 91, 40), song.tracks[1].events});
    return song;
}

// Per track chunk: the notes and the other messages.
struct ChunkParts {
    std::vector<smf::Message> others;
    std::vector<smf::Note> notes;
};

std::vector<ChunkParts> parts_of(const smf::Song& song) {
    std::vector<ChunkParts> parts(song.tracks.size());
    for (std::size_t t = 0; t < song.tracks.size(); ++t) {
        for (const smf::Message& m : song.tracks[t]) {
            // The mask keeps the kind of a channel message, and SysEx and meta both come out as
            // F0. Note-ons and note-offs are left out because they return below as paired notes.
            // The end of the track is left out too, so its tick is not compared.
            const unsigned kind = m.bytes[0] & 0xF0u;
            if (kind != 0x80 && kind != 0x90 && !(m.bytes[0] == META && m.bytes[1] == META_END)) {
                parts[t].others.push_back(m);
            }
        }
    }
    for (const smf::Note& note : song.notes) {
        parts.at(note.track).notes.push_back(note);
    }
    return parts;
}

// A run of swaygen and the limits it must keep, in ticks. They are not symmetrical: "/S5" may move
// a time by -5 to 4. With 0 and 0 nothing may move at all, and only velocities can differ.
struct FluctuationCase {
    std::vector<std::string> options;
    long low = 0;  // the least and greatest move of a time
    long high = 0;
};

// swaygen's output played against the song it came from: per track the same
// other messages in the same order, each moved by no more than the drift
// bound; the same notes but for velocity, start and length.
TEST(Play, ASwaygenOutputPlaysAsItsSongButForTheNotesChanges) {
    testing::TempDir dir;
    const FluctuationCase cases[] = {
        {{"/V10"}, 0, 0},
        {{"/v20", "/P2"}, 0, 0},
        {{"/S5"}, -5, 4},
        {{"/S10", "/v10"}, -10, 9},
    };
    for (const SongPlan& plan : {band_song(), songs::as_g36(band_song())}) {
        const std::string song = plan.format == SongFormat::g36 ? "band.g36" : "band.rcp";
        songs::write_file(song, songs::make_song(plan));
        const Played original = play(plan);
        const std::vector<ChunkParts> before = parts_of(original.smf);
        for (const FluctuationCase& c : cases) {
            SCOPED_TRACE(song + " " + ::testing::PrintToString(c.options));
            std::vector<std::string> args = c.options;
            // The options come first, then "ALL", the song and the output, whose name carries the
            // song's, so each layout reads back its own result.
            args.insert(args.end(), {"ALL", song, "out-" + song});
            const testing::RunResult result = testing::run_in_process(args, "", 1234);
            ASSERT_EQ(result.status, 0) << result.out;
            const Bytes out = songs::read_file("out-" + song);
            const testing::MidiRun run = testing::midi_of(out);
            ASSERT_EQ(run.failure, FileFailure::none);
            const std::vector<ChunkParts> after = parts_of(smf::read_smf(run.midi));
            ASSERT_EQ(after.size(), before.size());
            unsigned changed = 0;
            unsigned others_moved = 0;
            for (std::size_t t = 0; t < before.size(); ++t) {
                ASSERT_EQ(after[t].others.size(), before[t].others.size()) << "chunk " << t;
                for (std::size_t i = 0; i < before[t].others.size(); ++i) {
                    EXPECT_EQ(after[t].others[i].bytes, before[t].others[i].bytes) << "chunk " << t << " message " << i;
                    const long moved = after[t].others[i].time - before[t].others[i].time;
                    EXPECT_TRUE(moved >= c.low && moved <= c.high) << "chunk " << t << " message " << i << " moved " << moved;
                    others_moved += moved != 0 ? 1 : 0;
                }
                // Notes are compared by their place in the chunk, which needs equal counts and
                // relies on the drift leaving their order as it was.
                ASSERT_EQ(after[t].notes.size(), before[t].notes.size()) << "chunk " << t;
                for (std::size_t i = 0; i < before[t].notes.size(); ++i) {
                    const smf::Note& a = before[t].notes[i];
                    const smf::Note& b = after[t].notes[i];
                    EXPECT_EQ(b.key, a.key);
                    EXPECT_EQ(b.channel, a.channel);
                    EXPECT_TRUE(b.start - a.start >= c.low && b.start - a.start <= c.high) << b.start << " was " << a.start;
                    EXPECT_TRUE(b.end - a.end >= c.low && b.end - a.end <= c.high) << b.end << " was " << a.end;
                    // Counts a note once if its start, end or velocity differs: the conditional
                    // binds more weakly than the comparisons before it.
                    changed += b.start != a.start || b.end != a.end || b.velocity != a.velocity ? 1 : 0;
                }
            }
            // The checks above would all pass if swaygen had left the song as it was. This one
            // asks for real changes.
            EXPECT_GT(changed, 8u) << "the song hardly changed";
            // Other messages must have moved in the cases that allow a move, and in no others.
            EXPECT_EQ(others_moved > 0, c.low != 0) << "the tempo change and the pan move with the notes before them";
        }
    }
}

// The peer: TiMidity++ reads RCP and G36 songs itself. It renders the song
// and the MIDI file made of it (endless loops played once, as it plays them)
// with a tone made in code, and the sound must be the same, byte for byte.
class PeerTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef _WIN32
        // A skip or a fatal failure in SetUp keeps gtest from running the test's body, so the
        // tests need no check of their own for the program.
        GTEST_SKIP() << "TiMidity++ runs on the Linux side only";
#endif
        // The shell returns a status other than 0 if it does not find the command. Where the CI
        // variable is set this is a failure, so the comparison cannot drop out there unnoticed.
        // Elsewhere the test is only skipped.
        if (std::system("command -v timidity >/dev/null 2>&1") != 0) {
            if (std::getenv("CI") != nullptr) {
                FAIL() << "TiMidity++ (timidity) is not installed; .ci/run installs it";
            }
            GTEST_SKIP() << "TiMidity++ (timidity) is not installed";
        }
        config_ = testing::write_tone_instrument(dir_.path());
    }

    // The stem gives the names of the song, the MIDI file, their sound files and logs. It must
    // differ between the peers of one call, as all of them are rendered at the same time into the
    // same place.
    struct Peer {
        SongPlan song;
        std::string stem;
    };

    // Whether each song and its MIDI file sound the same. TiMidity++ waits a
    // second before it exits, so the renderings run at once.
    std::vector<bool> sound_the_same(const std::vector<Peer>& peers) {
        std::string script;
        std::vector<std::string> songs_and_files;
        for (const Peer& peer : peers) {
            const std::string song = peer.stem + (peer.song.format == SongFormat::g36 ? ".g36" : ".rcp");
            const Bytes bytes = songs::make_song(peer.song);
            songs::write_file(song, bytes);
            play::MidiOptions once;
            // The default of two plays would make the MIDI file longer than what TiMidity++
            // renders from the song.
            once.endless_loop_plays = 1;
            const testing::MidiRun run = testing::midi_of(bytes, once);
            EXPECT_EQ(run.failure, FileFailure::none) << peer.stem;
            songs::write_file(peer.stem + ".mid", run.midi);
            for (const std::string& file : {song, peer.stem + ".mid"}) {
                // Each rendering runs in the background with 120 seconds to finish. One that fails
                // or takes too long adds its file name to "failed", since its exit status is
                // otherwise lost to the script.
                script += "timeout 120 timidity -c " + config_.string() + " -Ow -o " + file + ".wav " + file + " >" + file +
                          ".log 2>&1 || echo " + file + " >>failed &\n";
            }
            songs_and_files.push_back(song);
        }
        // Without this the script would end while the sound files are still being written. A plain
        // wait returns 0 whatever became of the jobs, which is why the file "failed" is looked for
        // as well.
        script += "wait\n";
        songs::write_file("render.sh", Bytes(script.begin(), script.end()));
        EXPECT_EQ(std::system("sh render.sh"), 0);
        EXPECT_FALSE(std::filesystem::exists("failed")) << "a rendering failed";
        std::vector<bool> same_sound;
        for (std::size_t i = 0; i < peers.size(); ++i) {
            const Bytes played = songs::read_file(songs_and_files[i] + ".wav");
            const Bytes ours = songs::read_file(peers[i].stem + ".mid.wav");
            // 44 bytes is the length of a plain WAV header. Two renderings without any sound would
            // be equal too, so the song's must hold samples.
            EXPECT_GT(played.size(), 44u) << peers[i].stem;
            same_sound.push_back(played == ours);
        }
        return same_sound;
    }

    // Kept for the whole test, as the instrument made in SetUp lies in it and the renderings read
    // it through config_.
    testing::TempDir dir_;
    std::filesystem::path config_;
};

TEST_F(PeerTest, TheExampleSongsSoundAsTiMidityPlaysThem) {
    const std::vector<bool> same_sound = sound_the_same({{songs::demo_song(), "demo"}, {songs::g36_demo_song(), "demo-g36"}});
    EXPECT_TRUE(same_sound[0]) << "demo.rcp";
    EXPECT_TRUE(same_sound[1]) << "demo.g36";
}

// (A stored measure that points at its own FC is not among them: TiMidity++
// follows it for ever.)
TEST_F(PeerTest, StoredMeasuresCommandsWithF7AndTheTempoMapSoundAsTiMidityPlaysThem) {
    std::vector<Peer> peers;
    for (const SongFormat f : BOTH) {
        const std::string layout = name_of(f);
        peers.push_back(Peer{stored_measure_song(f), "stored-" + layout});
        peers.push_back(Peer{conductor_song(f), "conductor-" + layout});
        peers.push_back(Peer{exclusive_song(f), "exclusive-" + layout});
    }
    for (const SongFormat f : BOTH) {
        const std::string layout = name_of(f);
        peers.push_back(Peer{silent_conductor_song(f, 1, 0, false), "tempo-" + layout});
        peers.push_back(Peer{silent_conductor_song(f, 1, 1, false), "muted-tempo-" + layout});
        peers.push_back(Peer{silent_conductor_song(f, 0xFF, 0, false), "deviceless-tempo-" + layout});
    }
    const std::vector<bool> same_sound = sound_the_same(peers);
    for (std::size_t i = 0; i < peers.size(); ++i) {
        // The tempo of a track without device counts (TiMidity++ drops it).
        const bool differs = peers[i].stem.rfind("deviceless-", 0) == 0;
        EXPECT_EQ(same_sound[i], !differs) << peers[i].stem;
    }
}

// Each rule's song sounds as TiMidity++ plays it, but where a rule says
// otherwise than TiMidity++ does: there the sound differs, and the case names
// the rule.
TEST_F(PeerTest, EveryRuleOfATrackSoundsAsTiMidityPlaysIt) {
    const std::vector<RuleCase> cases = rule_cases();
    std::vector<Peer> peers;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const SongPlan rcp = rule_song(cases[i]);
        peers.push_back(Peer{rcp, "rule" + std::to_string(i)});
        peers.push_back(Peer{songs::as_g36(rcp), "rule" + std::to_string(i) + "-g36"});
    }
    const std::vector<bool> same_sound = sound_the_same(peers);
    for (std::size_t i = 0; i < peers.size(); ++i) {
        // Two songs are added per case, so i / 2 finds the case again, and an odd i is the G36
        // one: songs 6 and 7 belong to case 3.
        const RuleCase& c = cases[i / 2];
        SCOPED_TRACE(std::string(c.rule) + (i % 2 == 1 ? " (G36)" : " (RCP)"));
        if (c.peer_differs == nullptr) {
            EXPECT_TRUE(same_sound[i]) << "TiMidity++ plays it otherwise";
        } else {
            // A difference is demanded and not just allowed, in both layouts. If the two came to
            // sound alike, the note in the case would no longer be true, and this fails to make
            // that known.
            EXPECT_FALSE(same_sound[i]) << "TiMidity++ now plays as the rule says: " << c.peer_differs;
        }
    }
}

// Yamaha's device and model (D1) and address and parameter (D2), each read
// as p1 then p2, against the three other readings a player could take, on an
// XG part's volume (base address 08 00 by D0). TiMidity++ cannot tell them
// apart: its MIDI output (-Om) holds no system exclusive message at all, and
// it plays a Yamaha message the same whatever its address, parameter, device
// and model (every reading sounds as every other, and as D3's XG message of
// other parameters; only unlike no message, a wait in its place). So the
// reading stays the public description's, and what is checked is that each
// song sounds from its MIDI file as TiMidity++ plays the song.
TEST_F(PeerTest, TheYamahaDeviceAndParameterSoundAsTiMidityPlaysThem) {
    const auto yamaha_song = [](Bytes commands) {
        return one_track(join({event(0xD0, 0, 0x08, 0x00), commands, note(60, 48, 40, 100), track_end()}));
    };
    const std::vector<Peer> peers{
        {yamaha_song(join({event(0xD1, 0, 0x10, 0x4C), event(0xD2, 1, 0x0B, 0x20)})), "device-model-low-value"},
        {yamaha_song(join({event(0xD1, 0, 0x4C, 0x10), event(0xD2, 1, 0x0B, 0x20)})), "model-device-low-value"},
        {yamaha_song(join({event(0xD1, 0, 0x10, 0x4C), event(0xD2, 1, 0x20, 0x0B)})), "device-model-value-low"},
        {yamaha_song(join({event(0xD1, 0, 0x4C, 0x10), event(0xD2, 1, 0x20, 0x0B)})), "model-device-value-low"},
        {yamaha_song(join({event(0xD3, 1, 0x08, 0x4C)})), "xg-note-shift"},
        {yamaha_song(join({event(0xE5, 1, 0, 0)})), "wait"},
    };
    const std::vector<bool> same_sound = sound_the_same(peers);
    for (std::size_t i = 0; i < peers.size(); ++i) {
        EXPECT_TRUE(same_sound[i]) << peers[i].stem;
    }
    const Bytes first = songs::read_file(peers[0].stem + ".rcp.wav");
    for (std::size_t i = 1; i + 1 < peers.size(); ++i) {
        EXPECT_EQ(songs::read_file(peers[i].stem + ".rcp.wav"), first) << peers[i].stem << ": TiMidity++ now tells it apart";
    }
    EXPECT_NE(songs::read_file("wait.rcp.wav"), first);
    // Its MIDI output of the song holds no system exclusive message.
    songs::write_file("empty.cfg", Bytes{});
    ASSERT_EQ(std::system("timidity -c empty.cfg -Om -o yamaha.mid device-model-low-value.rcp >/dev/null 2>&1"), 0);
    const smf::Song written = smf::read_smf(songs::read_file("yamaha.mid"));
    ASSERT_FALSE(written.notes.empty());
    for (const auto& track : written.tracks) {
        for (const smf::Message& m : track) {
            EXPECT_NE(m.bytes.at(0), 0xF0) << "TiMidity++ now writes SysEx: compare the messages themselves";
        }
    }
}

}  // namespace
}  // namespace swaygen
