#include "play/song_to_midi.h"

#include <algorithm>
#include <memory>

#include "play/performance.h"
#include "play/smf_writer.h"

namespace swaygen::play {

namespace {

// The most track chunks a MIDI file's header can count.
constexpr unsigned MAX_TRACK_CHUNKS = 0xFFFF;

template <typename Track>
FileFailure read_stored(std::FILE* input, Track& track, StoredTrack& stored) {
    const FileFailure failure = read_track(input, track);
    stored = StoredTrack{track.header.bytes.data(), track.events.data(), track.event_byte_count};
    return failure;
}

// What the first pass gathers: the conductor and the summary.
struct FirstPass {
    Conductor conductor;
    MidiSummary summary;
    unsigned tracks = 0;

    void add(const PlayedTrack& track) {
        ++tracks;
        conductor.track_names.push_back(track.setup.name);
        conductor.track_channels.push_back(track.setup.channel);
        add_capped(conductor.tempo_map, track.tempo_changes);
        add_capped(conductor.key_signatures, track.key_signatures);
        // A track that plays nothing adds no time; one that does lasts to
        // its end or its last note's, whichever is later (its messages are
        // played in time before its end).
        if (track.messages_played > 0 || !track.tempo_changes.empty() || !track.key_signatures.empty()) {
            conductor.end_tick = std::max({conductor.end_tick, track.end_tick, track.latest_note_end});
        }
        summary.notes += track.notes_struck;
        summary.tracks_with_notes += track.notes_struck > 0 ? 1 : 0;
        append(summary.endless_loops, track.endless_loops);
        append(summary.measures_not_followed, track.measures_not_followed);
        if (track.cut) {
            summary.tracks_cut.push_back(*track.cut);
        }
    }

    // The conductor is held for the whole song: it keeps no more changes
    // than one track may play.
    template <typename T>
    static void add_capped(std::vector<T>& all, const std::vector<T>& more) {
        const std::size_t room = MAX_PLAYED_EVENTS > all.size() ? MAX_PLAYED_EVENTS - all.size() : 0;
        all.insert(all.end(), more.begin(), more.begin() + static_cast<std::ptrdiff_t>(std::min(room, more.size())));
    }

    template <typename T>
    static void append(std::vector<T>& all, const std::vector<T>& more) {
        all.insert(all.end(), more.begin(), more.end());
    }

    // The header's tempo and key at tick 0 first, then the tracks' changes
    // in tick order (tracks in file order at one tick).
    void finish(const SongSetup& song) {
        conductor.song = song;
        const auto by_tick = [](const auto& a, const auto& b) { return a.tick < b.tick; };
        std::stable_sort(conductor.tempo_map.begin(), conductor.tempo_map.end(), by_tick);
        std::stable_sort(conductor.key_signatures.begin(), conductor.key_signatures.end(), by_tick);
        conductor.tempo_map.insert(conductor.tempo_map.begin(), TempoChange{0, microseconds_per_quarter(song.tempo)});
        conductor.key_signatures.insert(conductor.key_signatures.begin(), KeySignature{0, song.key_signature});
        summary.title = song.title;
        summary.tempo_defaulted = song.tempo_defaulted;
        summary.ticks_defaulted = song.ticks_defaulted;
        summary.stored_ticks_per_quarter = song.stored_ticks_per_quarter;
        summary.cm6_file = song.cm6_file;
        summary.gsd_file = song.gsd_file;
        summary.length_microseconds = microseconds_at(conductor, conductor.end_tick);
    }
};

bool write_all(std::FILE* output, const Bytes& bytes) {
    return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), output) == bytes.size();
}

}  // namespace

FileFailure play_song(std::FILE* input, const PlayOptions& options, SongSetup& song,
                      const std::function<void(const PlayedTrack&)>& each_track) {
    FileHeader header;
    const FileFailure header_failure = read_file_header(input, header);
    if (header_failure != FileFailure::none) {
        return header_failure;
    }
    song = read_song_setup(header);
    const unsigned tracks = track_count(header);
    std::unique_ptr<TrackBuffer> rcp;
    G36TrackBuffer g36;
    if (header.format == SongFormat::rcp) {
        rcp = std::make_unique<TrackBuffer>();
    }
    PlayedTrack played;
    TrackRoom room;
    PlayOptions track_options = options;
    std::uint64_t song_events = 0;
    for (unsigned number = 1; number <= tracks; ++number) {
        StoredTrack stored;
        const FileFailure failure = rcp ? read_stored(input, *rcp, stored) : read_stored(input, g36, stored);
        if (failure != FileFailure::none) {
            return failure;
        }
        const std::uint64_t song_left = options.max_song_played_events - song_events;
        track_options.max_played_events = std::min(options.max_played_events, song_left);
        play_track(song, stored, number, track_options, room, played);
        song_events += played.events_played;
        each_track(played);
    }
    return FileFailure::none;
}

FileFailure write_midi(std::FILE* input, std::FILE* output, const MidiOptions& options, MidiSummary& summary) {
    PlayOptions play;
    play.endless_loop_plays = options.endless_loop_plays;
    play.max_played_events = options.max_played_events;
    play.max_song_played_events = options.max_song_played_events;
    FirstPass first;
    SongSetup song;
    // The first read gathers the conductor and the summary: no message is kept.
    PlayOptions counted = play;
    counted.keep_messages = false;
    const FileFailure read = play_song(input, counted, song, [&first](const PlayedTrack& track) { first.add(track); });
    if (read != FileFailure::none) {
        return read;
    }
    if (first.tracks + 1 > MAX_TRACK_CHUNKS) {
        return FileFailure::too_many_tracks;  // a chunk for each track, and the conductor's
    }
    first.finish(song);
    first.summary.endless_loop_plays = options.endless_loop_plays;
    summary = first.summary;

    if (std::fseek(input, 0, SEEK_SET) != 0) {
        return FileFailure::read_failure;
    }
    bool written = write_all(output, smf_header(first.tracks + 1, song.ticks_per_quarter)) &&
                   write_all(output, conductor_chunk(first.conductor));
    ChunkRoom room;
    const FileFailure again = play_song(input, play, song, [&](const PlayedTrack& track) {
        track_chunk(track, room);
        written = written && write_all(output, room.bytes);
    });
    if (again != FileFailure::none) {
        return again;
    }
    return written ? FileFailure::none : FileFailure::write_failure;
}

}  // namespace swaygen::play
