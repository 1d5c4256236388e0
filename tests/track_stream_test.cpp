#include <gtest/gtest.h>

#include <cstdio>

#include "rcp/track_stream.h"
#include "song_builder.h"
#include "test_support.h"

namespace swaygen {
namespace {

using songs::Bytes;

// An anonymous temporary file holding bytes, positioned at its start.
FileHandle file_with(const Bytes& bytes) {
    FileHandle file(testing::temporary_file());
    if (!bytes.empty()) {
        std::fwrite(bytes.data(), 1, bytes.size(), file.get());
    }
    std::rewind(file.get());
    return file;
}

Bytes contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    Bytes bytes;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        bytes.push_back(static_cast<std::uint8_t>(c));
    }
    return bytes;
}

TEST(FileHeader, ShortFileIsAReadFailureEvenWithTheMagic) {
    Bytes header = songs::make_file_header(songs::SongSpec{});
    header.pop_back();
    FileHeader read;
    EXPECT_EQ(read_file_header(file_with(header).get(), read), FileFailure::read_failure);
    EXPECT_EQ(read_file_header(file_with({}).get(), read), FileFailure::read_failure);
}

TEST(FileHeader, MagicIsComparedWithLetterCase) {
    Bytes header = songs::make_file_header(songs::SongSpec{});
    FileHeader read;
    EXPECT_EQ(read_file_header(file_with(header).get(), read), FileFailure::none);
    header[MAGIC_OFFSET + 20] = 'm';  // "COME ON Music"
    EXPECT_EQ(read_file_header(file_with(header).get(), read), FileFailure::not_rcp);
    header = songs::make_file_header(songs::SongSpec{});
    header[MAGIC_SIZE - 1] = 'c';
    EXPECT_EQ(read_file_header(file_with(header).get(), read), FileFailure::not_rcp);
}

TEST(FileHeader, TrackCountZeroMeans18AndTheHeaderIsWrittenAsRead) {
    for (const unsigned stored : {0u, 1u, 2u, 18u, 36u, 255u}) {
        songs::SongSpec song;
        song.track_count_byte = static_cast<std::uint8_t>(stored);
        const Bytes header = songs::make_file_header(song);
        FileHeader read;
        ASSERT_EQ(read_file_header(file_with(header).get(), read), FileFailure::none);
        EXPECT_EQ(track_count(read), stored == 0 ? 18u : stored);
        FileHandle out(testing::temporary_file());
        ASSERT_EQ(write_file_header(out.get(), read), FileFailure::none);
        EXPECT_EQ(contents(out.get()), header);
    }
}

Bytes track_bytes(std::size_t event_bytes, std::optional<std::uint16_t> size_field = std::nullopt) {
    songs::TrackSpec track;
    track.events.assign(event_bytes, 0);
    for (std::size_t i = 0; i < event_bytes; ++i) {
        track.events[i] = static_cast<std::uint8_t>(i * 7);
    }
    track.size_field = size_field;
    return songs::make_track(track, 1);
}

TEST(Track, SizeFieldDecidesWhatIsReadAndWritten) {
    struct Case {
        std::size_t event_bytes;
        FileFailure expected;
    };
    const Case cases[] = {
        {0, FileFailure::none},                    // size field 44: no event bytes
        {4, FileFailure::none},
        {7, FileFailure::none},                    // a partial last event is carried too
        {MAX_EVENT_BYTES, FileFailure::none},      // the largest track
        {MAX_EVENT_BYTES + 1, FileFailure::too_large},
    };
    for (const Case& c : cases) {
        const Bytes bytes = track_bytes(c.event_bytes);
        const FileHandle in = file_with(bytes);
        auto track = std::make_unique<TrackBuffer>();
        ASSERT_EQ(read_track(in.get(), *track), c.expected) << c.event_bytes;
        if (c.expected != FileFailure::none) {
            EXPECT_EQ(std::ftell(in.get()), static_cast<long>(TRACK_HEADER_SIZE)) << "no event byte read";
            continue;
        }
        EXPECT_EQ(track->event_byte_count, c.event_bytes);
        FileHandle out(testing::temporary_file());
        ASSERT_EQ(write_track(out.get(), *track), FileFailure::none);
        EXPECT_EQ(contents(out.get()), bytes) << c.event_bytes;
    }
}

TEST(Track, SizeFieldBelowTheHeaderIsTooLarge) {
    for (unsigned size = 0; size < TRACK_HEADER_SIZE; ++size) {
        const FileHandle in = file_with(track_bytes(16, static_cast<std::uint16_t>(size)));
        auto track = std::make_unique<TrackBuffer>();
        EXPECT_EQ(read_track(in.get(), *track), FileFailure::too_large) << size;
    }
}

TEST(Track, MissingBytesAreAReadFailure) {
    const Bytes whole = track_bytes(16);
    for (const std::size_t cut : {std::size_t{0}, std::size_t{10}, TRACK_HEADER_SIZE, whole.size() - 1}) {
        const FileHandle in = file_with(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
        auto track = std::make_unique<TrackBuffer>();
        EXPECT_EQ(read_track(in.get(), *track), FileFailure::read_failure) << cut;
    }
}

TEST(Track, ShorterTrackLeavesOnlyItsOwnBytes) {
    auto track = std::make_unique<TrackBuffer>();
    const Bytes big = track_bytes(64);
    const Bytes small = track_bytes(8);
    ASSERT_EQ(read_track(file_with(big).get(), *track), FileFailure::none);
    ASSERT_EQ(read_track(file_with(small).get(), *track), FileFailure::none);
    FileHandle out(testing::temporary_file());
    ASSERT_EQ(write_track(out.get(), *track), FileFailure::none);
    EXPECT_EQ(contents(out.get()), small);
}

}  // namespace
}  // namespace swaygen
