#include "play/song_to_midi.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "play/performance.h"
#include "play/smf_writer.h"

namespace swaygen::play {

namespace {

// The most track chunks a MIDI file's header can count.
constexpr unsigned MAX_TRACK_CHUNKS = 0xFFFF;

// The most messages room is taken for before the tracks are written (more
// grow the list as they come): 64 MiB of them.
constexpr std::uint64_t MAX_RESERVED_MESSAGES = (std::uint64_t{64} << 20) / sizeof(PlayedMessage);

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

// What the first read finds out about a track: the events it may play and
// plays, where it ends, its last endless loop, whether it holds more than its
// name and port, its notes, where it was cut, and its tempo and key changes
// for the conductor.
struct TrackFacts {
    std::uint64_t events_allowed = 0;
    std::uint64_t events_played = 0;
    std::uint64_t end = 0;  // of its events or its last note, whichever is later
    std::optional<EndlessEnd> last_endless;
    bool repeats = false;  // its last endless loop repeats to the song's end
    bool holds_events = false;
    bool endless_loops = false;  // it has any, so its messages are not played in tick order
    std::uint64_t notes = 0;
    std::optional<SongPlace> cut;
    std::vector<TempoChange> tempo_changes;
    std::vector<KeySignature> key_signatures;
};

// The tracks of a song, handed out one after the other as often as asked:
// read again from a file that can be repositioned, or, from a pipe, from the
// song's bytes, read once and held.
class TrackSource {
public:
    explicit TrackSource(std::FILE* input) : input_(input) {}

    FileFailure open() {
        start_ = std::ftell(input_);
        held_ = start_ < 0 || std::fseek(input_, 0, SEEK_END) != 0 || std::fseek(input_, start_, SEEK_SET) != 0;
        if (held_) {
            const FileFailure read = read_song_bytes(input_, bytes_);
            if (read != FileFailure::none) {
                return read;
            }
            const FileFailure found = find_stored_song(bytes_, stored_);
            header_ = stored_.header;
            return found;
        }
        const FileFailure read = read_file_header(input_, header_);
        stored_.tracks_counted = read == FileFailure::none ? track_count(header_) : 0;
        return read;
    }

    const FileHeader& header() const { return header_; }
    unsigned tracks_counted() const { return stored_.tracks_counted; }

    // Hands each track in turn to each(stored, number); the file may end
    // where a track would begin.
    FileFailure each(const std::function<void(const StoredTrack&, unsigned)>& each) {
        if (held_) {
            for (std::size_t t = 0; t < stored_.tracks.size(); ++t) {
                each(stored_.tracks[t], static_cast<unsigned>(t + 1));
            }
            return FileFailure::none;
        }
        if (std::fseek(input_, start_, SEEK_SET) != 0) {
            return FileFailure::read_failure;
        }
        FileHeader again;
        if (read_file_header(input_, again) != FileFailure::none) {
            return FileFailure::read_failure;
        }
        for (unsigned number = 1; number <= stored_.tracks_counted && !at_end(); ++number) {
            StoredTrack stored;
            const FileFailure read = header_.format == SongFormat::rcp ? read_stored(rcp(), stored) : read_stored(g36_, stored);
            if (read != FileFailure::none) {
                return read;
            }
            each(stored, number);
        }
        return FileFailure::none;
    }

private:
    bool at_end() const {
        const int next = std::fgetc(input_);
        return next == EOF || std::ungetc(next, input_) == EOF;
    }

    TrackBuffer& rcp() {
        if (!rcp_) {
            rcp_ = std::make_unique<TrackBuffer>();
        }
        return *rcp_;
    }

    template <typename Track>
    FileFailure read_stored(Track& track, StoredTrack& stored) {
        const FileFailure failure = read_track(input_, track);
        stored = StoredTrack{track.header.bytes.data(), track.events.data(), track.event_byte_count};
        return failure;
    }

