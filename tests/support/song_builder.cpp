/*
 * Turns a SongPlan into the bytes of an RCP or G36 song file and also composes the demo songs.
 * Event builders yield short byte runs that join strings into a track's events; make_song then
 * lays down the file header, each track behind its own header, and the trailing bytes. Headers
 * start as zeroed blocks of fixed size and get their fields written at fixed offsets, so no field
 * moves another. The plan's format picks the layout, and the track events must already have that
 * format's event size, since make_track copies them unchanged.
 */
#include "song_builder.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "rcp/layout.h"

namespace swaygen::songs {

namespace {

// File header fields beyond what swaygen itself reads, laid out so that RCP
// players accept the song: title, memo, timebase, tempo, time signature, key,
// play bias, CM6 and GSD file names, and the track count with the timebase's
// high byte.
constexpr std::size_t MAGIC_LINE_END_OFFSET = 28;  // CR LF after the magic
// The header areas adjoin, so a size can't grow alone: the title's 64 bytes end at 0x60, where the
// memo begins. Likewise 32 rhythm entries of 16 bytes run from 0x206 to 0x406, and eight SysEx
// entries of 48 bytes from there to 0x586, the header's end at 1414.
constexpr std::size_t TITLE_OFFSET = 0x20;
constexpr std::size_t TITLE_SIZE = 64;
constexpr std::size_t MEMO_OFFSET = 0x60;
constexpr std::size_t MEMO_SIZE = 336;
constexpr std::size_t MEMO_LINE_SIZE = 28;
constexpr std::size_t TIMEBASE_OFFSET = 0x1C0;
constexpr std::size_t TIMEBASE_HIGH_OFFSET = 0x1E7;
constexpr std::size_t TEMPO_OFFSET = 0x1C1;
constexpr std::size_t BEAT_NUMERATOR_OFFSET = 0x1C2;
constexpr std::size_t BEAT_DENOMINATOR_OFFSET = 0x1C3;
constexpr std::size_t KEY_OFFSET = 0x1C4;
constexpr std::size_t PLAY_BIAS_OFFSET = 0x1C5;
constexpr std::size_t USER_SYSEX_OFFSET = 0x406;
constexpr std::size_t USER_SYSEX_NAME_SIZE = 24;
constexpr std::size_t USER_SYSEX_SIZE = 24;
constexpr std::size_t CM6_NAME_OFFSET = 0x1C6;
constexpr std::size_t GSD_NAME_OFFSET = 0x1D6;
constexpr std::size_t FILE_NAME_SIZE = 16;
constexpr std::size_t RHYTHM_NAMES_OFFSET = 0x206;
constexpr std::size_t RHYTHM_ENTRY_SIZE = 16;
constexpr std::size_t RHYTHM_NAME_SIZE = 14;
constexpr std::size_t RHYTHM_ENTRIES = 32;

// Track header fields after the size (2 bytes, G36: 4): track number,
// rhythm mode, channel, key, tick offset, mute, then a 36-byte name.
constexpr std::size_t TRACK_NUMBER_FIELD = 0;
constexpr std::size_t TRACK_CHANNEL_FIELD = 2;
constexpr std::size_t TRACK_KEY_FIELD = 3;
constexpr std::size_t TRACK_OFFSET_FIELD = 4;
constexpr std::size_t TRACK_MUTE_FIELD = 5;
constexpr std::size_t TRACK_COMMENT_FIELD = 6;
constexpr std::size_t TRACK_COMMENT_SIZE = 36;
// Six one-byte fields and the 36-byte name fill the rest of a track header exactly: 2 + 6 + 36 is
// 44 bytes for RCP, 4 + 6 + 36 is 46 for G36.
constexpr std::size_t RCP_TRACK_FIELDS = 2;
constexpr std::size_t G36_TRACK_FIELDS = 4;

// G36 header bytes that swaygen does not read, as a player reads them.
constexpr std::size_t G36_TITLE_OFFSET = 0x20;
constexpr std::size_t G36_TITLE_SIZE = 128;
constexpr std::size_t G36_MEMO_OFFSET = 0xA0;
// Twelve memo lines of 30 bytes take 360 bytes from 0xA0 and end at 0x208, where the G36 track
// count is stored.
constexpr std::size_t G36_MEMO_LINE_SIZE = 30;
constexpr std::size_t MEMO_LINES = 12;
constexpr std::size_t G36_TIMEBASE_OFFSET = 0x20A;
constexpr std::size_t G36_TEMPO_OFFSET = 0x20C;
constexpr std::size_t G36_BEAT_NUMERATOR_OFFSET = 0x20E;
constexpr std::size_t G36_BEAT_DENOMINATOR_OFFSET = 0x20F;
constexpr std::size_t G36_KEY_OFFSET = 0x210;
constexpr std::size_t G36_PLAY_BIAS_OFFSET = 0x211;
constexpr std::size_t G36_USER_SYSEX_OFFSET = 0xB18;

// Blanks the whole field first, so short text ends in spaces and not in a zero byte: "Bass" in a
// 36-byte field is followed by 32 spaces. Longer text is cut at size. The field must lie inside
// bytes, which is never resized here.
void put_text(Bytes& bytes, std::size_t offset, std::size_t size, const std::string& text) {
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), size, std::uint8_t{' '});
    std::copy_n(text.begin(), std::min(size, text.size()), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Writes all twelve lines whatever the plan holds: missing ones become spaces and those past the
// twelfth are dropped. The third RCP line starts at 0x60 + 2 * 28 = 0x98.
void put_memo(Bytes& bytes, std::size_t offset, std::size_t line_size, const std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < MEMO_LINES; ++i) {
        put_text(bytes, offset + i * line_size, line_size, i < lines.size() ? lines[i] : "");
    }
}

// Each entry is a 24-byte name followed by 24 data bytes, so the second RCP entry has its name at
// 0x436 and its data at 0x44E. Data is cut at 24 bytes; entries the plan doesn't give stay zero,
// name included.
void put_user_sysex(Bytes& bytes, std::size_t offset, const std::vector<Bytes>& sysex) {
    for (std::size_t i = 0; i < sysex.size() && i < 8; ++i) {
        const std::size_t at = offset + i * (USER_SYSEX_NAME_SIZE + USER_SYSEX_SIZE);
        put_text(bytes, at, USER_SYSEX_NAME_SIZE, "sysex " + std::to_string(i + 1));
        std::copy_n(sysex[i].begin(), std::min(USER_SYSEX_SIZE, sysex[i].size()),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + USER_SYSEX_NAME_SIZE));
    }
}

