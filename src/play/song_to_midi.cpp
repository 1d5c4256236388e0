#include "play/song_to_midi.h"

#include <algorithm>
#include <optional>

#include "play/performance.h"
#include "play/smf_writer.h"

namespace swaygen::play {

namespace {

// The most track chunks a MIDI file's header can count.
constexpr unsigned MAX_TRACK_CHUNKS = 0xFFFF;

// The song's bound on played events, as far as tracks have used it.
struct SongBound {
    std::uint64_t track_most = 0;
    std::uint64_t song_most = 0;
    std::uint64_t used = 0;

    std::uint64_t left() const { return std::min(track_most, song_most - used); }
};

template <typename T>
void append(std::vector<T>& all, const std::vector<T>& more) {
    all.insert(all.end(), more.begin(), more.end());
}

// The conductor is held for the whole song: it keeps no more changes than
// one track may play.
template <typename T>
void add_capped(std::vector<T>& all, const std::vector<T>& more) {
    const std::size_t room = MAX_PLAYED_EVENTS > all.size() ? MAX_PLAYED_EVENTS - all.size() : 0;
    all.insert(all.end(), more.begin(), more.begin() + static_cast<std::ptrdiff_t>(std::min(room, more.size())));
}

// A track as written: where its chunk stands among the chunks, whether it
// holds more than its name and port, and what it adds to the summary; with
// what is needed to play it again with its last endless loop repeating.
struct WrittenTrack {
    std::size_t offset = 0;
    std::size_t size = 0;
    bool holds_events = false;
    std::uint64_t notes = 0;
    std::optional<SongPlace> cut;
    std::uint64_t events_played = 0;
    std::uint64_t end = 0;  // of its events or its last note, whichever is later
    std::optional<EndlessEnd> last_endless;
    std::optional<Bytes> replaced;  // the chunk played again
    // The track's tempo and key changes, for the conductor.
    std::vector<TempoChange> tempo_changes;
    std::vector<KeySignature> key_signatures;
};

// The song played track by track into chunks held in memory, the conductor
// gathered on the way, then the tracks whose last endless loop ends before
// the song does played again to its end.
class SongWriter {
public:
    // song_bytes: the stored song's size, from which the chunks' size is
    // guessed (half as much again, as its events take more bytes in MIDI).
    SongWriter(const SongSetup& song, const MidiOptions& options, std::size_t song_bytes) : song_(song), options_(options) {
        chunks_.reserve(song_bytes + song_bytes / 2);
        play_.endless_loop_plays = options.endless_loop_plays;
        bound_ = SongBound{options.max_played_events, options.max_song_played_events, 0};
    }

    void add(const StoredTrack& stored, unsigned number) {
        PlayOptions play = play_;
        play.max_played_events = bound_.left();
        play_track(song_, stored, number, play, room_, played_);
        bound_.used += played_.events_played;
        gather_end(played_);
        append(summary_.endless_loops, played_.endless_loops);
        append(summary_.measures_not_followed, played_.measures_not_followed);
        WrittenTrack written;
        written.offset = chunks_.size();
        written.holds_events = track_chunk(played_, options_.text, chunk_room_, chunks_);
        written.size = chunks_.size() - written.offset;
        written.notes = played_.notes_struck;
        written.cut = played_.cut;
        written.events_played = played_.events_played;
        written.last_endless = played_.last_endless;
        written.end = std::max(played_.end_tick, played_.latest_note_end);
        written.tempo_changes = played_.tempo_changes;
        written.key_signatures = played_.key_signatures;
        tracks_.push_back(std::move(written));
    }

    // The song's length known, the tracks that repeat their last endless
    // loop to it, and the summary.
    void finish(const std::vector<StoredTrack>& stored) {
        for (std::size_t t = 0; t < tracks_.size(); ++t) {
            if (repeats(tracks_[t])) {
                play_again(stored[t], static_cast<unsigned>(t + 1), tracks_[t]);
            }
        }

        finish_conductor();
        for (const WrittenTrack& track : tracks_) {
            summary_.notes += track.notes;
            summary_.tracks_with_notes += track.notes > 0 ? 1u : 0u;
            if (track.cut) {
                summary_.tracks_cut.push_back(*track.cut);
            }
        }
    }

    bool write(std::FILE* output) const {
        unsigned kept = 0;
        for (const WrittenTrack& track : tracks_) {
            kept += written(track) ? 1u : 0u;
        }
        bool done = write_all(output, smf_header(kept + 1, song_.ticks_per_quarter)) &&
                    write_all(output, conductor_chunk(conductor_, options_.text));
        for (const WrittenTrack& track : tracks_) {
            if (!done || !written(track)) {
                continue;
            }
            done = track.replaced ? write_all(output, *track.replaced)
                                  : write_all(output, chunks_.data() + track.offset, track.size);
        }
        return done;
    }

    const MidiSummary& summary() const { return summary_; }

private:
    static bool write_all(std::FILE* output, const Bytes& bytes) { return write_all(output, bytes.data(), bytes.size()); }
    static bool write_all(std::FILE* output, const std::uint8_t* bytes, std::size_t size) {
        return size == 0 || std::fwrite(bytes, 1, size, output) == size;
    }

    bool written(const WrittenTrack& track) const { return track.holds_events || options_.all_tracks; }

    void gather_end(const PlayedTrack& track) {
        conductor_.track_names.push_back(track.setup.name);
        conductor_.track_channels.push_back(track.setup.channel);
        // A track that plays nothing adds no time; one that does lasts to
        // its end or its last note's, whichever is later (its messages are
        // played in time before its end).
        if (track.messages_played > 0 || !track.tempo_changes.empty() || !track.key_signatures.empty()) {
            conductor_.end_tick = std::max({conductor_.end_tick, track.end_tick, track.latest_note_end});
        }
    }

