// The Standard MIDI File reader that the player tests rely on, on files built
// byte by byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "smf_reader.h"

namespace swaygen::smf {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the low size bytes of value, most significant first. For 480 in two bytes, shift is 8
// and then 0, so 0x01 and 0xE0 are added; the cast drops higher bits. shift must stay signed,
// since the loop ends when it falls to -8.
void put_be(Bytes& bytes, std::uint32_t value, int size) {
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// type must point to at least four characters; the string's closing zero is not copied. The length
// is taken from body, so a file cut or patched after this keeps its old length.
Bytes chunk(const char* type, const Bytes& body) {
    Bytes bytes(type, type + 4);
    put_be(bytes, static_cast<std::uint32_t>(body.size()), 4);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// A file of the given format and division holding the given track bodies.
Bytes smf(unsigned format, unsigned division, std::initializer_list<Bytes> tracks) {
    Bytes header;
    put_be(header, format, 2);
    put_be(header, static_cast<std::uint32_t>(tracks.size()), 2);
    put_be(header, division, 2);
    Bytes bytes = chunk("MThd", header);
    for (const Bytes& track : tracks) {
        const Bytes t = chunk("MTrk", track);
        bytes.insert(bytes.end(), t.begin(), t.end());
    }
    return bytes;
}

// Delta time 0, then the end-of-track meta event with a data length of 0.
const Bytes END = {0x00, 0xFF, 0x2F, 0x00};

// Joins the events and closes them with END. A test that needs a missing or misplaced end passes
// plain Bytes to smf() instead.
Bytes track(std::initializer_list<Bytes> parts) {
    Bytes bytes;
    for (const Bytes& part : parts) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    bytes.insert(bytes.end(), END.begin(), END.end());
    return bytes;
}

bool same(const Note& a, const Note& b) {
    return a.track == b.track && a.channel == b.channel && a.key == b.key && a.velocity == b.velocity &&
           a.start == b.start && a.end == b.end;
}

// Compares by position, so the order of song.notes counts too. The size check comes first because
// the loop indexes song.notes by the expected count. A failed ASSERT leaves only this helper, and
// the calling test goes on.
void expect_notes(const Song& song, const std::vector<Note>& expected) {
    ASSERT_EQ(song.notes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Note& n = song.notes[i];
        EXPECT_TRUE(same(n, expected[i])) << "note " << i << ": track " << n.track << " channel " << n.channel
                                          << " key " << n.key << " velocity " << n.velocity << " ticks "
                                          << n.start << ".." << n.end;
    }
}

TEST(SmfReader, ReadsRunningStatusVelocityZeroOffsAndLongDeltas) {
    // Running status lets key 64 and the velocity-0 event reuse 0x93. The delta 0x81 0x00 is 1 *
    // 128 + 0 = 128, so key 64 ends at tick 224. The later events have different lengths, and
    // misjudging one would throw the reader off before the end of the track.
    const Song song = read_smf(smf(0, 96, {track({
        {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},  // tempo
        {0x00, 0xC3, 0x05},                          // program change, one data byte
        {0x00, 0x93, 60, 100},                       // note-on
        {0x00, 64, 90},                              // running status
        {0x60, 60, 0},                               // velocity 0: off, at 96
        {0x81, 0x00, 0x83, 64, 10},                  // note-off at 96 + 128
        {0x00, 0xF0, 0x02, 0x7E, 0xF7},              // system exclusive
        {0x10, 0xB3, 7, 100},                        // control change
        {0x00, 0xE3, 0x00, 0x40},                    // pitch bend
    })}));
    EXPECT_EQ(song.format, 0u);
    EXPECT_EQ(song.division, 96u);
    expect_notes(song, {{0, 3, 60, 100, 0, 96}, {0, 3, 64, 90, 0, 224}});
    EXPECT_EQ(song.stray_note_offs, 0u);
    EXPECT_EQ(song.unterminated_notes, 0u);
}

TEST(SmfReader, KeepsTracksApartAndCountsUnmatchedNotes) {
    // In track 1 the notes start at 16 and 32 and the note-offs fall at 48 and 64. In track 2 the
    // stray note-off and the endless note are both at 8, and key 65 sounds from 16 to 24. The
    // expected list is ordered by start tick across tracks.
    const Song song = read_smf(smf(1, 480, {
        track({{0x00, 0xFF, 0x03, 0x01, 'x'}}),  // a conductor track with a name only
        track({{0x10, 0x90, 60, 50}, {0x10, 0x90, 60, 60}, {0x10, 0x80, 60, 0}, {0x10, 0x80, 60, 0}}),
        track({{0x08, 0x81, 62, 0}, {0x00, 0x91, 62, 70}, {0x08, 0x91, 65, 70}, {0x08, 0x81, 65, 0}}),
    }));
    EXPECT_EQ(song.format, 1u);
    // Each track counts from 0; overlapping notes of one key end first in, first
    // out; the first note-off of track 2 has no note, its key-62 note no end.
    expect_notes(song, {{1, 0, 60, 50, 16, 48}, {2, 1, 65, 70, 16, 24}, {1, 0, 60, 60, 32, 64}});
    EXPECT_EQ(song.stray_note_offs, 1u);
    EXPECT_EQ(song.unterminated_notes, 1u);
}

TEST(SmfReader, ReadsTimiditysShortTimeSignatureAndTheStandardOne) {
    const Bytes full = {0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08};
    // The length byte still says 4 although two data bytes follow. Taking four would swallow the
    // 0x00 0xC0 that opens notes and leave a data byte without a status.
    const Bytes short_form = {0x00, 0xFF, 0x58, 0x04, 0x03, 0x03};  // 3/8, clocks and 32nds missing
    const Bytes notes = {0x00, 0xC0, 0x00, 0x00, 0x90, 60, 100, 0x30, 0x80, 60, 0};
    for (const Bytes& signature : {full, short_form}) {
        const Song song = read_smf(smf(0, 144, {track({full, signature, notes})}));
        expect_notes(song, {{0, 0, 60, 100, 0, 48}});
    }
}

TEST(SmfReader, RefusesMalformedFiles) {
    const Bytes note = {0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0};
    // Passed without track(), so the chunk has no end-of-track event.
    Bytes no_end = smf(0, 96, {note});
    Bytes cut = smf(0, 96, {track({note})});
    // Removes 0xFF 0x2F 0x00 from the end, while the chunk length still says 12 with only 9 bytes
    // left.
    cut.resize(cut.size() - 3);
    // The set top bit of the division marks SMPTE time instead of ticks per quarter note.
    Bytes smpte = smf(0, 0xE728, {track({note})});
    Bytes format2 = smf(2, 96, {track({note})});
    Bytes bad_magic = smf(0, 96, {track({note})});
    bad_magic[1] = 'X';
    // The first event begins with a data byte, and no earlier status exists for it to reuse.
    const Bytes orphan_data = smf(0, 96, {track({{0x00, 60, 100}})});
    // The note-on lies inside the chunk's declared length but after the end-of-track event.
    const Bytes end_not_last = smf(0, 96, {Bytes{0x00, 0xFF, 0x2F, 0x00, 0x00, 0x90, 60, 100}});
    for (const Bytes& bytes : {no_end, cut, smpte, format2, bad_magic, orphan_data, end_not_last}) {
        EXPECT_THROW(read_smf(bytes), SmfError);
    }
}

}  // namespace
}  // namespace swaygen::smf
