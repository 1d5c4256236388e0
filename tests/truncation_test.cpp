// The demo songs (RCP and G36) cut at every length from 0 to their full size:
// each cut must end with the read failure at the first track it no longer
// holds (or, inside the file header, before the output exists), and the output
// must hold exactly the whole tracks before the cut, fluctuated as in the run
// over the whole song.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "rcp/layout.h"
#include "run/console_text.h"
#include "song_builder.h"
#include "test_support.h"

namespace swaygen {
namespace {

namespace fs = std::filesystem;
using songs::Bytes;
using testing::piped;
using testing::run_in_process;

Bytes prefix(const Bytes& bytes, std::size_t size) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

void expect_every_cut_keeps_the_whole_tracks_before_it(const songs::SongPlan& song) {
    const Bytes whole = songs::make_song(song);
    const std::size_t header_size = songs::make_file_header(song).size();
    const std::vector<std::size_t> ends = songs::track_end_offsets(song);  // where each track ends
    ASSERT_EQ(ends.back(), whole.size());

    // Runs with the passes on (compared with the run over the whole song) and
    // with them off (compared with the input itself).
    struct Mode {
        const char* what;
        std::vector<std::string> options;
    };
    const Mode modes[] = {{"fluctuated", {"/V10", "/S6", "/P2"}}, {"copied", {}}};
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.what);
        testing::TempDir dir;
        std::vector<std::string> args = mode.options;
        args.insert(args.end(), {"ALL", "in.rcp", "out.rcp"});

        songs::write_file("in.rcp", whole);
        const auto full_run = run_in_process(args, "", 4321);
        ASSERT_EQ(full_run.status, 0) << full_run.out;
        const Bytes reference = songs::read_file("out.rcp");
        ASSERT_EQ(reference.size(), whole.size());
        if (mode.options.empty()) {
            ASSERT_EQ(reference, whole);
        }

        // From the longest cut down to the empty file, each one made by
        // truncating the previous.
        for (std::size_t size = whole.size(); size-- > 0;) {
            fs::resize_file("in.rcp", size);
            fs::remove("out.rcp");
            const auto result = run_in_process(args, "", 4321);
            ASSERT_EQ(result.status, 255) << "cut at " << size;
            EXPECT_EQ(fs::file_size("in.rcp"), size) << "cut at " << size;
            if (size < header_size) {
                EXPECT_TRUE(result.out.ends_with(std::string(60, '-') + "\n" +
                                                      piped(text::fatal(text::READ_FAILED, "in.rcp"))))
                    << "cut at " << size << ": " << result.out;
                EXPECT_FALSE(fs::exists("out.rcp")) << "cut at " << size;
                continue;
            }
            std::string lines;  // progress lines of the tracks the cut holds
            std::size_t held = 0;
            while (held < ends.size() && ends[held] <= size) {
                lines += piped(text::progress(static_cast<unsigned>(held + 1))) + piped(text::processing()) + "\n";
                ++held;
            }
            EXPECT_TRUE(result.out.ends_with(lines + piped(text::progress(static_cast<unsigned>(held + 1))) +
                                                  piped(text::fatal(text::READ_FAILED, "in.rcp"))))
                << "cut at " << size << ": " << result.out;
            const std::size_t kept = held == 0 ? header_size : ends[held - 1];
            EXPECT_EQ(songs::read_file("out.rcp"), prefix(reference, kept)) << "cut at " << size;
        }
    }
}

TEST(TruncationTest, EveryCutOfTheDemoSongKeepsTheWholeTracksBeforeIt) {
    expect_every_cut_keeps_the_whole_tracks_before_it(songs::demo_song());
}

TEST(TruncationTest, EveryCutOfTheG36DemoSongKeepsTheWholeTracksBeforeIt) {
    expect_every_cut_keeps_the_whole_tracks_before_it(songs::g36_demo_song());
}

}  // namespace
}  // namespace swaygen