    // The header's tempo and key at tick 0 first, then the tracks' changes
    // in tick order (tracks in file order at one tick); of the tempo changes
    // at one tick only the last, which is the one that holds.
    void finish_conductor() {
        conductor_.song = song_;
        for (const WrittenTrack& track : tracks_) {
            add_capped(conductor_.tempo_map, track.tempo_changes);
            add_capped(conductor_.key_signatures, track.key_signatures);
        }
        const auto by_tick = [](const auto& a, const auto& b) { return a.tick < b.tick; };
        std::vector<TempoChange>& tempo = conductor_.tempo_map;
        tempo.insert(tempo.begin(), TempoChange{0, microseconds_per_quarter(song_.tempo)});
        std::stable_sort(tempo.begin(), tempo.end(), by_tick);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < tempo.size(); ++i) {
            const bool last_at_tick = i + 1 == tempo.size() || tempo[i + 1].tick != tempo[i].tick;
            if (last_at_tick) {
                tempo[kept++] = tempo[i];
            }
        }
        tempo.resize(kept);
        std::stable_sort(conductor_.key_signatures.begin(), conductor_.key_signatures.end(), by_tick);
        conductor_.key_signatures.insert(conductor_.key_signatures.begin(), KeySignature{0, song_.key_signature});
        summary_.title = song_.title;
        summary_.tempo_defaulted = song_.tempo_defaulted;
        summary_.ticks_defaulted = song_.ticks_defaulted;
        summary_.cm6_file = song_.cm6_file;
        summary_.gsd_file = song_.gsd_file;
        summary_.gsd_file_b = song_.gsd_file_b;
        summary_.endless_loop_plays = options_.endless_loop_plays;
        summary_.length_microseconds = microseconds_at(conductor_, conductor_.end_tick);
    }

    // A track that ends before the song does, where its last endless loop
    // takes time, keeps repeating that loop (as a sequencer would never
    // leave it) so that it does not fall silent.
    bool repeats(const WrittenTrack& track) const {
        return track.last_endless && !track.cut && track.last_endless->length > 0 &&
               track.last_endless->tick < conductor_.end_tick && track.end < conductor_.end_tick;
    }

    // The repetitions take what is left of the song's bound on played
    // events, as far as the track's own allows.
    void play_again(const StoredTrack& stored, unsigned number, WrittenTrack& track) {
        PlayOptions play = play_;
        play.max_played_events = std::min(bound_.track_most, track.events_played + (bound_.song_most - bound_.used));
        play.repeat_from_event = track.last_endless->event;
        play.repeat_until = conductor_.end_tick;
        play_track(song_, stored, number, play, room_, played_);
        bound_.used += played_.events_played - std::min(played_.events_played, track.events_played);
        track.replaced.emplace();
        track.holds_events = track_chunk(played_, options_.text, chunk_room_, *track.replaced);
        track.notes = played_.notes_struck;
        track.cut = played_.cut;
        track.tempo_changes = played_.tempo_changes;
        track.key_signatures = played_.key_signatures;
    }

    const SongSetup& song_;
    const MidiOptions& options_;
    PlayOptions play_;
    SongBound bound_;
    TrackRoom room_;
    PlayedTrack played_;
    ChunkRoom chunk_room_;
    Conductor conductor_;
    MidiSummary summary_;
    Bytes chunks_;
    std::vector<WrittenTrack> tracks_;
};

// The song's bytes and what they hold.
FileFailure read_stored(std::FILE* input, Bytes& bytes, StoredSong& stored) {
    const FileFailure read = read_song_bytes(input, bytes);
    return read != FileFailure::none ? read : find_stored_song(bytes, stored);
}

}  // namespace

FileFailure play_song(std::FILE* input, const PlayOptions& options, SongSetup& song,
                      const std::function<void(const PlayedTrack&)>& each_track) {
    Bytes bytes;
    StoredSong stored;
    const FileFailure failure = read_stored(input, bytes, stored);
    if (failure != FileFailure::none) {
        return failure;
    }
    song = read_song_setup(stored.header);
    PlayedTrack played;
    TrackRoom room;
    PlayOptions track_options = options;
    SongBound bound{options.max_played_events, options.max_song_played_events, 0};
    for (std::size_t t = 0; t < stored.tracks.size(); ++t) {
        track_options.max_played_events = bound.left();
        play_track(song, stored.tracks[t], static_cast<unsigned>(t + 1), track_options, room, played);
        bound.used += played.events_played;
        each_track(played);
    }
    return FileFailure::none;
}

FileFailure write_midi(std::FILE* input, std::FILE* output, const MidiOptions& options, MidiSummary& summary) {
    Bytes bytes;
    StoredSong stored;
    const FileFailure failure = read_stored(input, bytes, stored);
    if (failure != FileFailure::none) {
        return failure;
    }
    if (stored.tracks.size() + 1 > MAX_TRACK_CHUNKS) {
        return FileFailure::too_large;
    }
    const SongSetup song = read_song_setup(stored.header);
    SongWriter writer(song, options, bytes.size());
    for (std::size_t t = 0; t < stored.tracks.size(); ++t) {
        writer.add(stored.tracks[t], static_cast<unsigned>(t + 1));
    }
    writer.finish(stored.tracks);
    summary = writer.summary();
    summary.tracks_counted = stored.tracks_counted;
    summary.tracks_in_file = static_cast<unsigned>(stored.tracks.size());
    return writer.write(output) ? FileFailure::none : FileFailure::write_failure;
}

}  // namespace swaygen::play