// The fields after a track header's size.
void put_track_fields(Bytes& bytes, std::size_t fields, const TrackPlan& track, unsigned number) {
    bytes[fields + TRACK_NUMBER_FIELD] = static_cast<std::uint8_t>(number);
    bytes[fields + TRACK_CHANNEL_FIELD] = track.channel;
    bytes[fields + TRACK_KEY_FIELD] = track.key;
    bytes[fields + TRACK_OFFSET_FIELD] = track.tick_offset;
    bytes[fields + TRACK_MUTE_FIELD] = track.mute;
    put_text(bytes, fields + TRACK_COMMENT_FIELD, TRACK_COMMENT_SIZE, track.comment);
}

}  // namespace

Bytes event(std::uint8_t code, std::uint8_t step, std::uint8_t gate, std::uint8_t velocity) {
    return Bytes{code, step, gate, velocity};
}

Bytes note(std::uint8_t key, std::uint8_t step, std::uint8_t gate, std::uint8_t velocity) {
    return event(key, step, gate, velocity);
}

Bytes measure_end() {
    return event(MEASURE_END, 0, 0, 0);
}

Bytes same_measure() {
    return event(SAME_MEASURE, 0, 0, 0);
}

Bytes track_end() {
    return event(TRACK_END, 0, 0, 0);
}

Bytes program_change(std::uint8_t step, std::uint8_t program) {
    // The program travels in the gate byte, which is why as_g36 must not scale the gate of a
    // command.
    return event(0xEC, step, program, 0);
}

Bytes control_change(std::uint8_t step, std::uint8_t controller, std::uint8_t value) {
    return event(0xEB, step, controller, value);
}

namespace g36 {

// The arguments keep the RCP order while the file puts velocity second and both times last, low
// byte first. So key 60, step 480, gate 400, velocity 100 becomes 3C 64 E0 01 90 01.
Bytes event(std::uint8_t code, std::uint16_t step, std::uint16_t gate, std::uint8_t velocity) {
    Bytes bytes(G36_EVENT_SIZE, 0);
    bytes[G36_EVENT_CODE] = code;
    bytes[G36_EVENT_VELOCITY] = velocity;
    store_u16_le(&bytes[G36_EVENT_STEP], step);
    store_u16_le(&bytes[G36_EVENT_GATE], gate);
    return bytes;
}

Bytes note(std::uint8_t key, std::uint16_t step, std::uint16_t gate, std::uint8_t velocity) {
    // Inside this namespace the plain name event means the 6-byte builder, which hides the outer
    // one; the marker builders below rely on this too.
    return event(key, step, gate, velocity);
}

Bytes measure_end() {
    return event(MEASURE_END, 0, 0, 0);
}

Bytes same_measure() {
    return event(SAME_MEASURE, 0, 0, 0);
}

Bytes track_end() {
    return event(TRACK_END, 0, 0, 0);
}

}  // namespace g36

