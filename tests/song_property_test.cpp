// Whole runs over many generated songs and settings: the output keeps the
// input's layout and differs only where a fluctuation may change it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "play/performance.h"
#include "rcp/layout.h"
#include "rcp/track_stream.h"
#include "song_builder.h"
#include "test_support.h"

namespace swaygen {
namespace {

using songs::Bytes;

// One random test case: the song, the command line to run on it, and what that command line
// permits to change. The tests hold the output against chosen, velocity and step.
struct Generated {
    songs::SongPlan plan;
    std::vector<std::string> args;
    std::vector<bool> chosen;  // per track, 0-based
    bool velocity = false;
    bool step = false;
};

std::uint8_t byte(std::mt19937& g) {
    return static_cast<std::uint8_t>(g() & 0xFF);
}

// A number 0..n-1.
unsigned below(std::mt19937& g, unsigned n) {
    // n must not be 0, as it is the divisor.
    return static_cast<unsigned>(g() % n);
}

// A G36 step or gate: often at the ends of the 8-bit and 16-bit ranges.
std::uint16_t wide(std::mt19937& g) {
    constexpr std::uint16_t EDGES[] = {0, 1, 2, 254, 255, 256, 65533, 65534, 65535};
    // Picks 0 to 8 take an edge value and 9 to 11 a fresh 16-bit draw, so three values in four
    // come from EDGES.
    const unsigned pick = below(g, 12);
    return pick < std::size(EDGES) ? EDGES[pick] : static_cast<std::uint16_t>(g() & 0xFFFF);
}

// One generated event of the song's format.
Bytes generated_event(std::mt19937& g, bool g36, unsigned kind) {
    if (!g36) {
        // With kind drawn from 0 to 9, six events in ten are notes. Their key is masked to 7 bits,
        // because a first byte of 0x80 or more would not be a note.
        if (kind < 6) {
            return songs::note(byte(g) & 0x7F, byte(g), byte(g), byte(g));
        }
        // The code 0x80 | byte(g) can come out as 0xFE, which ends the track early. The tests
        // therefore look for the first end in the events and do not assume that it is the last
        // one.
        return kind == 6 ? songs::measure_end()
               : kind == 7 ? songs::same_measure()
                           : songs::event(0x80 | byte(g), byte(g), byte(g), byte(g));
    }
    if (kind < 6) {
        // Named locals fix the order of the draws. As arguments of one call they could be
        // evaluated in any order, and the same seed could then give another event.
        const std::uint8_t key = byte(g) & 0x7F;
        const std::uint16_t step = wide(g);
        const std::uint16_t gate = wide(g);
        return songs::g36::note(key, step, gate, byte(g));
    }
    if (kind != 6 && kind != 7) {
        const std::uint8_t code = 0x80 | byte(g);
        const std::uint16_t step = wide(g);
        const std::uint16_t gate = wide(g);
        return songs::g36::event(code, step, gate, byte(g));
    }
    return kind == 6 ? songs::g36::measure_end() : songs::g36::same_measure();
}

// Builds the song first, then the options, then the track list, all from one generator. Adding,
// removing or moving a draw changes everything generated after it, in later rounds too.
Generated generate(std::mt19937& g, SongFormat format = SongFormat::rcp) {
    const bool g36 = format == SongFormat::g36;
    Generated gen;
    gen.plan.format = format;
    // Gives 1 to 40 tracks, so some songs go past the 36 tracks that can be chosen.
    const unsigned tracks = 1 + below(g, 40);
    gen.plan.track_count_byte = static_cast<std::uint8_t>(tracks);
    for (unsigned t = 0; t < tracks; ++t) {
        songs::TrackPlan track;
        const unsigned events = below(g, 200);
        for (unsigned e = 0; e < events; ++e) {
            const unsigned kind = below(g, 10);
            track.events = songs::join({track.events, generated_event(g, g36, kind)});
        }
        // One track in four gets no closing end event, so its events may simply stop, or stop in
        // the middle of one.
        if (below(g, 4) != 0) {
            track.events = songs::join({track.events, g36 ? songs::g36::track_end() : songs::track_end()});
        }
        // At most 5 extra bytes for G36 and 2 for RCP, always fewer than a whole event.
        for (unsigned e = below(g, g36 ? 6 : 3); e > 0; --e) {
            track.events.push_back(byte(g));  // bytes after the end, or a partial event
        }
        gen.plan.tracks.push_back(track);
    }
    // Bytes after the last track. The tests expect the output to leave them out, and so to be
    // shorter by their number.
    if (below(g, 3) == 0) {
        gen.plan.trailing = {1, 2, 3};
    }

    // G36 songs also get amounts up to 30000, for steps and gates far beyond
    // the 8-bit ranges.
    const auto amount = [&] {
        // Gives -30 to 30, and for half of the G36 amounts a multiple of 1000 up to 30000 either
        // way. Zero is written as "0", never "-0", which the comparisons with "/V0" and "/S0"
        // below rely on.
        int value = static_cast<int>(below(g, 61)) - 30;
        if (g36 && below(g, 2) == 0) {
            value *= 1000;
        }
        return std::to_string(value);
    };
    if (below(g, 3) != 0) {
        gen.args.push_back((below(g, 2) ? "/V" : "/v") + amount());
    }
    if (below(g, 5) == 0) {
        gen.args.push_back("/N");
    }
    if (below(g, 3) != 0) {
        gen.args.push_back("/S" + amount());
    }
    if (below(g, 3) == 0) {
        gen.args.push_back("/P" + std::to_string(below(g, 4)));
    }
    if (below(g, 3) == 0) {
        gen.args.push_back((below(g, 2) ? "/T" : "/t") + std::to_string(below(g, 4) * 24) + "," + std::to_string(below(g, 8) * 24));
    }
    if (below(g, 3) == 0) {
        gen.args.push_back("/M" + std::to_string(below(g, 4)) + "," + std::to_string(below(g, 6)));
    }
    // Runs before the track list and file names are added, so each string here is an option with
    // at least two characters. An amount of 0 counts as no pass, so the tests then allow no change
    // of that kind.
    for (const std::string& option : gen.args) {
        gen.velocity = gen.velocity || ((option[1] == 'V' || option[1] == 'v') && option != "/V0" && option != "/v0");
        gen.step = gen.step || (option[1] == 'S' && option != "/S0");
    }
    std::string list;
    gen.chosen.assign(tracks, false);
    for (unsigned t = 0; t < tracks; ++t) {
        if (below(g, 2) == 0) {
            // Track numbers are 1-based and the list keeps its last comma, as in "1,3,". Tracks 37
            // to 40 may be listed too, but chosen stays false for them: the tests expect them to
            // come out unchanged.
            list += std::to_string(t + 1) + ",";
            gen.chosen[t] = t < 36;
        }
    }
    // With no track picked the list is "0", and no track may change. The file names must match
    // those that the tests write and read.
    gen.args.insert(gen.args.end(), {list.empty() ? "0" : list, "in.rcp", "out.rcp"});
    return gen;
}

// Walks input and output side by side, byte by byte, and asks of each difference whether the
// options and the track list allow it. This works only because the output keeps every event at its
// old offset.
TEST(SongProperty, OutputDiffersOnlyInNoteBytesOfChosenTracks) {
    // A fixed seed makes a failing round come back on the next run.
    std::mt19937 g(20261220);
    for (int round = 0; round < 150; ++round) {
        testing::TempDir dir;
        const Generated gen = generate(g);
        const Bytes input = songs::make_song(gen.plan);
        songs::write_file("in.rcp", input);
        const auto first = testing::run_in_process(gen.args, "", 4242 + round);
        ASSERT_EQ(first.status, 0) << ::testing::PrintToString(gen.args);
        const Bytes output = songs::read_file("out.rcp");
        ASSERT_EQ(output.size(), input.size() - gen.plan.trailing.size());

        std::size_t offset = songs::make_file_header(gen.plan).size();
        ASSERT_TRUE(std::equal(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(offset), output.begin()));
        for (std::size_t t = 0; t < gen.plan.tracks.size(); ++t) {
            const Bytes& events = gen.plan.tracks[t].events;
            // Each track's events begin 44 bytes after the end of the track before.
            offset += 44;
            bool ended = false;
            for (std::size_t i = 0; i < events.size(); ++i) {
                // The place within a four-byte event: 0 is the code, 1 the step, 2 the gate and 3
                // the velocity. For i = 6, field is 2 and start is 4, and the event is whole only
                // if the track has at least 8 bytes.
                const std::size_t field = i % 4;
                const std::size_t start = i - field;
                const bool whole = start + 4 <= events.size();
                // Only a code byte can end the track; 0xFE as a step, gate or velocity is plain
                // data. Once set, ended stays set, so nothing after the first end may change.
                ended = ended || (field == 0 && events[i] == 0xFE);
                const bool note = whole && !ended && events[start] < 0x80;
                const std::uint8_t before = events[i];
                const std::uint8_t after = output[offset + i];
                if (before == after) {
                    continue;
                }
                ASSERT_TRUE(gen.chosen[t] && note && field != 0)
                    << "track " << t + 1 << " byte " << i << " " << ::testing::PrintToString(gen.args);
                if (field == 3) {
                    ASSERT_TRUE(gen.velocity);
                    // Only changed bytes get this far. An input velocity above 127 may stay as it
                    // was, but a changed one must fit in 7 bits.
                    ASSERT_LE(after, 127);
                } else {
                    // Step and gate both need the step pass, but the range 1 to 254 below is asked
                    // of the step only.
                    ASSERT_TRUE(gen.step);
                    if (field == 1) {
                        ASSERT_GE(after, 1);
                        ASSERT_LE(after, 254);
                    }
                }
            }
            offset += events.size();
        }

        // The same seed, input and settings give the same bytes.
        const auto second = testing::run_in_process(gen.args, "", 4242 + round);
        EXPECT_EQ(second.out, first.out);
        EXPECT_EQ(songs::read_file("out.rcp"), output);
    }
}

// The magnitude of the amount of the first option with one of the letters.
long amount_of(const std::vector<std::string>& args, const std::string& letters) {
    // Skips the track list and the file names, which have no leading slash. "/S-7" gives 7, and a
    // missing option gives 0, which as a bound permits no change. The letters must belong to
    // options that carry a number: std::stol throws on the empty rest of "/N".
    for (const std::string& option : args) {
        if (option.size() >= 2 && option[0] == '/' && letters.find(option[1]) != std::string::npos) {
            const long n = std::stol(option.substr(2));
            return n < 0 ? -n : n;
        }
    }
    return 0;
}

TEST(SongProperty, G36OutputDiffersOnlyInNoteFieldsOfChosenTracksWithinTheAmounts) {
    std::mt19937 g(20261221);
    unsigned changed_notes = 0;
    for (int round = 0; round < 150; ++round) {
        testing::TempDir dir;
        const Generated gen = generate(g, SongFormat::g36);
        const Bytes input = songs::make_song(gen.plan);
        songs::write_file("in.rcp", input);
        const auto first = testing::run_in_process(gen.args, "", 4242 + round);
        ASSERT_EQ(first.status, 0) << ::testing::PrintToString(gen.args);
        const Bytes output = songs::read_file("out.rcp");
        ASSERT_EQ(output.size(), input.size() - gen.plan.trailing.size());
        const long v_range = amount_of(gen.args, "Vv");
        const long s_range = amount_of(gen.args, "S");

        std::size_t offset = G36_FILE_HEADER_SIZE;
        ASSERT_TRUE(std::equal(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(offset), output.begin()));
        for (std::size_t t = 0; t < gen.plan.tracks.size(); ++t) {
            offset += G36_TRACK_HEADER_SIZE;
            const Bytes& events = gen.plan.tracks[t].events;
            const auto trace = [&](std::size_t i) {
                return ::testing::Message() << "track " << t + 1 << " event byte " << i << " "
                                            << ::testing::PrintToString(gen.args);
            };
            ASSERT_TRUE(std::equal(input.begin() + static_cast<std::ptrdiff_t>(offset - G36_TRACK_HEADER_SIZE),
                                   input.begin() + static_cast<std::ptrdiff_t>(offset),
                                   output.begin() + static_cast<std::ptrdiff_t>(offset - G36_TRACK_HEADER_SIZE)));
            bool ended = false;
            std::size_t i = 0;
            for (; i + G36_EVENT_SIZE <= events.size(); i += G36_EVENT_SIZE) {
                const std::uint8_t* a = &events[i];
                const std::uint8_t* b = &output[offset + i];
                ended = ended || a[G36_EVENT_CODE] == TRACK_END;
                if (std::equal(a, a + G36_EVENT_SIZE, b)) {
                    continue;
                }
                ASSERT_TRUE(gen.chosen[t] && !ended && a[G36_EVENT_CODE] < NOTE_LIMIT &&
                            a[G36_EVENT_CODE] == b[G36_EVENT_CODE])
                    << trace(i);
                ++changed_notes;
                if (a[G36_EVENT_VELOCITY] != b[G36_EVENT_VELOCITY]) {
                    ASSERT_TRUE(gen.velocity) << trace(i);
                    ASSERT_LE(b[G36_EVENT_VELOCITY], 127) << trace(i);
                    ASSERT_LE(std::abs(long{b[G36_EVENT_VELOCITY]} - std::min(long{a[G36_EVENT_VELOCITY]}, 127L)),
                              v_range)
                        << trace(i);
                }
                const long step_before = load_u16_le(&a[G36_EVENT_STEP]);
                const long step_after = load_u16_le(&b[G36_EVENT_STEP]);
                const long gate_before = load_u16_le(&a[G36_EVENT_GATE]);
                const long gate_after = load_u16_le(&b[G36_EVENT_GATE]);
                if (step_before != step_after || gate_before != gate_after) {
                    ASSERT_TRUE(gen.step) << trace(i);
                }
                if (step_before != step_after) {
                    ASSERT_GE(step_after, 1) << trace(i);
                    ASSERT_LE(step_after, 65534) << trace(i);
                    ASSERT_LE(std::abs(step_after - step_before), s_range) << trace(i);
                }
                // A gate moves with the boundaries the note sounds across,
                // which the drift keeps within -S..S-1 of their places: by
                // less than twice the amount; a sounding note stays sounding.
                ASSERT_LT(std::abs(gate_after - gate_before), 2 * s_range + 1) << trace(i);
                ASSERT_EQ(gate_after == 0, gate_before == 0) << trace(i);
            }
            // A partial last event is carried as it is.
            ASSERT_TRUE(std::equal(events.begin() + static_cast<std::ptrdiff_t>(i), events.end(),
                                   output.begin() + static_cast<std::ptrdiff_t>(offset + i)))
                << trace(i);
            offset += events.size();
        }

        // The same seed, input and settings give the same bytes.
        const auto second = testing::run_in_process(gen.args, "", 4242 + round);
        EXPECT_EQ(second.out, first.out);
        EXPECT_EQ(songs::read_file("out.rcp"), output);
    }
    EXPECT_GT(changed_notes, 1000u) << "the generated songs and settings change notes";
}

// The song with each track's events as the file holds them.
songs::SongPlan with_events_of(songs::SongPlan song, const Bytes& file) {
    // The offsets are computed from the plan, so file must have exactly the layout that song would
    // be written with. Each track's start is its end less the length of its planned events. song
    // is a copy, and the caller's plan stays as it was.
    const std::vector<std::size_t> ends = songs::track_end_offsets(song);
    for (std::size_t t = 0; t < song.tracks.size(); ++t) {
        const std::size_t end = ends[t];
        const std::size_t start = end - song.tracks[t].events.size();
        song.tracks[t].events = Bytes(file.begin() + static_cast<std::ptrdiff_t>(start),
                                      file.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return song;
}

TEST(SongProperty, G36SongTakesTheDrawsAndChangesOfTheSameRcpSong) {
    // The demo's steps and gates stay far from the 8-bit ends with these
    // amounts, so the two layouts' different limits never come into play: the
    // G36 form of the song must change exactly as the RCP song does.
    const songs::SongPlan rcp = songs::demo_song();
    const songs::SongPlan g36 = songs::as_g36(rcp);
    const std::vector<std::vector<std::string>> settings = {
        {"/V10", "/S5"}, {"/v20", "/S-7", "/P2"}, {"/N", "/V-9", "/S3", "/T0,48,96", "/M2"},
        {"/S6", "/t0", "/P3"}, {"/V40", "/M1,2"},
    };
    for (const auto& options : settings) {
        testing::TempDir dir;
        std::vector<std::string> args = options;
        // All three settings parts, tracks, names and clock, are shared by both runs, so only the
        // layout of the song differs between them.
        args.insert(args.end(), {"1,2,3", "in.rcp", "out.rcp"});
        songs::write_file("in.rcp", songs::make_song(rcp));
        ASSERT_EQ(testing::run_in_process(args, "", 2026).status, 0);
        // Must be read now, because the G36 run below writes to the same out.rcp.
        const Bytes rcp_out = songs::read_file("out.rcp");
        // If a setting changed nothing, the comparison below would hold without showing anything.
        ASSERT_NE(rcp_out, songs::make_song(rcp)) << ::testing::PrintToString(options);
        songs::write_file("in.rcp", songs::make_song(g36));
        ASSERT_EQ(testing::run_in_process(args, "", 2026).status, 0);
        // Puts the events of the RCP output back into the plan, converts that to G36 and builds
        // the file. The result must equal, byte for byte, what the program made of the G36 song.
        EXPECT_EQ(songs::read_file("out.rcp"), songs::make_song(songs::as_g36(with_events_of(rcp, rcp_out))))
            << ::testing::PrintToString(options);
    }
}

TEST(SongProperty, SeedIsTheClockModulo65536) {
    testing::TempDir dir;
    songs::write_file("in.rcp", songs::make_song(songs::demo_song()));
    const std::vector<std::string> args = {"/V10", "/S5", "ALL", "in.rcp", "out.rcp"};
    const auto output_for = [&](long long clock) {
        // EXPECT rather than ASSERT, because a failed ASSERT returns without a value and this
        // lambda returns the bytes.
        EXPECT_EQ(testing::run_in_process(args, "", clock).status, 0);
        return songs::read_file("out.rcp");
    };
    const Bytes at_5 = output_for(5);
    // 65541 modulo 65536 is 5, the same seed as the first run.
    EXPECT_EQ(output_for(65536 + 5), at_5);
    // A multiple of 65536 plus 5, far beyond 32 bits, which again leaves 5. The LL suffix makes
    // the product 64-bit from the first factor on.
    EXPECT_EQ(output_for(1766188800LL * 2 * 65536 + 5), at_5);
    // Shows that the clock matters at all; a fixed seed would pass the two checks above.
    EXPECT_NE(output_for(6), at_5);
}

TEST(SongProperty, PassesWithAmountZeroMakeNoDraws) {
    // A velocity pass would make rate draws for its walk even with /N, and so
    // shift the step pass's draws: with amount 0 it must not run at all.
    testing::TempDir dir;
    songs::write_file("in.rcp", songs::make_song(songs::demo_song()));
    // Takes the options by value, since it appends the track list and file names to them.
    const auto output_for = [&](std::vector<std::string> options) {
        options.insert(options.end(), {"ALL", "in.rcp", "out.rcp"});
        EXPECT_EQ(testing::run_in_process(options, "", 77).status, 0);
        return songs::read_file("out.rcp");
    };
    const Bytes steps_only = output_for({"/S5"});
    // If the velocity pass ran with amount 0, its draws would come ahead of those for the steps,
    // and the steps would differ from the run with /S5 alone.
    EXPECT_EQ(output_for({"/N", "/V0", "/S5"}), steps_only);
    // The counterpart: with amount 1 the velocity pass does run, and the output must differ.
    EXPECT_NE(output_for({"/N", "/V1", "/S5"}), steps_only);
    const Bytes velocities_only = output_for({"/V9"});
    EXPECT_EQ(output_for({"/V9", "/S0"}), velocities_only);
    // Makes sure that /V9 changes the song, so that the equality above compares more than two
    // plain copies.
    EXPECT_NE(velocities_only, songs::make_song(songs::demo_song()));
}


// Songs shaped like real ones: measures of 96 ticks of single notes and
// chords, staccato and legato, none sounding past its measure's end, steps
// of 12 ticks and more against amounts up to 10; loops
// (nested now and then, endless at the end now and then) around measures,
// and FCs that play an earlier measure again.
struct SongShape {
    std::mt19937& g;
    bool g36;
    Bytes events;
    std::size_t count = 0;
    std::vector<std::size_t> measure_starts;  // the first note of each measure of notes

    void put(std::uint8_t code, unsigned step, unsigned gate, std::uint8_t velocity) {
        const Bytes e = g36 ? songs::g36::event(code, static_cast<std::uint16_t>(step), static_cast<std::uint16_t>(gate), velocity)
                            : songs::event(code, static_cast<std::uint8_t>(step), static_cast<std::uint8_t>(gate), velocity);
        events.insert(events.end(), e.begin(), e.end());
        ++count;
    }

    void stored_measure(std::size_t index) {
        if (g36) {
            put(SAME_MEASURE, 0, static_cast<unsigned>(0x30 + index), 0);
        } else {
            const std::size_t offset = TRACK_HEADER_SIZE + index * EVENT_SIZE;
            put(SAME_MEASURE, 0, static_cast<unsigned>(offset & 0xFC), static_cast<std::uint8_t>(offset >> 8));
        }
    }

    void notes_measure() {
        constexpr unsigned LENGTH = 96;
        constexpr unsigned STEPS[] = {12, 24, 24, 48};
        measure_starts.push_back(count);
        unsigned at = 0;
        while (at < LENGTH) {
            const unsigned step = std::min(STEPS[below(g, 4)], LENGTH - at);
            const unsigned left = LENGTH - at;
            // Legato (a tick or two past the step, up to the measure's end)
            // or staccato. A note that sounds longer into the next one may
            // end between that note's boundary before and after a change of
            // its step, and moves with it: it can stop overlapping it.
            const unsigned gate = below(g, 2) == 0 ? std::min(left, step + 1 + below(g, 2)) : 1 + below(g, step);
            const unsigned chord = below(g, 3) == 0 ? 2 + below(g, 2) : 1;
            // Few keys, so that notes of one pitch follow each other; a
            // chord's keys apart.
            const unsigned root = 60 + below(g, 5);
            for (unsigned k = 0; k < chord; ++k) {
                const auto key = static_cast<std::uint8_t>(root + 4 * k);
                put(key, k + 1 == chord ? step : 0, gate, 100);
            }
            at += step;
        }
        put(MEASURE_END, 0, 0, 0);
    }

    // Measures, some of them FCs to earlier ones, some in loops.
    void measures(unsigned n, unsigned depth) {
        for (unsigned m = 0; m < n; ++m) {
            const unsigned kind = below(g, 10);
            if (kind < 2 && depth < 2) {
                put(LOOP_START, 0, 0, 0);
                measures(1 + below(g, 3), depth + 1);
                put(LOOP_END, 2 + below(g, 3), 0, 0);
            } else if (kind < 4 && !measure_starts.empty()) {
                stored_measure(measure_starts[below(g, static_cast<unsigned>(measure_starts.size()))]);
            } else {
                notes_measure();
            }
        }
    }

    Bytes track() {
        measures(6 + below(g, 12), 0);
        if (below(g, 4) == 0) {
            put(LOOP_START, 0, 0, 0);
            notes_measure();
            put(LOOP_END, 0, 0, 0);  // endless
        }
        put(TRACK_END, 0, 0, 0);
        return events;
    }
};

// Every track's struck notes as played: key and tick, in the order played.
std::vector<std::vector<play::PlayedMessage>> struck_notes(const char* name) {
    const FileHandle input(std::fopen(name, "rb"));
    EXPECT_TRUE(input);
    std::vector<std::vector<play::PlayedMessage>> tracks;
    play::SongSetup song;
    const play::PlayOptions options;
    EXPECT_EQ(play::play_song(input.get(), options, song,
                              [&](const play::PlayedTrack& t) {
                                  std::vector<play::PlayedMessage>& notes = tracks.emplace_back();
                                  for (const play::PlayedMessage& m : t.messages) {
                                      if (m.kind == play::MessageKind::note && m.data2 > 0) {
                                          notes.push_back(m);
                                      }
                                  }
                              }),
              FileFailure::none);
    return tracks;
}

// Played by the performance core, a changed song strikes the same notes in
// the same order as the original, each within -S..S ticks of its time there.
TEST(SongProperty, PlayedNotesKeepTheirOrderAndStayWithinTheAmount) {
    std::mt19937 g(20270102);
    long largest_drift = 0;
    std::size_t notes = 0;
    std::size_t differing = 0;
    for (int round = 0; round < 160; ++round) {
        testing::TempDir dir;
        const bool g36 = round % 2 == 1;
        songs::SongPlan plan;
        plan.format = g36 ? SongFormat::g36 : SongFormat::rcp;
        const unsigned tracks = 1 + below(g, 4);
        plan.track_count_byte = static_cast<std::uint8_t>(tracks);
        for (unsigned t = 0; t < tracks; ++t) {
            songs::TrackPlan track;
            track.channel = static_cast<std::uint8_t>(t);
            SongShape shape{g, g36, {}, 0, {}};
            track.events = shape.track();
            plan.tracks.push_back(track);
        }
        constexpr long AMOUNTS[] = {2, 5, 10};
        const long amount = AMOUNTS[round % 3];
        std::vector<std::string> args{"/S" + std::to_string(amount)};
        if (below(g, 4) == 0) {
            args.push_back("/P2");
        }
        args.insert(args.end(), {"ALL", "in.rcp", "out.rcp"});
        songs::write_file("in.rcp", songs::make_song(plan));
        ASSERT_EQ(testing::run_in_process(args, "", 1000 + round).status, 0);
        const auto before = struck_notes("in.rcp");
        const auto after = struck_notes("out.rcp");
        ASSERT_EQ(before.size(), after.size());
        for (std::size_t t = 0; t < before.size(); ++t) {
            const std::size_t common = std::min(before[t].size(), after[t].size());
            differing += std::max(before[t].size(), after[t].size()) - common;
            for (std::size_t k = 0; k < common; ++k) {
                ++notes;
                const play::PlayedMessage& was = before[t][k];
                const play::PlayedMessage& now = after[t][k];
                differing += was.data1 != now.data1 ? 1 : 0;
                const long drift = static_cast<long>(now.tick) - static_cast<long>(was.tick);
                largest_drift = std::max(largest_drift, std::abs(drift));
                ASSERT_LE(std::abs(drift), amount) << ::testing::PrintToString(args) << " round " << round << " track "
                                                    << t + 1 << " note " << k;
            }
        }
    }
    std::printf("played notes compared: %zu, largest drift: %ld ticks, notes differing: %zu\n", notes, largest_drift, differing);
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(largest_drift, 0) << "the songs changed";
    EXPECT_GT(notes, 10000u);
}

}  // namespace
}  // namespace swaygen