    std::FILE* input_;
    long start_ = 0;
    bool held_ = false;
    Bytes bytes_;
    StoredSong stored_;
    FileHeader header_;
    std::unique_ptr<TrackBuffer> rcp_;
    G36TrackBuffer g36_;
};

// The song read three times at most: first only counted, to find the
// conductor, the song's length and which tracks hold anything; then, where
// a track ends before the song does with an endless loop last, that track
// counted again with the loop repeating; last, with the MIDI file's header
// and conductor written, every track played and written out in turn.
class SongWriter {
public:
    SongWriter(TrackSource& source, const SongSetup& song, const MidiOptions& options)
        : source_(source), song_(song), options_(options) {
        play_.endless_loop_plays = options.endless_loop_plays;
        bound_ = SongBound{options.max_played_events, options.max_song_played_events, 0};
    }

    FileFailure count() {
        PlayOptions counted = play_;
        counted.keep_messages = false;
        const FileFailure failure = source_.each([&](const StoredTrack& stored, unsigned number) {
            TrackFacts& facts = tracks_.emplace_back();
            facts.events_allowed = bound_.left();
            counted.max_played_events = facts.events_allowed;
            play_track(song_, stored, number, counted, room_, played_);
            bound_.used += played_.events_played;
            gather_end(played_);
            append(summary_.endless_loops, played_.endless_loops);
            append(summary_.measures_not_followed, played_.measures_not_followed);
            facts.events_played = played_.events_played;
            facts.end = std::max(played_.end_tick, played_.latest_note_end);
            facts.last_endless = played_.last_endless;
            facts.holds_events = played_.messages_played > played_.silent_notes;
            facts.endless_loops = !played_.endless_loops.empty();
            take_counts(facts, played_);
        });
        if (failure != FileFailure::none) {
            return failure;
        }
        return count_repeats();
    }

    unsigned tracks() const { return static_cast<unsigned>(tracks_.size()); }

    // The track chunks the MIDI file gets, the conductor's not counted.
    unsigned chunks() const {
        unsigned kept = 0;
        for (const TrackFacts& track : tracks_) {
            kept += written(track) ? 1u : 0u;
        }
        return kept;
    }

    bool write(std::FILE* output) {
        finish_conductor();
        // Room for the most messages a track written from its list of them
        // plays, taken at once: grown
        // message by message, the list is copied as it grows, each time
        // into memory first touched.
        played_.messages.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(most_messages_, MAX_RESERVED_MESSAGES)));
        bool done = write_all(output, smf_header(chunks() + 1, song_.ticks_per_quarter)) &&
                    write_all(output, conductor_chunk(conductor_, options_.text));
        const FileFailure read = source_.each([&](const StoredTrack& stored, unsigned number) {
            const TrackFacts& facts = tracks_[number - 1];
            if (!done || !written(facts)) {
                return;
            }
            chunk_.clear();
            if (facts.endless_loops) {
                play_track(song_, stored, number, options_of(facts), room_, played_);
                track_chunk(played_, options_.text, chunk_room_, chunk_);
            } else {
                track_chunk_as_played(played_, options_.text, chunk_room_, chunk_, [&](MessageSink& sink) {
                    PlayOptions play = options_of(facts);
                    play.sink = &sink;
                    play_track(song_, stored, number, play, room_, played_);
                });
            }
            done = write_all(output, chunk_);
        });
        return done && read == FileFailure::none;
    }

