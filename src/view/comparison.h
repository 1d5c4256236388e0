// Comparing a song with its changed copy: both files are read through the
// header check and track streaming, one track of each at a time, so memory
// stays bounded by the largest track. They are the same song when their
// headers and track headers are equal byte for byte and every event byte is
// equal except the step, gate and velocity bytes of notes; bytes after the
// last track are not read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "rcp/track_stream.h"
#include "view/figures.h"
#include "view/picture.h"

namespace swaygen::view {

enum class SongFile { original, changed };

// A file that could not be read: which one, how, and in which track (0 for
// the file header).
struct ReadProblem {
    SongFile file = SongFile::original;
    FileFailure failure = FileFailure::none;
    unsigned track = 0;
};

// The first byte where the songs differ as swaygen never changes them; or
// songs of two formats (place formats, the original's format in format).
struct Mismatch {
    enum class Place { formats, file_header, track_header, event };
    Place place = Place::file_header;
    unsigned track = 0;      // from 1; 0 for the file header
    std::size_t event = 0;   // from 1, for an event
    std::uint64_t offset = 0;  // from the start of the file, the same in both
    std::uint8_t original = 0;
    std::uint8_t changed = 0;
    SongFormat format = SongFormat::rcp;
};

enum class Outcome {
    identical,        // every byte read is equal
    notes_changed,    // they differ only in note steps, gates and velocities
    not_same_song,    // mismatch says where
    unreadable,       // problem says what
};

struct Comparison {
    Outcome outcome = Outcome::identical;
    std::optional<Mismatch> mismatch;
    std::optional<ReadProblem> problem;
    SongFigures figures;
    SongPicture picture;  // filled when asked for
};

struct CompareOptions {
    bool picture = false;
    MeasureRange detail_measures;
};

Comparison compare_songs(const std::string& original, const std::string& changed, const CompareOptions& options);

}  // namespace swaygen::view