// Builds a new vector from copies, so a run may be extended by joining it with itself as the first
// part, as drum_measure does.
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Gives the raw stored value: a 0 stays 0 here, and padded turns it into the default count. An RCP
// song ignores g36_track_count even when it is set.
unsigned stored_track_count(const SongPlan& song) {
    return song.format == SongFormat::g36 ? song.g36_track_count.value_or(song.track_count_byte)
                                          : song.track_count_byte;
}

namespace {

Bytes make_g36_file_header(const SongPlan& song) {
    Bytes header(G36_FILE_HEADER_SIZE, 0);
    std::copy_n(G36_MAGIC, G36_MAGIC_SIZE, header.begin());
    put_text(header, G36_TITLE_OFFSET, G36_TITLE_SIZE, song.title);
    put_memo(header, G36_MEMO_OFFSET, G36_MEMO_LINE_SIZE, song.comment_lines);
    store_u16_le(&header[G36_TRACK_COUNT_OFFSET], static_cast<std::uint16_t>(stored_track_count(song)));
    store_u16_le(&header[G36_TIMEBASE_OFFSET], song.timebase);
    store_u16_le(&header[G36_TEMPO_OFFSET], song.tempo);
    header[G36_BEAT_NUMERATOR_OFFSET] = song.beat_numerator;
    header[G36_BEAT_DENOMINATOR_OFFSET] = song.beat_denominator;
    header[G36_KEY_OFFSET] = song.key_signature;
    header[G36_PLAY_BIAS_OFFSET] = song.play_bias;
    put_user_sysex(header, G36_USER_SYSEX_OFFSET, song.user_sysex);
    return header;
}

Bytes make_g36_track(const TrackPlan& track, unsigned number) {
    Bytes bytes(G36_TRACK_HEADER_SIZE, 0);
    const auto size = static_cast<std::uint32_t>(G36_TRACK_HEADER_SIZE + track.events.size());
    // An override changes only the number written, not the bytes that follow, so a test can make a
    // header that disagrees with its track. Without one the size counts the header too: two events
    // give 46 + 12 = 58.
    store_u32_le(&bytes[G36_TRACK_SIZE_OFFSET], track.size_field.value_or(size));
    put_track_fields(bytes, G36_TRACK_FIELDS, track, number);
    bytes.insert(bytes.end(), track.events.begin(), track.events.end());
    return bytes;
}

}  // namespace

Bytes make_file_header(const SongPlan& song) {
    if (song.format == SongFormat::g36) {
        return make_g36_file_header(song);
    }
    Bytes header(FILE_HEADER_SIZE, 0);
    std::copy_n(MAGIC, MAGIC_SIZE, header.begin());
    header[MAGIC_LINE_END_OFFSET] = 0x0D;
    header[MAGIC_LINE_END_OFFSET + 1] = 0x0A;
    put_text(header, TITLE_OFFSET, TITLE_SIZE, song.title);
    put_text(header, MEMO_OFFSET, MEMO_SIZE, "");
    put_memo(header, MEMO_OFFSET, MEMO_LINE_SIZE, song.comment_lines);
    // Only the low byte goes here; the high byte is written at 0x1E7 below. A timebase of 480,
    // 0x1E0, is stored as E0 here and 01 there.
    header[TIMEBASE_OFFSET] = static_cast<std::uint8_t>(song.timebase);
    // One byte holds the tempo, so RCP plans need 255 or less: 300 would be stored as 44.
    header[TEMPO_OFFSET] = static_cast<std::uint8_t>(song.tempo);
    header[BEAT_NUMERATOR_OFFSET] = song.beat_numerator;
    header[BEAT_DENOMINATOR_OFFSET] = song.beat_denominator;
    header[KEY_OFFSET] = song.key_signature;
    header[PLAY_BIAS_OFFSET] = song.play_bias;
    put_user_sysex(header, USER_SYSEX_OFFSET, song.user_sysex);
    put_text(header, CM6_NAME_OFFSET, FILE_NAME_SIZE, "");
    put_text(header, GSD_NAME_OFFSET, FILE_NAME_SIZE, "");
    header[TRACK_COUNT_OFFSET] = song.track_count_byte;
    for (std::size_t i = 0; i < RHYTHM_ENTRIES; ++i) {
        // Blanks the 14 name bytes of each 16-byte entry; the last two stay zero.
        put_text(header, RHYTHM_NAMES_OFFSET + i * RHYTHM_ENTRY_SIZE, RHYTHM_NAME_SIZE, "");
    }
    header[TIMEBASE_HIGH_OFFSET] = static_cast<std::uint8_t>(song.timebase >> 8);
    return header;
}

