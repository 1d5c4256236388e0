// The three built programs in English, as child processes: a run, the usage
// text, an error, the dialogue, a table, a picture and a MIDI summary, byte
// for byte, with nothing but ASCII apart from the names given; the language
// chosen by SWAYGEN_LANG or (on POSIX) the locale; a bad SWAYGEN_LANG refused
// before anything else; and swaygen's --help and --version alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "midi/midi_text.h"
#include "midi_run.h"
#include "song_builder.h"
#include "test_support.h"
#include "xml_reader.h"

namespace swaygen {
namespace {

namespace fs = std::filesystem;
using testing::ChildCommand;
using testing::ChildResult;
using testing::TempDir;

// fs::absolute resolves against the current directory at the moment it is called. These constants
// are set before any test runs, so the paths stay valid if the working directory changes later.
const std::string SWAYGEN = fs::absolute(SWAYGEN_EXE).string();
const std::string SWAYGEN_DIFF = fs::absolute(SWAYGEN_DIFF_EXE).string();
const std::string SWAYGEN_MIDI = fs::absolute(SWAYGEN_MIDI_EXE).string();

// English by SWAYGEN_LANG, which every platform reads; console text in the
// bytes a pipe gets.
const std::vector<std::string> ENGLISH = {"SWAYGEN_LANG=en", "SWAYGEN_CHARSET=", "SWAYGEN_SEED=1"};

// The environment comes last, after the input, so a test that wants another one must also pass the
// input, which is why many calls give "" there. Without a fourth argument the child gets ENGLISH.
ChildResult run(const std::string& program, const std::vector<std::string>& args, const std::string& input = "",
                const std::vector<std::string>& env = ENGLISH) {
    // The current directory is read at each call, not once at start-up. The relative names in the
    // arguments therefore mean the same files as the relative names the test itself writes, reads
    // and looks for.
    return testing::run_child(ChildCommand{program, args, fs::current_path(), env}, input);
}


// The cast matters where char is signed: there the byte 0xE2 is -30, which is below 0x80, so
// without the cast every non-ASCII byte would pass. An empty string counts as ASCII, so this check
// alone does not show that anything was printed.
bool ascii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

const std::string BANNER = "Driftwell ver.1.12\n";
const std::string RULE = "------------------------------------------------------------\n";

const std::string USAGE =
    "Usage: SWAYGEN [Option...] tracks input-file output-file\n"
    "Options:\t\t\t\t\t\tDefault\n"
    "\t/V<n>\t\tn: velocity fluctuation (0..n)\t\t<0>\n"
    "\t/v<n>\t\tn: velocity fluctuation (-n..+n)\t<0>\n"
    "\t/S<n>\t\tn: step-time fluctuation\t\t<0>\n"
    "\t/P<n>\t\tn: fluctuation rate (1/n)\t\t<1>\n"
    "\t/T<n1,n2,...>\tn: step times (only these)\t\t<all>\n"
    "\t/t<n1,n2,...>\tn: step times (all but these)\n"
    "\t/M<n1,n2>\tn: measures (only n1..n2)\t\t<all>\n"
    "\t/N\t\tmove velocities by exactly the /V value\n"
    "\n"
    "Tracks, for example:\n"
    "\t1\ttrack 1\n"
    "\t2,7,10\ttracks 2, 7 and 10\n"
    "\tALL\tevery track\n";

// The progress lines of the example song's 18 tracks, the chosen ones
// processed.
std::string progress(const std::vector<int>& chosen) {
    // Track numbers are padded to two columns, so 9 gives "Track  9" and 10 gives "Track 10". The
    // order of the chosen tracks and any duplicates make no difference, because each of the 18
    // numbers is only looked up in the list.
    std::string out;
    for (int t = 1; t <= 18; ++t) {
        out += (t < 10 ? "Track  " : "Track ") + std::to_string(t);
        out += std::find(chosen.begin(), chosen.end(), t) != chosen.end() ? " ...processing\n" : "\n";
    }
    return out;
}

TEST(English, SwaygenRunUsageAndError) {
    TempDir dir;
    songs::write_file("song.rcp", songs::make_song(songs::demo_song()));
    // Each argument shows up in the settings block checked below: /V10 as "+10", /P2 as "1/2",
    // /t0,48 as the excluded positions and /m3,8, here in lower case, as the measures. No /S is
    // given, so the step time stays 0. The output name has no extension and comes back as out.RCP.
    const ChildResult done = run(SWAYGEN, {"/V10", "/P2", "/t0,48", "/m3,8", "1,3", "song.rcp", "out"});
    EXPECT_EQ(done.status, 0) << done.problem;
    EXPECT_EQ(done.out, testing::as_written(BANNER + RULE +
                            "Input file    : song.rcp\n"
                            "Output file   : out.RCP\n"
                            "Velocity      : +10\n"
                            "Step time     : 0\n"
                            "Rate          : 1/2\n"
                            "Step positions: 0 48 excluded\n"
                            "Measures      : 3 to 8\n" +
                            RULE + progress({1, 3})));
    EXPECT_EQ(done.err, "");

    // A single argument that is no valid command line gives the banner and the usage text on
    // standard output, with status 1.
    const ChildResult usage = run(SWAYGEN, {"x"});
    EXPECT_EQ(usage.status, 1);
    EXPECT_EQ(usage.out, testing::as_written(BANNER + USAGE));

    // The settings are printed before the song is opened, so the error comes after the second rule
    // and no track lines follow. With no options given, the block also shows the defaults: +0, 0,
    // 1/1, all positions and all measures. Status 255 sets a file that cannot be used apart from
    // the 1 of a usage error.
    const ChildResult missing = run(SWAYGEN, {"ALL", "missing.rcp", "out"});
    EXPECT_EQ(missing.status, 255);
    EXPECT_EQ(missing.out, testing::as_written(BANNER + RULE +
                               "Input file    : missing.rcp\n"
                               "Output file   : out.RCP\n"
                               "Velocity      : +0\n"
                               "Step time     : 0\n"
                               "Rate          : 1/1\n"
                               "Step positions: all\n"
                               "Measures      : first to last\n" +
                               RULE + "\nCannot open file: missing.rcp\n"));

    // This file can be opened but holds 2000 zero bytes, so it must fail on its content, with a
    // different message from the missing file.
    songs::write_file("other.rcp", songs::Bytes(2000, 0));
    const ChildResult not_song = run(SWAYGEN, {"ALL", "other.rcp", "out"});
    EXPECT_EQ(not_song.status, 255);
    // Only the end is compared. Because the message must directly follow a rule, this still shows
    // that no track line was printed before the refusal.
    EXPECT_TRUE(not_song.out.ends_with(testing::as_written(RULE + "\nNot an RCP/R36 file: other.rcp\n"))) << not_song.out;
}

TEST(English, SwaygenDialogueReadsTheSameAnswers) {
    TempDir dir;
    songs::write_file("song.rcp", songs::make_song(songs::demo_song()));
    // Question 8 answered 2, so question 9 is asked; 0 as the last measure.
    const std::string answers = "song.rcp\nout\n2,3\n1\n4\n3\n5\n2\n0,48\n2\n0\n1\n";
    // An empty argument list starts the dialogue. The twelve lines of input answer the twelve
    // prompts in order. The prompts run together in the expected text because input from a pipe is
    // not echoed, so no line end appears between them.
    const ChildResult r = run(SWAYGEN, {}, answers);
    EXPECT_EQ(r.status, 0) << r.problem;
    EXPECT_EQ(r.out, testing::as_written(BANNER +
                         "Input file> Output file> Tracks (n1,n2,... ALL: every track)> "
                         "Velocity fluctuation (0: 0..n  1: -n..+n)>   Velocity fluctuation value> "
                         "Step-time fluctuation value> Fluctuation rate (1/n)> "
                         "Step times (0: all  1: only these  2: all but these)>   Step times (n1,n2,...)> "
                         "First measure (0: the first)> Last measure (0: the last)> "
                         "Move velocities by exactly the value (0: no  1: yes)> " +
                         RULE +
                         "Input file    : song.rcp\n"
                         "Output file   : out.RCP\n"
                         "Velocity      : +4\n"
                         "Step time     : 3\n"
                         "Rate          : 1/5\n"
                         "Step positions: 0 48 excluded\n"
                         "Measures      : 2 to last\n" +
                         RULE + progress({2, 3})));
    // The same answers give the same settings, and so the same file, in Japanese.
    const songs::Bytes english = songs::read_file("out.RCP");
    // The English result was read into memory first because this run writes out.RCP again. The
    // seed is the same in both environments, so the random changes repeat and the two files can be
    // compared byte for byte.
    const ChildResult japanese = run(SWAYGEN, {}, answers, {"SWAYGEN_CHARSET=", "SWAYGEN_SEED=1"});
    // This has to stop the test on failure: the first run's out.RCP is still there, so a second
    // run that wrote nothing would compare equal to it.
    ASSERT_EQ(japanese.status, 0) << japanese.problem;
    // Shows that the second run really spoke another language. Otherwise the equal files would
    // prove nothing about the dialogue in Japanese.
    EXPECT_FALSE(ascii(japanese.out));
    EXPECT_EQ(songs::read_file("out.RCP"), english);
}

TEST(English, SwaygenDiffTableRefusalAndPicture) {
    TempDir dir;
    songs::write_file("song.rcp", songs::make_song(songs::demo_song()));
    // Every note of tracks 1 and 3 exactly 5 harder.
    ASSERT_EQ(run(SWAYGEN, {"/N", "/V5", "1,3", "song.rcp", "out.rcp"}).status, 0);

    // Status 1 here means that the songs differ, not that the program failed; a refused command
    // line gives 2, as below.
    const ChildResult table = run(SWAYGEN_DIFF, {"song.rcp", "out.rcp"});
    EXPECT_EQ(table.status, 1) << table.problem;
    // The last row adds up the tracks: 11 + 12 + 13 + 28 = 64 notes, and 11 + 13 = 24 changed
    // velocities. The mean is taken over the changed notes only, hence +5.00 and not 24 * 5 / 64,
    // about 1.9. A track without velocity changes shows dashes, and the last row has no end drift.
    EXPECT_EQ(table.out,
              "Original: song.rcp\n"
              "Changed : out.rcp\n" +
                  RULE +
                  "Track  Notes  Velocities  Min   Mean  Max  Steps  Gates  Max drift  End drift\n"
                  "    1     11          11   +5  +5.00   +5      0      0          0          0\n"
                  "    2     12           0    -      -    -      0      0          0          0\n"
                  "    3     13          13   +5  +5.00   +5      0      0          0          0\n"
                  "    4     28           0    -      -    -      0      0          0          0\n"
                  "  All     64          24   +5  +5.00   +5      0      0          0\n" +
                  RULE + "They differ only in the step times, gate times and velocities of notes.\n");

    // 3-1 breaks the rule A <= B. Only the start of the message is spelled out; the ASCII check
    // below covers the rest of the usage text.
    const ChildResult refused = run(SWAYGEN_DIFF, {"--measures", "3-1", "song.rcp", "out.rcp"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(refused.err.starts_with("swaygen-diff: Give the measures as A-B (1 <= A <= B): 3-1\n"
                                        "Usage: swaygen-diff [option...] original changed\n"))
        << refused.err;
    EXPECT_TRUE(ascii(refused.err));

    // With "-" as the file name the picture goes to standard output, from where it is parsed. The
    // status still reports that the songs differ.
    const ChildResult drawn = run(SWAYGEN_DIFF, {"--svg", "-", "song.rcp", "out.rcp"});
    ASSERT_EQ(drawn.status, 1) << drawn.problem;
    std::vector<std::string> words;
    for (const testing::XmlElement& element : testing::parse_xml(drawn.out)) {
        // Labels are held in both kinds of element, so both are collected. Each piece of text
        // stays a separate entry, and the searches below match whole entries, not parts of them.
        if (element.name == "text" || element.name == "tspan") {
            words.push_back(element.text);
        }
    }
    for (const std::string expected : {"swaygen-diff: song.rcp \u2192 out.rcp", "Velocity change",
                                       "Original (outline)", "Changed (filled)", "Unchanged", "Timing drift (ticks)",
                                       "Track 1", "Overview", "Drift", "Measures"}) {
        EXPECT_NE(std::find(words.begin(), words.end(), expected), words.end()) << expected;
    }
    // The entry starts with a colon because the track's name is a separate piece of text. The
    // figures are those of track 1 in the table above.
    EXPECT_NE(std::find(words.begin(), words.end(),
                        ": notes 11, velocity changes 11 (min +5, mean +5.00, max +5), step changes 0, "
                        "gate changes 0, max drift 0, end drift 0"),
              words.end());
    // Nothing but ASCII, the arrow between the names and the dash of a
    // range of measures.
    for (std::string word : words) {
        for (const std::string sign : {"\u2192", "\u2013"}) {
            // Each pass removes one sign and searches again from the start, so the loop ends once
            // none is left. The sign takes several bytes in UTF-8, so its full size is erased; a
            // leftover byte would fail the ASCII check.
            for (std::size_t at = word.find(sign); at != std::string::npos; at = word.find(sign)) {
                word.erase(at, sign.size());
            }
        }
        // Whatever remains must be plain ASCII, so a label left in Japanese anywhere in the
        // picture fails here, even if it is not among the labels searched for above.
        EXPECT_TRUE(ascii(word)) << word;
    }
}

TEST(English, SwaygenMidiSummaryAndMessage) {
    TempDir dir;
    songs::write_file("song.rcp", songs::make_song(songs::demo_song()));
    // No output name is given, so the program makes song.mid from song.rcp, as its summary says.
    const ChildResult summary = run(SWAYGEN_MIDI, {"song.rcp"});
    EXPECT_EQ(summary.status, 0) << summary.problem;
    EXPECT_EQ(summary.out,
              "Song                 : song.rcp\n"
              "MIDI file            : song.mid\n"
              "Title                : Driftwell demo\n" +
                  RULE +
                  "Length               : 0:06\n"
                  "Tracks with notes    : 4\n"
                  "Notes                : 64\n"
                  "Endless loops        : none\n"
                  "Measures not followed: none\n"
                  "Tracks cut short     : none\n");
    // The summary only names the MIDI file; this checks that it was really written.
    EXPECT_TRUE(fs::exists("song.mid"));

    // 0 is just below the accepted range of 1 to 16. A bad option brings the usage text after the
    // message, while the missing file below gives the one line alone, both on standard error.
    const ChildResult refused = run(SWAYGEN_MIDI, {"--loops", "0", "song.rcp"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(refused.err.starts_with("swaygen-midi: Give the loops as a number from 1 to 16: 0\n"
                                        "Usage: swaygen-midi [option...] song [MIDI-file]\n"))
        << refused.err;
    EXPECT_TRUE(ascii(refused.err));
    const ChildResult missing = run(SWAYGEN_MIDI, {"missing.rcp"});
    EXPECT_EQ(missing.err, "swaygen-midi: Cannot open file: missing.rcp\n");
}

// Every piece of the summary, in-process: the places listed and counted, the
// control files and both defaults.
TEST(English, MidiSummaryNamesEveryPlace) {
    play::MidiSummary summary = testing::summary_of_every_place();
    summary.gsd_file = "A.GSD";
    // The 4 passed with the file names is the number of times each endless loop is played. Ten
    // tracks are cut short, but the list stops after eight places and counts the rest as "and 2
    // more". The title keeps its Japanese character because names are shown as given, whatever the
    // language.
    EXPECT_EQ(midi::text::summary({"in.rcp", "out.mid", 4}, summary).in(ConsoleCharset::utf8, Language::english),
              "Song                 : in.rcp\n"
              "MIDI file            : out.mid\n"
              "Title                : Demo \u66f2\n" +
                  RULE +
                  "Length               : 2:05\n"
                  "Tracks with notes    : 3\n"
                  "Notes                : 1234\n"
                  "Endless loops        : 2, each played 4 times: track 2 measure 1, track 5 measure 17\n"
                  "Measures not followed: track 3 measure 9\n"
                  "Tracks cut short     : track 1 measure 100001, track 2 measure 100002, track 3 measure 100003, "
                  "track 4 measure 100004, track 5 measure 100005, track 6 measure 100006, track 7 measure 100007, "
                  "track 8 measure 100008 and 2 more\n"
                  "Control files        : SOUND.CM6, A.GSD (not read)\n"
                  "The tempo is 0, so it was played at 120\n"
                  "The timebase (ticks per quarter note) is 0, so it was played at 48\n");
}

#ifndef _WIN32
// On POSIX the locale decides where SWAYGEN_LANG is not set; Windows takes
// the interface language instead (windows_program_test.cpp).
TEST(English, LocaleChoosesTheLanguage) {
    TempDir dir;
    // The cases fix the order of precedence: LC_MESSAGES wins over LANG, LC_ALL wins over LANG,
    // and SWAYGEN_LANG wins over the locale, in capitals too. A German locale gives English, while
    // the plain C locale does not.
    const struct {
        std::vector<std::string> env;
        bool english;
    } cases[] = {
        {{"LANG=en_US.UTF-8"}, true},
        {{"LC_MESSAGES=de_DE.UTF-8", "LANG=ja_JP.UTF-8"}, true},
        {{"LC_ALL=C", "LANG=en_US.UTF-8"}, false},
        {{"LANG=ja_JP.UTF-8"}, false},
        {{"LANG=en_US.UTF-8", "SWAYGEN_LANG=ja"}, false},
        {{"LANG=C.UTF-8", "SWAYGEN_LANG=EN"}, true},
    };
    for (const auto& c : cases) {
        std::vector<std::string> env = c.env;
        env.push_back("SWAYGEN_CHARSET=");
        SCOPED_TRACE(env.front());
        // The comparison itself is the value checked: the output must equal the English text where
        // english is true and must differ from it where it is false.
        EXPECT_EQ(run(SWAYGEN, {"x"}, "", env).out == testing::as_written(BANNER + USAGE), c.english);
        EXPECT_EQ(run(SWAYGEN_DIFF, {"--help"}, "", env).out.starts_with("Usage: swaygen-diff"), c.english);
        EXPECT_EQ(run(SWAYGEN_MIDI, {"--help"}, "", env).out.starts_with("Usage: swaygen-midi"), c.english);
    }
}
#endif

TEST(English, BadLanguageIsRefusedBeforeTheBanner) {
    TempDir dir;
    songs::write_file("song.rcp", songs::make_song(songs::demo_song()));
    // The charset is a valid one, so the language is the only thing to refuse, and it fixes the
    // bytes in which the message is expected.
    const std::vector<std::string> bad = {"SWAYGEN_LANG=fr", "SWAYGEN_CHARSET=UTF-8"};
    const ChildResult swaygen = run(SWAYGEN, {"ALL", "song.rcp", "out.rcp"}, "", bad);
    EXPECT_EQ(swaygen.status, 1);
    EXPECT_EQ(swaygen.out, "");
#ifdef _WIN32
    // In the language of the interface, whichever that is.
    EXPECT_NE(swaygen.err.find("SWAYGEN_LANG"), std::string::npos) << swaygen.err;
    // Exactly one line end means that the message stands alone, with no usage text after it.
    EXPECT_EQ(std::count(swaygen.err.begin(), swaygen.err.end(), '\n'), 1) << swaygen.err;
#else
    // The refused value cannot choose a language, so the message is expected in Japanese. It names
    // both accepted values, ja and en.
    EXPECT_EQ(swaygen.err, "環境変数SWAYGEN_LANGにはja(日本語)かen(英語)を指定してください\n");
#endif
    // The command line is otherwise complete and the song exists, so a missing output file shows
    // that the run stopped before doing its work.
    EXPECT_FALSE(fs::exists("out.rcp"));
    for (const std::string& program : {SWAYGEN_DIFF, SWAYGEN_MIDI}) {
        // The same two arguments fit both programs: one takes two songs, the other a song and the
        // name of the MIDI file.
        const ChildResult r = run(program, {"song.rcp", "song.rcp"}, "", bad);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        std::string line = swaygen.err;  // swaygen's line end is CR LF on Windows
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        // Both programs must give the same message as swaygen, but with their own name in front,
        // as in "swaygen-diff: ". Taking the stem drops the .exe that the path has on Windows.
        EXPECT_EQ(r.err, fs::path(program).stem().string() + ": " + line);
    }
}

TEST(BuiltBinary, HelpAndVersionAloneEndWithStatusZero) {
    TempDir dir;
    const std::vector<std::string> english = ENGLISH;
    const std::vector<std::string> japanese = {"SWAYGEN_CHARSET="};
    const ChildResult help = run(SWAYGEN, {"--help"}, "", english);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, testing::as_written(BANNER + USAGE));
    const ChildResult version = run(SWAYGEN, {"--version"}, "", english);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, testing::as_written(BANNER));
    // The banner has no translated words, so the version reads the same in both languages.
    EXPECT_EQ(run(SWAYGEN, {"--version"}, "", japanese).out, testing::as_written(BANNER));
    const ChildResult japanese_help = run(SWAYGEN, {"--help"}, "", japanese);
    EXPECT_EQ(japanese_help.status, 0);
    // The Japanese text is compared with what a wrong command line prints, so it need not be
    // spelled out here. Only the status differs: 0 when help was asked for, 1 when the arguments
    // were wrong.
    EXPECT_EQ(japanese_help.out, run(SWAYGEN, {"x"}, "", japanese).out) << "the usage text after the banner";
    // Any other command line is read as before: the usage text, status 1.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--help", "x"}, {"--version", "1", "a", "b"}, {"--HELP"}, {"-help"}}) {
        // The two options count only when alone and spelled exactly: a further argument, capitals
        // or a single dash all lead to the usage text. The text is the same as for --help, so the
        // status is what tells the cases apart.
        const ChildResult r = run(SWAYGEN, args, "", english);
        EXPECT_EQ(r.status, 1) << args.front();
        EXPECT_EQ(r.out, testing::as_written(BANNER + USAGE)) << args.front();
    }
}

}  // namespace
}  // namespace swaygen