    MidiSummary summary() const {
        MidiSummary summary = summary_;
        for (const TrackFacts& track : tracks_) {
            summary.notes += track.notes;
            summary.tracks_with_notes += track.notes > 0 ? 1u : 0u;
            if (track.cut) {
                summary.tracks_cut.push_back(*track.cut);
            }
        }
        return summary;
    }

private:
    static bool write_all(std::FILE* output, const Bytes& bytes) {
        return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), output) == bytes.size();
    }

    bool written(const TrackFacts& track) const { return track.holds_events || options_.all_tracks; }

    void take_counts(TrackFacts& facts, const PlayedTrack& played) {
        if (written(facts) && facts.endless_loops) {  // the others are written as played
            most_messages_ = std::max(most_messages_, played.messages_played);
        }
        facts.notes = played.notes_struck;
        facts.cut = played.cut;
        facts.tempo_changes = played.tempo_changes;
        facts.key_signatures = played.key_signatures;
    }

    PlayOptions options_of(const TrackFacts& facts) const {
        PlayOptions play = play_;
        play.max_played_events = facts.events_allowed;
        if (facts.repeats) {
            play.repeat_from_event = facts.last_endless->event;
            play.repeat_until = conductor_.end_tick;
        }
        return play;
    }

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

    // A track that ends before the song does, where its last endless loop
    // takes time, keeps repeating that loop (as a sequencer would never
    // leave it) so that it does not fall silent. The repetitions take what
    // is left of the song's bound on played events, as far as the track's
    // own allows.
    FileFailure count_repeats() {
        bool any = false;
        for (TrackFacts& track : tracks_) {
            track.repeats = track.last_endless && !track.cut && track.last_endless->length > 0 &&
                            track.last_endless->tick < conductor_.end_tick && track.end < conductor_.end_tick;
            any = any || track.repeats;
        }
        if (!any) {
            return FileFailure::none;
        }
        return source_.each([&](const StoredTrack& stored, unsigned number) {
            TrackFacts& facts = tracks_[number - 1];
            if (!facts.repeats) {
                return;
            }
            facts.events_allowed =
                std::min(bound_.track_most, facts.events_played + (bound_.song_most - bound_.used));
            PlayOptions counted = options_of(facts);
            counted.keep_messages = false;
            play_track(song_, stored, number, counted, room_, played_);
            bound_.used += played_.events_played - std::min(played_.events_played, facts.events_played);
            take_counts(facts, played_);
        });
    }

    // The header's tempo and key at tick 0 first, then the tracks' changes
    // in tick order (tracks in file order at one tick); of the tempo changes
    // at one tick only the last, which is the one that holds.
    void finish_conductor() {
        conductor_.song = song_;
        for (const TrackFacts& track : tracks_) {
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
        summary_.stored_ticks_per_quarter = song_.stored_ticks_per_quarter;
        summary_.cm6_file = song_.cm6_file;
        summary_.gsd_file = song_.gsd_file;
        summary_.gsd_file_b = song_.gsd_file_b;
        summary_.endless_loop_plays = options_.endless_loop_plays;
        summary_.length_microseconds = microseconds_at(conductor_, conductor_.end_tick);
    }

    TrackSource& source_;
    const SongSetup& song_;
    const MidiOptions& options_;
    PlayOptions play_;
    SongBound bound_;
    TrackRoom room_;
    PlayedTrack played_;
    ChunkRoom chunk_room_;
    Bytes chunk_;
    Conductor conductor_;
    MidiSummary summary_;
    std::vector<TrackFacts> tracks_;
    std::uint64_t most_messages_ = 0;  // the most messages a track written from its list played when counted
};

}  // namespace

FileFailure play_song(std::FILE* input, const PlayOptions& options, SongSetup& song,
                      const std::function<void(const PlayedTrack&)>& each_track) {
    TrackSource source(input);
    const FileFailure opened = source.open();
    if (opened != FileFailure::none) {
        return opened;
    }
    song = read_song_setup(source.header());
    PlayedTrack played;
    TrackRoom room;
    PlayOptions track_options = options;
    SongBound bound{options.max_played_events, options.max_song_played_events, 0};
    return source.each([&](const StoredTrack& stored, unsigned number) {
        track_options.max_played_events = bound.left();
        play_track(song, stored, number, track_options, room, played);
        bound.used += played.events_played;
        each_track(played);
    });
}

FileFailure write_midi(std::FILE* input, std::FILE* output, const MidiOptions& options, MidiSummary& summary) {
    TrackSource source(input);
    const FileFailure opened = source.open();
    if (opened != FileFailure::none) {
        return opened;
    }
    const SongSetup song = read_song_setup(source.header());
    SongWriter writer(source, song, options);
    const FileFailure counted = writer.count();
    if (counted != FileFailure::none) {
        return counted;
    }
    if (writer.chunks() + 1 > MAX_TRACK_CHUNKS) {
        return FileFailure::too_many_tracks;  // a chunk for each track written, and the conductor's
    }
    const bool written = writer.write(output);
    summary = writer.summary();
    summary.tracks_counted = source.tracks_counted();
    summary.tracks_in_file = writer.tracks();
    return written ? FileFailure::none : FileFailure::write_failure;
}

}  // namespace swaygen::play