Bytes make_track(const TrackPlan& track, unsigned number, SongFormat format) {
    if (format == SongFormat::g36) {
        return make_g36_track(track, number);
    }
    Bytes bytes(TRACK_HEADER_SIZE, 0);
    const auto size = static_cast<std::uint16_t>(TRACK_HEADER_SIZE + track.events.size());
    store_u16_le(&bytes[TRACK_SIZE_OFFSET], static_cast<std::uint16_t>(track.size_field.value_or(size)));
    put_track_fields(bytes, RCP_TRACK_FIELDS, track, number);
    bytes.insert(bytes.end(), track.events.begin(), track.events.end());
    return bytes;
}

// Writes exactly the tracks in the plan. The count in the header comes from the plan's own fields
// and not from the number of tracks, so a song that should have them agree goes through padded
// first.
Bytes make_song(const SongPlan& song) {
    Bytes bytes = make_file_header(song);
    unsigned number = 1;
    for (const TrackPlan& track : song.tracks) {
        const Bytes t = make_track(track, number++, song.format);
        bytes.insert(bytes.end(), t.begin(), t.end());
    }
    bytes.insert(bytes.end(), song.trailing.begin(), song.trailing.end());
    return bytes;
}

// Adds up the real lengths of the built pieces, so a size_field override doesn't shift the result,
// and trailing bytes are not counted. Two RCP tracks of one event each end at 1414 + 48 = 1462 and
// at 1510.
std::vector<std::size_t> track_end_offsets(const SongPlan& song) {
    std::vector<std::size_t> ends;
    std::size_t at = make_file_header(song).size();
    unsigned number = 1;
    for (const TrackPlan& track : song.tracks) {
        at += make_track(track, number++, song.format).size();
        ends.push_back(at);
    }
    return ends;
}

// The format and stored count must be set before the call, as they decide the end marker's size
// and how many tracks to add. A plan that already has enough tracks comes back unchanged; none are
// removed.
SongPlan padded(SongPlan song) {
    const unsigned stored = stored_track_count(song);
    const unsigned count = stored == 0 ? DEFAULT_TRACK_COUNT : stored;
    const Bytes end = song.format == SongFormat::g36 ? g36::track_end() : track_end();
    while (song.tracks.size() < count) {
        song.tracks.push_back(TrackPlan{0xFF, end, std::nullopt, ""});
    }
    return song;
}

namespace {

// One measure of the drums: a hi-hat on every eighth, the bass drum on 1 and
// 3 and after 3, the snare on 2 and 4; each struck together with the hi-hat
// (step 0).
Bytes drum_measure() {
    constexpr std::uint8_t KICK = 36;
    constexpr std::uint8_t SNARE = 38;
    constexpr std::uint8_t HI_HAT = 42;
    Bytes measure;
    // Eight hi-hat steps of 24 ticks make 192, a full 4/4 measure at 48 ticks per quarter note.
    for (unsigned eighth = 0; eighth < 8; ++eighth) {
        if (eighth == 0 || eighth == 4 || eighth == 5) {
            // A step is the time to the next event, so the step-0 drum has to come before the
            // hi-hat it sounds with; placed after it, the drum would fall 24 ticks late.
            measure = join({measure, note(KICK, 0, 12, eighth == 5 ? 84 : 104)});
        }
        if (eighth == 2 || eighth == 6) {
            measure = join({measure, note(SNARE, 0, 12, 100)});
        }
        measure = join({measure, note(HI_HAT, 24, 12, eighth % 2 == 0 ? 92 : 64)});
    }
    return join({measure, measure_end()});
}

}  // namespace

