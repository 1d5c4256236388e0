// A song as played: per track the MIDI messages at played ticks, in the order
// they were played, and the conductor (tick rate, tempo map, time and key
// signatures, texts, track names and ports). Every message knows the stored
// event it came from, so a note played in each repetition of a loop or stored
// measure leads back to its one stored event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "play/song_layout.h"
#include "play/song_to_midi.h"
#include "play/stored_song.h"

namespace swaygen::play {

// A track is cut where it would play more events than this (loops of loops
// can turn a small file into billions of events). Every stored event met
// counts, so the walk itself is bounded too.
inline constexpr std::uint64_t MAX_PLAYED_EVENTS = MidiOptions{}.max_played_events;
// The same bound on all the tracks of a song together.
inline constexpr std::uint64_t MAX_SONG_PLAYED_EVENTS = MidiOptions{}.max_song_played_events;

enum class MessageKind : std::uint8_t {
    note,     // channel, key, velocity; from tick to end
    channel,  // a channel message of status and one or two data bytes
    sysex,    // F0 and what follows, in the track's data
    text,     // a text meta event, its bytes in the track's data
    marker,   // a marker meta event, its bytes in the track's data
};

struct PlayedMessage {
    std::uint64_t tick = 0;
    std::uint64_t end = 0;     // a note's end tick
    std::uint32_t origin = 0;  // index of the stored event, from 0
    MessageKind kind = MessageKind::note;
    std::uint8_t channel = 0;  // 0..31 with the port (for text and markers: 0)
    std::uint8_t status = 0;   // a channel message's status byte (channel included)
    std::uint8_t data1 = 0;    // a note's key
    std::uint8_t data2 = 0;    // a note's velocity
    std::uint8_t size = 0;     // a channel message's bytes: 2 or 3
    // Goes before every other message at its tick (but notes that end
    // there): the marks of an endless loop's start.
    bool leads = false;
    std::uint32_t data_offset = 0;  // sysex and text: where in PlayedTrack::data
    std::uint32_t data_size = 0;
};

inline std::uint8_t port_of(std::uint8_t channel) {
    return static_cast<std::uint8_t>(channel / CHANNELS_PER_PORT);
}

struct TempoChange {
    std::uint64_t tick = 0;
    std::uint32_t microseconds_per_quarter = 0;
};

struct KeySignature {
    std::uint64_t tick = 0;
    std::uint8_t code = 0;  // as command F5 codes it
};

// Where an endless loop ended after its last play: the events played by
// then (its loop end the last), the tick, and the ticks one play takes.
struct EndlessEnd {
    std::uint64_t event = 0;
    std::uint64_t tick = 0;
    std::uint64_t length = 0;
};

struct PlayedTrack {
    unsigned number = 0;  // 1-based, in file order
    TrackSetup setup;
    bool plays = false;  // not muted; it may still have no device
    // As played: in tick order but for the marks of an endless loop's start
    // (leads), which come when the loop's end is reached.
    std::vector<PlayedMessage> messages;
    std::vector<std::uint8_t> data;
    std::vector<TempoChange> tempo_changes;
    std::vector<KeySignature> key_signatures;
    // The tick where the track's events end (its last step taken).
    std::uint64_t end_tick = 0;
    std::uint64_t events_played = 0;
    // What the messages come to, counted as they are played, also where
    // they are not kept: every message, the notes struck (velocity above
    // 0), and the latest end of one of those.
    std::uint64_t messages_played = 0;
    std::uint64_t silent_notes = 0;  // of them, notes of velocity 0, which are not written
    std::uint64_t notes_struck = 0;
    std::uint64_t latest_note_end = 0;
    std::optional<SongPlace> cut;
    std::vector<SongPlace> endless_loops;
    std::vector<SongPlace> measures_not_followed;
    // The last endless loop to end, if any.
    std::optional<EndlessEnd> last_endless;
};

struct PlayedTrack;

// Takes a track's messages as they are played, in that order, instead of
// the track's list of them (index: the message's place in that list). Each
// comes once it is complete; a note's end can still move while it sounds.
class MessageSink {
public:
    virtual void message(const PlayedTrack& track, const PlayedMessage& m, std::uint32_t index) = 0;
    // The note that is message index, still sounding, ends at end instead.
    virtual void note_end(std::uint32_t index, std::uint64_t end) = 0;

protected:
    ~MessageSink() = default;
};

struct PlayOptions {
    unsigned endless_loop_plays = 2;
    std::uint64_t max_played_events = MAX_PLAYED_EVENTS;
    std::uint64_t max_song_played_events = MAX_SONG_PLAYED_EVENTS;
    // false: a track's messages and their data are counted, not kept (the
    // rest of PlayedTrack is as when they are).
    bool keep_messages = true;
    // Where messages are kept: handed to sink as played (a track without
    // endless loops only, whose messages come in tick order), not listed;
    // their data is kept in the track's data.
    MessageSink* sink = nullptr;
    // The endless loop that ends where the track has played this many
    // events (0: none) is not left: it repeats, and the track is cut at
    // repeat_until, its notes ended there.
    std::uint64_t repeat_from_event = 0;
    std::uint64_t repeat_until = 0;
};

// A note still sounding on a channel and key: where it ends (0: none) and
// which of the track's messages it is.
struct SoundingNote {
    std::uint64_t end = 0;
    std::uint32_t message = 0;
};

// What playing a track needs besides the track, kept from one track to the
// next so that no track allocates it again.
struct TrackRoom {
    std::vector<SoundingNote> sounding;  // per channel and key; all ended between tracks
    std::vector<std::uint16_t> struck;   // the channels and keys struck in this track
};

// Plays one track of the song (number from 1) into played.
void play_track(const SongSetup& song, const StoredTrack& stored, unsigned number, const PlayOptions& options,
                TrackRoom& room, PlayedTrack& played);

// The conductor: what the first track of a MIDI file holds.
struct Conductor {
    SongSetup song;
    std::vector<TempoChange> tempo_map;  // sorted by tick; the header's tempo first, at tick 0
    std::vector<KeySignature> key_signatures;  // sorted; the header's first
    std::vector<std::string> track_names;
    std::vector<int> track_channels;  // as the track headers say: port and channel, or NO_DEVICE
    std::uint64_t end_tick = 0;       // the latest end of any track
};

// Microseconds per quarter note at a tempo in quarter notes per minute, times
// 64 over a factor (64 = as set); within what a tempo meta event can say.
std::uint32_t microseconds_per_quarter(unsigned tempo, unsigned factor = 64);

// The played time of a tick at the tempo map.
std::uint64_t microseconds_at(const Conductor& conductor, std::uint64_t tick);

// Reads the song from input, from where it stands, through the header check
// and track streaming, and plays its tracks one after the other, handing each
// to each_track; only one track is held at a time. Each track plays no more
// events than are left of the song's bound. What cannot be read is reported
// as the track streaming reports it.
FileFailure play_song(std::FILE* input, const PlayOptions& options, SongSetup& song,
                      const std::function<void(const PlayedTrack&)>& each_track);

}  // namespace swaygen::play
