/*
 * Compares two song files and reports the first reason they cannot be the same song, or else how
 * their notes differ. Both headers are read first, then formats and header bytes must agree before
 * any track is looked at. The tracks are then read in pairs, in step, and each pair adds its
 * figures and, if asked for, its lane to one Comparison. A helper that returns an optional uses an
 * empty one to mean "go on"; a filled one is the finished answer and ends the comparison. A
 * running file offset lets a mismatch be placed in the file.
 */
#include "view/comparison.h"

#include <memory>

#include "rcp/event_layout.h"
#include "view/pair_walk.h"

namespace swaygen::view {

namespace {

// Holds both open files for the whole comparison, since the tracks are read from them alternately.
struct SongFiles {
    FileHandle original;
    FileHandle changed;
};

// Track 0 means that the failure came while opening the file or reading its header, before any
// track.
Comparison unreadable(SongFile file, FileFailure failure, unsigned track) {
    Comparison comparison;
    comparison.outcome = Outcome::unreadable;
    comparison.problem = ReadProblem{file, failure, track};
    return comparison;
}

Comparison not_same(Mismatch::Place place, unsigned track, std::size_t event, std::uint64_t offset,
                    std::uint8_t original, std::uint8_t changed) {
    Comparison comparison;
    comparison.outcome = Outcome::not_same_song;
    comparison.mismatch = Mismatch{place, track, event, offset, original, changed};
    return comparison;
}

// Opens a file and reads its header, as swaygen does.
std::optional<Comparison> open_song(const std::string& name, SongFile which, FileHandle& file, FileHeader& header) {
    file = open_input(name);
    if (!file) {
        return unreadable(which, FileFailure::cannot_open, 0);
    }
    const FileFailure failure = read_file_header(file.get(), header);
    if (failure != FileFailure::none) {
        return unreadable(which, failure, 0);
    }
    return std::nullopt;
}

// Stops at the first differing byte. offset is the file position of the first byte compared, so a
// difference at i = 3 with offset 100 is reported at 103. The event number is 0, as these bytes
// belong to no event.
std::optional<Comparison> compare_bytes(Mismatch::Place place, unsigned track, std::uint64_t offset,
                                        const std::uint8_t* original, const std::uint8_t* changed,
                                        std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (original[i] != changed[i]) {
            return not_same(place, track, 0, offset + i, original[i], changed[i]);
        }
    }
    return std::nullopt;
}

// Both tracks of one number: read, headers compared, events walked, and the
// track's figures and lane added to the comparison.
template <typename Layout, typename Track>
std::optional<Comparison> compare_track(SongFiles& files, unsigned number, std::uint64_t& offset, Track& original,
                                        Track& changed, const CompareOptions& options, Comparison& comparison) {
    // The original is read first, so when both tracks are unreadable the original is the one
    // reported.
    if (const FileFailure failure = read_track(files.original.get(), original); failure != FileFailure::none) {
        return unreadable(SongFile::original, failure, number);
    }
    if (const FileFailure failure = read_track(files.changed.get(), changed); failure != FileFailure::none) {
        return unreadable(SongFile::changed, failure, number);
    }
    const std::size_t header_size = original.header.bytes.size();
    if (auto mismatch = compare_bytes(Mismatch::Place::track_header, number, offset, original.header.bytes.data(),
                                      changed.header.bytes.data(), header_size)) {
        return mismatch;
    }
    // From here offset points at the track's first event byte, which the mismatch position below
    // relies on.
    offset += header_size;
    const std::uint8_t* events = original.events.data();
    const std::size_t count = original.event_byte_count;
    // The track length is worked out just when a picture is wanted; otherwise the collector gets
    // no length.
    LaneCollector collector(number, options.detail_measures,
                            options.picture ? std::optional(track_length<Layout>(events, count)) : std::nullopt);
    // The original's byte count bounds the walk through both buffers, which is why the track
    // headers must have compared equal first.
    if (const auto event = walk_pair<Layout>(events, changed.events.data(), count, collector)) {
        // Adding one to the event index keeps it apart from the 0 used for mismatches outside
        // events. With events starting at offset 1040, a difference at byte 12 is reported at
        // 1052.
        return not_same(Mismatch::Place::event, number, event->event + 1, offset + event->byte, event->original,
                        event->changed);
    }
    // Moves offset to the next track's header. It is a reference to the caller's variable, so
    // leaving this out would misplace mismatches in all later tracks.
    offset += count;
    // Reached only when the walk found no mismatch, so a pair that fails adds nothing to the
    // totals.
    add_track(comparison.figures, collector.figures());
    if (options.picture) {
        add_lane(comparison.picture, collector.take());
    }
    return std::nullopt;
}

template <typename Layout, typename Track>
Comparison compare_tracks(SongFiles& files, const FileHeader& header, const CompareOptions& options) {
    Comparison comparison;
    // Two buffers of the file's format are allocated once and refilled for each pair of tracks.
    const auto original = std::make_unique<Track>();
    const auto changed = std::make_unique<Track>();
    // The tracks begin right after the file header, so the running offset starts at its size.
    std::uint64_t offset = file_header_size(header);
    const unsigned tracks = track_count(header);
    for (unsigned number = 1; number <= tracks; ++number) {
        if (auto failed = compare_track<Layout>(files, number, offset, *original, *changed, options, comparison)) {
            // The failure replaces the comparison built so far, and the figures of earlier tracks
            // are dropped with it.
            return std::move(*failed);
        }
    }
    // Files whose structure matches count as identical when the totals over all tracks show no
    // change.
    comparison.outcome = any_change(comparison.figures.total) ? Outcome::notes_changed : Outcome::identical;
    return comparison;
}

}  // namespace

Comparison compare_songs(const std::string& original, const std::string& changed, const CompareOptions& options) {
    SongFiles files;
    FileHeader original_header;
    FileHeader changed_header;
    if (auto failed = open_song(original, SongFile::original, files.original, original_header)) {
        return std::move(*failed);
    }
    if (auto failed = open_song(changed, SongFile::changed, files.changed, changed_header)) {
        return std::move(*failed);
    }
    // Formats are compared before bytes because the header size and the event layout used below
    // are taken from the original's header for both files.
    if (original_header.format != changed_header.format) {
        Comparison comparison;
        comparison.outcome = Outcome::not_same_song;
        // Only the place and the original's format carry information here; track, event, offset
        // and both bytes are 0.
        comparison.mismatch = Mismatch{Mismatch::Place::formats, 0, 0, 0, 0, 0, original_header.format};
        return comparison;
    }
    if (auto mismatch = compare_bytes(Mismatch::Place::file_header, 0, 0, original_header.bytes.data(),
                                      changed_header.bytes.data(), file_header_size(original_header))) {
        return std::move(*mismatch);
    }
    // The headers are now known to be equal, so the original's alone supplies the track count and
    // selects the layout and buffer for both files.
    return original_header.format == SongFormat::g36
               ? compare_tracks<G36EventLayout, G36TrackBuffer>(files, original_header, options)
               : compare_tracks<RcpEventLayout, TrackBuffer>(files, original_header, options);
}

}  // namespace swaygen::view