// Each of the four parts lasts three measures of 192 ticks, 576 in all, so a changed step must be
// balanced within its measure or the parts drift apart. Gates are free of this: the melody's gate
// of 60 on a step of 48 holds the note 12 ticks into the next one.
SongPlan demo_song() {
    SongPlan song;
    song.title = "Driftwell demo";
    song.track_count_byte = 18;
    song.timebase = 48;
    song.tempo = 120;
    // Melody: two measures of quarter and eighth notes, with a program change
    // (piano) and a volume control at the start.
    TrackPlan melody{0, join({program_change(0, 0), control_change(0, 7, 100),
                              note(60, 48, 40, 100), note(62, 48, 46, 96), note(64, 24, 20, 90), note(65, 24, 20, 90),
                              note(67, 48, 60, 110), measure_end(),
                              note(69, 48, 44, 100), note(67, 48, 44, 92), note(65, 48, 40, 88), note(64, 48, 47, 84),
                              measure_end(),
                              note(62, 96, 90, 100), note(60, 96, 95, 104), measure_end(), track_end()}),
                     std::nullopt, "Melody (piano)"};
    // Chords (strings): step-0 notes sound together with the note that
    // follows them.
    TrackPlan chords{1, join({program_change(0, 48),
                              note(48, 0, 180, 80), note(52, 0, 180, 80), note(55, 192, 180, 84), measure_end(),
                              note(53, 0, 90, 76), note(57, 0, 90, 76), note(60, 96, 90, 80),
                              note(55, 0, 90, 76), note(59, 0, 90, 76), note(62, 96, 90, 80), measure_end(),
                              note(48, 0, 180, 80), note(52, 0, 180, 80), note(55, 192, 180, 84), measure_end(),
                              track_end()}),
                     std::nullopt, "Chords (strings)"};
    // Bass (fingered): eighth notes on one pitch.
    TrackPlan bass{2, join({program_change(0, 33),
                            note(36, 24, 20, 100), note(36, 24, 20, 90), note(36, 24, 20, 100), note(36, 24, 20, 90),
                            note(36, 24, 20, 100), note(36, 24, 20, 90), note(36, 24, 20, 100), note(36, 24, 20, 90),
                            measure_end(),
                            note(41, 48, 40, 100), note(43, 48, 40, 100), note(41, 48, 40, 100), note(43, 48, 40, 100),
                            measure_end(),
                            note(36, 192, 180, 100), measure_end(), track_end()}),
                   std::nullopt, "Bass (fingered)"};
    // Drums: a rhythm track (no transposition) on channel 10, the General
    // MIDI drum map's, ending on the bass drum and a crash cymbal.
    TrackPlan drums{9, join({drum_measure(), drum_measure(), note(36, 0, 12, 104), note(49, 192, 180, 100),
                             measure_end(), track_end()}),
                    std::nullopt, "Drums", 0x80};
    song.tracks = {melody, chords, bass, drums};
    // Four tracks against a stored count of 18 leave 14 empty ones to add.
    return padded(song);
}

// Leaves the timebase alone, so a caller that scales the steps must multiply it by the same factor
// to keep the speed. A scale up to 257 keeps the largest byte, 255, within 16 bits.
SongPlan as_g36(const SongPlan& song, unsigned scale) {
    SongPlan converted = song;
    converted.format = SongFormat::g36;
    for (TrackPlan& track : converted.tracks) {
        const Bytes& events = track.events;
        Bytes wide;
        std::size_t i = 0;
        for (; i + EVENT_SIZE <= events.size(); i += EVENT_SIZE) {
            const std::uint8_t code = events[i + EVENT_CODE];
            const unsigned step = events[i + EVENT_STEP];
            const unsigned gate = events[i + EVENT_GATE];
            // Notes and timed commands get longer steps, while later codes keep theirs. With a
            // scale of 10 a note's step 192 and gate 180 become 1920 and 1800, but a volume change
            // keeps gate 7, its controller number.
            const unsigned timed = code < TIMED_LIMIT ? scale : 1;  // a command's gate byte is no time
            const Bytes e = g36::event(code, static_cast<std::uint16_t>(step * timed),
                                       static_cast<std::uint16_t>(code < NOTE_LIMIT ? gate * scale : gate),
                                       events[i + EVENT_VELOCITY]);
            wide.insert(wide.end(), e.begin(), e.end());
        }
        // After the loop i stands at the first byte of an incomplete event, or at the end: of 10
        // bytes, two events are widened and the last 2 copied.
        wide.insert(wide.end(), events.begin() + static_cast<std::ptrdiff_t>(i), events.end());
        track.events = wide;
        // An override described the 4-byte events; without it make_g36_track computes the new
        // size.
        track.size_field.reset();
    }
    return converted;
}

SongPlan g36_demo_song() {
    SongPlan song = demo_song();
    song.title = "Driftwell demo (G36)";
    song.g36_track_count = 36;
    song.timebase = 480;
    // Conversion has to come before padding: only a G36 plan uses the count of 36, and the added
    // tracks need 6-byte end markers. The 18 tracks from demo_song are converted, then 18 more are
    // added.
    return padded(as_g36(song, 10));
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state and the write then does nothing, so this
    // one check covers both.
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    // Stream buffer iterators take every byte as it is, without skipping whitespace; an empty file
    // gives an empty vector.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace swaygen::songs
