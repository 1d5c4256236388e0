#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "platform/platform.h"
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
    Bytes header = songs::make_file_header(songs::SongPlan{});
    header.pop_back();
    FileHeader read;
    EXPECT_EQ(read_file_header(file_with(header).get(), read), FileFailure::read_failure);
    EXPECT_EQ(read_file_header(file_with({}).get(), read), FileFailure::read_failure);
}

TEST(FileHeader, MagicIsComparedWithLetterCase) {
    Bytes header = songs::make_file_header(songs::SongPlan{});
    FileHeader read;
    EXPECT_EQ(read_file_header(file_with(header).get(), read), FileFailure::none);
    header[MAGIC_OFFSET + 20] = 'm';  // "COME ON Music"
    EXPECT_EQ(read_file_header(file_with(header).get(), read), FileFailure::not_rcp);
    header = songs::make_file_header(songs::SongPlan{});
    header[MAGIC_SIZE - 1] = 'c';
    EXPECT_EQ(read_file_header(file_with(header).get(), read), FileFailure::not_rcp);
}

TEST(FileHeader, TrackCountZeroMeans18AndTheHeaderIsWrittenAsRead) {
    for (const unsigned stored : {0u, 1u, 2u, 18u, 36u, 255u}) {
        songs::SongPlan song;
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
    songs::TrackPlan track;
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

// G36 songs: a 3224-byte header read in two steps, 46-byte track headers with
// a 32-bit size, and a track buffer that grows with the bytes read.
namespace g36 {

songs::SongPlan g36_song(std::optional<std::uint16_t> count = std::nullopt) {
    songs::SongPlan song;
    song.format = SongFormat::g36;
    song.g36_track_count = count;
    return song;
}

// A G36 header whose bytes after the magic all differ from one another's
// neighbours, so that a byte lost, moved or zeroed shows.
Bytes patterned_header(std::uint16_t count) {
    Bytes header = songs::make_file_header(g36_song(count));
    for (std::size_t i = G36_MAGIC_SIZE; i < header.size(); ++i) {
        header[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    store_u16_le(&header[G36_TRACK_COUNT_OFFSET], count);
    return header;
}

TEST(G36FileHeader, ShortRestIsAReadFailure) {
    const Bytes whole = patterned_header(18);
    for (const std::size_t size : {std::size_t{40}, FILE_HEADER_SIZE - 1, FILE_HEADER_SIZE, std::size_t{2000},
                                   G36_FILE_HEADER_SIZE - 1}) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        FileHeader read;
        EXPECT_EQ(read_file_header(file_with(cut).get(), read), FileFailure::read_failure) << size;
    }
}

TEST(G36FileHeader, NearMissMagicIsNotRcp) {
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint8_t byte;
        FileFailure expected;
    };
    const Case cases[] = {
        {"as built", 0, 'C', FileFailure::none},
        {"lower-case first letter", 0, 'c', FileFailure::not_rcp},
        {"RCP3.1", G36_MAGIC_SIZE - 1, '1', FileFailure::not_rcp},
        {"a blank for the 14th byte", 13, '_', FileFailure::not_rcp},
        {"the byte after the magic is not checked", G36_MAGIC_SIZE, 'X', FileFailure::none},
    };
    for (const Case& c : cases) {
        Bytes header = patterned_header(18);
        header[c.offset] = c.byte;
        FileHeader read;
        EXPECT_EQ(read_file_header(file_with(header).get(), read), c.expected) << c.what;
    }
    // The RCP magic's first 28 bytes followed by G36 text is an RCP header.
    Bytes rcp = songs::make_file_header(songs::SongPlan{});
    FileHeader read;
    ASSERT_EQ(read_file_header(file_with(rcp).get(), read), FileFailure::none);
    EXPECT_EQ(read.format, SongFormat::rcp);
}

TEST(G36FileHeader, TrackCountIsSixteenBitsAndTheHeaderIsWrittenAsRead) {
    for (const unsigned stored : {0u, 1u, 18u, 36u, 40u, 255u, 256u, 0x1234u, 0xFFFFu}) {
        const Bytes header = patterned_header(static_cast<std::uint16_t>(stored));
        // Trailing bytes that belong to the first track must stay unread.
        Bytes file = header;
        file.insert(file.end(), {0xAA, 0xBB});
        const FileHandle in = file_with(file);
        FileHeader read;
        ASSERT_EQ(read_file_header(in.get(), read), FileFailure::none) << stored;
        EXPECT_EQ(read.format, SongFormat::g36);
        EXPECT_EQ(track_count(read), stored == 0 ? 18u : stored);
        EXPECT_EQ(std::ftell(in.get()), static_cast<long>(G36_FILE_HEADER_SIZE));
        FileHandle out(testing::temporary_file());
        ASSERT_EQ(write_file_header(out.get(), read), FileFailure::none);
        EXPECT_EQ(contents(out.get()), header) << stored;
    }
}

Bytes g36_track_bytes(std::size_t event_bytes, std::optional<std::uint32_t> size_field = std::nullopt) {
    songs::TrackPlan track;
    track.events.resize(event_bytes);
    for (std::size_t i = 0; i < event_bytes; ++i) {
        track.events[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    track.size_field = size_field;
    return songs::make_track(track, 1, SongFormat::g36);
}

TEST(G36Track, SizeFieldDecidesWhatIsReadAndWritten) {
    struct Case {
        std::size_t event_bytes;
        FileFailure expected;
    };
    const Case cases[] = {
        {0, FileFailure::none},  // size field 46: no event bytes
        {1, FileFailure::none},  {2, FileFailure::none},  {3, FileFailure::none},
        {4, FileFailure::none},  {5, FileFailure::none},  // partial last events are carried too
        {6, FileFailure::none},  {11, FileFailure::none},
        {MAX_EVENT_BYTES + 1, FileFailure::none},          // beyond the RCP limit
        {(std::size_t{1} << 20) + 3, FileFailure::none},   // across several growth steps
        // The largest track: 16 MiB, size field 16,777,262; one byte more
        // (size field 16,777,263) is refused.
        {16'777'216, FileFailure::none},
        {16'777'217, FileFailure::too_large},
    };
    for (const Case& c : cases) {
        const Bytes bytes = g36_track_bytes(c.event_bytes);
        const FileHandle in = file_with(bytes);
        auto track = std::make_unique<G36TrackBuffer>();
        ASSERT_EQ(read_track(in.get(), *track), c.expected) << c.event_bytes;
        if (c.expected != FileFailure::none) {
            EXPECT_EQ(std::ftell(in.get()), static_cast<long>(G36_TRACK_HEADER_SIZE)) << "no event byte read";
            continue;
        }
        EXPECT_EQ(track->event_byte_count, c.event_bytes);
        FileHandle out(testing::temporary_file());
        ASSERT_EQ(write_track(out.get(), *track), FileFailure::none);
        EXPECT_TRUE(contents(out.get()) == bytes) << c.event_bytes;
    }
}

TEST(G36Track, SizeFieldBelowTheHeaderIsTooLarge) {
    for (std::uint32_t size = 0; size < G36_TRACK_HEADER_SIZE; ++size) {
        const FileHandle in = file_with(g36_track_bytes(16, size));
        auto track = std::make_unique<G36TrackBuffer>();
        EXPECT_EQ(read_track(in.get(), *track), FileFailure::too_large) << size;
        EXPECT_TRUE(track->events.empty()) << size;
    }
    // Sizes far above the limit, the 16-bit RCP limits among them.
    for (const std::uint32_t size : {0xFFFFFFFFu, 0x80000000u, 0x01000000u + 47u}) {
        const FileHandle in = file_with(g36_track_bytes(16, size));
        auto track = std::make_unique<G36TrackBuffer>();
        EXPECT_EQ(read_track(in.get(), *track), FileFailure::too_large) << size;
    }
}

TEST(G36Track, MissingBytesAreAReadFailure) {
    const Bytes whole = g36_track_bytes(16);
    for (const std::size_t cut : {std::size_t{0}, std::size_t{3}, G36_TRACK_HEADER_SIZE - 1, G36_TRACK_HEADER_SIZE,
                                  whole.size() - 1}) {
        const FileHandle in = file_with(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
        auto track = std::make_unique<G36TrackBuffer>();
        EXPECT_EQ(read_track(in.get(), *track), FileFailure::read_failure) << cut;
    }
}

TEST(G36Track, SizeFieldPromisingMoreThanTheFileCostsOnlyWhatWasRead) {
    // The largest size field (16,777,262: 16 MiB of events) on files holding
    // far fewer event bytes: the buffer stays within twice what the file
    // held, plus the first step of 64 KiB, instead of the 16 MiB promised.
    // Just past a doubling of the bytes read (256 KiB + 1, 1 MiB + 1) a
    // buffer that grew faster than that would show.
    constexpr std::size_t FIRST_STEP = 64 * 1024;
    for (const std::size_t held : {std::size_t{0}, std::size_t{1000}, std::size_t{100000}, (std::size_t{256} << 10) + 1,
                                   (std::size_t{1} << 20) + 1, std::size_t{3} << 20}) {
        Bytes bytes = g36_track_bytes(held, 16'777'262);
        const FileHandle in = file_with(bytes);
        auto track = std::make_unique<G36TrackBuffer>();
        EXPECT_EQ(read_track(in.get(), *track), FileFailure::read_failure) << held;
        EXPECT_LE(track->events.capacity(), 2 * held + FIRST_STEP) << held;
    }
}

TEST(G36Track, ShorterTrackLeavesOnlyItsOwnBytes) {
    auto track = std::make_unique<G36TrackBuffer>();
    const Bytes big = g36_track_bytes(200000);
    const Bytes small = g36_track_bytes(9);
    ASSERT_EQ(read_track(file_with(big).get(), *track), FileFailure::none);
    ASSERT_EQ(read_track(file_with(small).get(), *track), FileFailure::none);
    FileHandle out(testing::temporary_file());
    ASSERT_EQ(write_track(out.get(), *track), FileFailure::none);
    EXPECT_EQ(contents(out.get()), small);
}

}  // namespace g36

// ---- The output's buffer ----------------------------------------------------

// A disk file takes the song through a buffer of 64 KiB, written in whole
// pieces; devices, pipes and the system's own files keep the C library's
// buffer, so that a write they refuse fails where it always did.
TEST(OutputFile, OnlyADiskFileWritesThroughItsOwnBuffer) {
#ifdef _WIN32
    const std::size_t disk = 0;  // Windows keeps the C library's buffer
#else
    const std::size_t disk = 65536;
#endif
    testing::TempDir dir;
    struct Case {
        const char* what;
        std::FILE* file;
        std::size_t size;
    };
    std::vector<Case> cases = {{"a new disk file", std::fopen("new.rcp", "wb"), disk},
                               {"a temporary file", testing::temporary_file(), disk}};
#ifndef _WIN32
    cases.push_back({"/dev/null", std::fopen("/dev/null", "wb"), 0});
    int ends[2] = {-1, -1};
    ASSERT_EQ(pipe(ends), 0);
    cases.push_back({"a pipe", fdopen(ends[1], "wb"), 0});
#endif
#ifdef __linux__
    // Blocks of 1 KiB (run_test: OutputRefusingItsFirstWriteFailsAtTheHeader).
    cases.push_back({"/proc/self/oom_score_adj", std::fopen("/proc/self/oom_score_adj", "wb"), 0});
#endif
    for (const Case& c : cases) {
        ASSERT_NE(c.file, nullptr) << c.what;
        EXPECT_EQ(platform::write_buffer_size(c.file), c.size) << c.what;
        std::fclose(c.file);
    }
#ifndef _WIN32
    close(ends[0]);
#endif
}

TEST(OutputFile, WritesWholePiecesOfItsBufferAndEverythingWhenClosed) {
    testing::TempDir dir;
    OutputFile output = open_output("out.rcp");
    ASSERT_TRUE(output.file);
    Bytes bytes(100000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), output.file.get()), bytes.size());
#ifndef _WIN32
    // One piece of 64 KiB is out, the rest waits in the buffer (the C
    // library's own 4 KiB buffer would have left 98304 bytes on disk).
    EXPECT_EQ(std::filesystem::file_size("out.rcp"), 65536u);
#endif
    ASSERT_EQ(close_output(std::move(output)), FileFailure::none);
    EXPECT_EQ(songs::read_file("out.rcp"), bytes);
}

}  // namespace
}  // namespace swaygen
