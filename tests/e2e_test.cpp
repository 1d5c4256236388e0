// End-to-end runs of the built swaygen binary as a child process: its real
// argument list, standard input and output, exit status and files; through
// pipes, through a terminal, and under a clock pinned by faketime.
//
// This file is compiled in the console character set, so the Japanese texts
// below come out as the same bytes the tool writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "expected_text.h"
#include "song_builder.h"
#include "test_support.h"

namespace swaygen {

namespace testing {
// Names the console in test names and messages.
void PrintTo(ConsoleChild::Console console, std::ostream* os) {
    *os << (console == ConsoleChild::Console::terminal ? "terminal" : "pipes");
}
}  // namespace testing

namespace {

namespace fs = std::filesystem;
using songs::Bytes;
using testing::ChildResult;
using testing::ChildCommand;
using testing::ConsoleChild;
using testing::TempDir;

// ---- Expected console text --------------------------------------------------

using expected::BANNER;
using expected::summary;
using expected::SummaryFields;
using expected::PROMPTS;
using expected::USAGE;

// One progress line per track of the fixture's 18.
std::string progress(const std::set<unsigned>& chosen) {
    return expected::progress(18, chosen);
}

std::string fatal(const std::string& message, const std::string& name) {
    return "\n" + message + "：" + name + "\n";
}

// What a terminal shows for program output: "\n" as "\r\n".
std::string on_terminal(const std::string& text) {
    return testing::with_crlf(text);
}


// ---- Fixture song -----------------------------------------------------------

// Tracks 1..3 hold a program change and then three measures of four notes 48
// ticks apart (positions 0, 48, 96, 144), each measure closed by MEASURE_END;
// tracks 4..18 are empty. The stored track count is 0, which means 18.
constexpr unsigned FIXTURE_NOTE_TRACKS = 3;
constexpr int MEASURES = 3;
constexpr int NOTES_PER_MEASURE = 4;
// The 200 at position 48 of measure 2 becomes 127 whenever its note is touched,
// whatever the draw: proof that a pass ran.
constexpr std::uint8_t VELOCITIES[MEASURES][NOTES_PER_MEASURE] = {
    {100, 90, 80, 70}, {64, 200, 5, 127}, {0, 126, 120, 1}};
constexpr std::array<std::uint8_t, FIXTURE_NOTE_TRACKS> KEYS = {60, 48, 72};
constexpr std::size_t NOTE_TRACK_SIZE = 44 + 4 * (1 + MEASURES * (NOTES_PER_MEASURE + 1) + 1);

songs::SongPlan fixture_song() {
    songs::SongPlan song;
    song.title = "e2e fixture";
    song.track_count_byte = 0;
    for (unsigned t = 0; t < FIXTURE_NOTE_TRACKS; ++t) {
        Bytes events = songs::program_change(0, static_cast<std::uint8_t>(t));
        for (int m = 0; m < MEASURES; ++m) {
            for (int i = 0; i < NOTES_PER_MEASURE; ++i) {
                const Bytes n = songs::note(static_cast<std::uint8_t>(KEYS[t] + i), 48, 40, VELOCITIES[m][i]);
                events.insert(events.end(), n.begin(), n.end());
            }
            const Bytes end = songs::measure_end();
            events.insert(events.end(), end.begin(), end.end());
        }
        const Bytes end = songs::track_end();
        events.insert(events.end(), end.begin(), end.end());
        song.tracks.push_back({static_cast<std::uint8_t>(t), events, std::nullopt, "track"});
    }
    return songs::padded(song);
}

// File offset of the velocity byte of note i of measure m (both from 0) in
// fixture track t (1..3).
std::size_t velocity_offset(unsigned t, int m, int i) {
    return 1414 + (t - 1) * NOTE_TRACK_SIZE + 44 + 4 * static_cast<std::size_t>(1 + m * (NOTES_PER_MEASURE + 1) + i) + 3;
}

int clamp_velocity(int v) {
    return std::clamp(v, 0, 127);
}

// Checks an output of the fixture: the same size and bytes as the input but
// for the velocities of the notes that may be touched (in a chosen track and
// where touchable(m, i) says so), each of which lies in v+low..v+high clamped
// to 0..127. Returns how many velocities changed.
int check_velocity_output(const Bytes& input, const Bytes& output, const std::set<unsigned>& chosen,
                          const std::function<bool(int, int)>& touchable, int low, int high) {
    EXPECT_EQ(output.size(), input.size());
    if (output.size() != input.size()) {
        return 0;
    }
    std::set<std::size_t> may_change;
    int changed = 0;
    for (const unsigned t : chosen) {
        for (int m = 0; m < MEASURES; ++m) {
            for (int i = 0; i < NOTES_PER_MEASURE; ++i) {
                if (!touchable(m, i)) {
                    continue;
                }
                const std::size_t at = velocity_offset(t, m, i);
                may_change.insert(at);
                const int v = input[at];
                EXPECT_GE(output[at], clamp_velocity(v + low)) << "track " << t << " measure " << m + 1 << " note " << i;
                EXPECT_LE(output[at], clamp_velocity(v + high)) << "track " << t << " measure " << m + 1 << " note " << i;
                changed += output[at] != v ? 1 : 0;
            }
        }
    }
    for (std::size_t at = 0; at < input.size(); ++at) {
        if (may_change.count(at) == 0 && output[at] != input[at]) {
            ADD_FAILURE() << "byte " << at << " changed from " << int{input[at]} << " to " << int{output[at]};
            break;
        }
    }
    return changed;
}

std::vector<std::string> folder_entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The built program. Its path from the build has no drive letter on Windows
// (under wine), so it is made absolute before any test changes folders.
const std::string SWAYGEN = fs::absolute(SWAYGEN_EXE).string();

// The environment every run starts from, whatever the test's own: the
// variables that choose the character set and the seed unset (an empty value
// counts as unset); the language is pinned for every child
// (child_process.h).
const std::vector<std::string> NEUTRAL_ENVIRONMENT = {"SWAYGEN_CHARSET=", "SWAYGEN_SEED="};

// The neutral environment with the given NAME=VALUE changes on top.
std::vector<std::string> environment(const std::vector<std::string>& changes) {
    std::vector<std::string> all;
    const auto name = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    for (const std::string& entry : NEUTRAL_ENVIRONMENT) {
        if (std::none_of(changes.begin(), changes.end(), [&](const std::string& c) { return name(c) == name(entry); })) {
            all.push_back(entry);
        }
    }
    all.insert(all.end(), changes.begin(), changes.end());
    return all;
}

ChildResult run_swaygen(const std::vector<std::string>& args, const std::string& input = "",
                        const std::vector<std::string>& env_changes = {}) {
    return testing::run_child(ChildCommand{SWAYGEN, args, fs::current_path(), environment(env_changes)}, input);
}

// ---- Command line -----------------------------------------------------------

TEST(BuiltBinary, UsageTextWithStatusOne) {
    const std::vector<std::vector<std::string>> cases = {
        {"x"},
        {"1", "song.rcp"},
        {"1", "song.rcp", "/V5"},          // the last argument begins with "/"
        {"-V5", "1", "-in", "out"},         // a name argument begins with "-"
        {"/Q3", "1", "song.rcp", "out"},    // unknown option letter
        {"/V5", "/", "ALL", "song.rcp", "out"},  // a bare "/"
    };
    for (const auto& args : cases) {
        TempDir dir;
        songs::write_file("song.rcp", songs::make_song(fixture_song()));
        const ChildResult r = run_swaygen(args);
        const std::string shown = ::testing::PrintToString(args);
        EXPECT_EQ(r.status, 1) << shown << r.problem;
        EXPECT_EQ(r.out, testing::as_written(BANNER + USAGE)) << shown;
        EXPECT_EQ(r.err, "") << shown;
        EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"song.rcp"}) << shown;
    }
}

TEST(BuiltBinary, UsageTextBytesAreInTheConsoleCharacterSet) {
    TempDir dir;
    const ChildResult r = run_swaygen({"x"});
    ASSERT_EQ(r.status, 1) << r.problem;
    // "Driftwell ver.1.12\n" then "使用法：SWAYGEN".
    const std::string start = "\x8E\x67\x97\x70\x96\x40\x81\x46" "SWAYGEN";
    const std::string tilde = "\x81\x60";
    const std::string banner = testing::as_written("Driftwell ver.1.12\n");
    ASSERT_GE(r.out.size(), banner.size() + start.size());
    EXPECT_EQ(r.out.substr(0, banner.size()), banner);
    EXPECT_EQ(r.out.substr(banner.size(), start.size()), start);
    // "(0～nで処理)" on the /V line: the tilde between "(0" and "n".
    EXPECT_NE(r.out.find("(0" + tilde + "n"), std::string::npos);
#ifdef _WIN32
    std::string lf_only = r.out;
    std::erase(lf_only, '\r');
    EXPECT_EQ(r.out, testing::as_written(lf_only)) << "line ends are CR LF";
#else
    EXPECT_EQ(r.out.find('\r'), std::string::npos) << "line ends are LF alone";
#endif
}

TEST(BuiltBinary, ProcessesASongAndCopiesUnchosenTracks) {
    TempDir dir;
    const Bytes input = songs::make_song(fixture_song());
    songs::write_file("song.rcp", input);

    const ChildResult r = run_swaygen({"/V10", "/m2", "1,3", "song.rcp", "out"});
    EXPECT_EQ(r.status, 0) << r.problem;
    EXPECT_EQ(r.err, "");
    SummaryFields fields{"song.rcp", "out.RCP"};
    fields.velocity = "+10";
    fields.measures = "2～最後";
    EXPECT_EQ(r.out, testing::as_written(BANNER + summary(fields) + progress({1, 3})));
    const std::string track_word = "\x83\x67\x83\x89\x83\x62\x83\x4E";
    EXPECT_NE(r.out.find(track_word + " 1"), std::string::npos);
    EXPECT_NE(r.out.find(track_word + testing::as_written("18\n")), std::string::npos);

    ASSERT_TRUE(fs::exists("out.RCP"));
    // Measures 2 and 3 of tracks 1 and 3 move by 0..10; everything else,
    // tracks 2 and 4..18 whole, is copied unchanged.
    const int changed = check_velocity_output(input, songs::read_file("out.RCP"), {1, 3},
                                              [](int m, int) { return m >= 1; }, 0, 10);
    EXPECT_GT(changed, 0) << "the velocity pass did not run";
}

struct FailingRun {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, Bytes> files_before;
    std::string expected_out;
    std::map<std::string, std::optional<Bytes>> files_after;  // nullopt: must not exist
};

TEST(BuiltBinary, FailingRunsEndWithStatus255AndLeaveTheOutputAlone) {
    const Bytes song = songs::make_song(fixture_song());
    Bytes lower_magic = song;
    lower_magic[0] = 'r';  // "rCM-PC98V2.0(C)COME ON MUSIC"
    const Bytes short_file(song.begin(), song.begin() + 1413);
    const Bytes kept = {'k', 'e', 'e', 'p'};
    const std::string failed_open = "ファイルオープンに失敗しました";

    const std::vector<FailingRun> cases = {
        {"missing input",
         {"1", "missing", "out"},
         {},
         BANNER + summary({"missing.RCP", "out.RCP"}) + fatal(failed_open, "missing.RCP"),
         {{"out.RCP", std::nullopt}}},
        {"not an RCP file; an existing output keeps its bytes",
         {"/S3", "ALL", "bad.rcp", "out.rcp"},
         {{"bad.rcp", lower_magic}, {"out.rcp", kept}},
         BANNER + summary({"bad.rcp", "out.rcp", "+0", "3", "1"}) + fatal("RCP/R36ファイルではありません", "bad.rcp"),
         {{"out.rcp", kept}, {"bad.rcp", lower_magic}}},
        {"input shorter than its header",
         {"1", "short.rcp", "out"},
         {{"short.rcp", short_file}},
         BANNER + summary({"short.rcp", "out.RCP"}) + fatal("ファイル読み込みに失敗しました", "short.rcp"),
         {{"out.RCP", std::nullopt}}},
        {"names equal but for letter case",
         {"/V5", "1", "song.rcp", "SONG.RCP"},
         {{"song.rcp", song}},
         BANNER + fatal("入力ファイルと出力ファイルは同一に出来ません", "song.rcp"),
#ifdef _WIN32
         // File names are not case-sensitive there: SONG.RCP is song.rcp.
         {{"song.rcp", song}}},
#else
         {{"SONG.RCP", std::nullopt}, {"song.rcp", song}}},
#endif
    };
    for (const FailingRun& c : cases) {
        TempDir dir;
        for (const auto& [name, bytes] : c.files_before) {
            songs::write_file(name, bytes);
        }
        const ChildResult r = run_swaygen(c.args);
        EXPECT_EQ(r.status, 255) << c.what << r.problem;
        EXPECT_EQ(r.out, testing::as_written(c.expected_out)) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        for (const auto& [name, bytes] : c.files_after) {
            if (!bytes) {
                EXPECT_FALSE(fs::exists(name)) << c.what << ": " << name;
            } else if (fs::exists(name)) {
                EXPECT_EQ(songs::read_file(name), *bytes) << c.what << ": " << name;
            } else {
                ADD_FAILURE() << c.what << ": " << name << " is gone";
            }
        }
    }
}

// ---- Pinned clock -----------------------------------------------------------

TEST(BuiltBinary, RunUnderAPinnedClockEqualsTheInProcessRun) {
#ifdef _WIN32
    GTEST_SKIP() << "faketime pins the clock of Linux programs only; under wine, swaygen.exe is compared with the "
                    "Linux build for the same seed by WindowsProgram.SameAsLinuxForTheSameSeed";
#endif
    const std::string faketime = testing::find_on_path("faketime");
    if (faketime.empty()) {
        GTEST_SKIP() << "faketime is not installed";
    }
    TempDir dir;
    const Bytes input = songs::make_song(songs::demo_song());
    songs::write_file("song.rcp", input);
    const std::vector<std::string> args = {"/v12", "/S6", "/P2", "ALL", "song.rcp", "out"};

    // A stopped clock (the absolute form of -f; the plain form lets the clock
    // run on from the given time), read in UTC: 2026-12-20 12:34:56 UTC is
    // 1797770096 seconds since 1970.
    constexpr long long PINNED = 1797770096;
    std::vector<std::string> faked = {"-f", "2026-12-20 12:34:56", SWAYGEN};
    faked.insert(faked.end(), args.begin(), args.end());
    // libfaketime is preloaded ahead of the AddressSanitizer runtime in a
    // sanitizer build; the runtime's check of that order is switched off.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asan_options =
        std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
    const ChildResult r =
        testing::run_child(ChildCommand{faketime, faked, dir.path(), environment({"TZ=UTC", asan_options})}, "");
    ASSERT_EQ(r.status, 0) << r.problem << r.out << r.err;
    EXPECT_EQ(r.err, "");
    fs::rename("out.RCP", "built.RCP");
    const Bytes built = songs::read_file("built.RCP");

    const testing::RunResult same = testing::run_in_process(args, "", PINNED);
    ASSERT_EQ(same.status, 0);
    EXPECT_EQ(r.out, same.out);
    EXPECT_TRUE(built == songs::read_file("out.RCP")) << "the built binary did not draw from the seed of the pinned clock";

    // The comparison can tell seeds apart: the next second gives another
    // file, and the fluctuation did change the song.
    const testing::RunResult next = testing::run_in_process(args, "", PINNED + 1);
    ASSERT_EQ(next.status, 0);
    EXPECT_FALSE(built == songs::read_file("out.RCP"));
    EXPECT_FALSE(built == input);
}

// ---- Dialogue ---------------------------------------------------------------

TEST(BuiltBinary, DialogueThroughPipes) {
    // Tracks 1 and 3, -n..+n with n = 10, no step fluctuation, rate 1/1,
    // every position but 0 and 96, measures 2 to the last, no fixed velocity.
    const std::vector<std::string> answers = {"song", "out", "1,3", "1", "10", "0", "1", "2", "0,96", "2", "0", "0"};
    std::string prompts;
    for (const std::string& p : PROMPTS) {
        prompts += p;
    }
    SummaryFields fields{"song.RCP", "out.RCP"};
    fields.velocity = "+10";
    fields.positions = "0 96 以外";
    fields.measures = "2～最後";
    const std::string expected = BANNER + prompts + summary(fields) + progress({1, 3});

    // Lines ending in CR LF answer like lines ending in LF.
    for (const std::string line_end : {"\n", "\r\n"}) {
        SCOPED_TRACE(line_end == "\n" ? "LF" : "CR LF");
        TempDir dir;
        const Bytes input = songs::make_song(fixture_song());
        songs::write_file("song.RCP", input);
        std::string typed;
        for (const std::string& a : answers) {
            typed += a + line_end;
        }
        const ChildResult r = run_swaygen({}, typed);
        EXPECT_EQ(r.status, 0) << r.problem;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, testing::as_written(expected));

        ASSERT_TRUE(fs::exists("out.RCP"));
        EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"out.RCP", "song.RCP"}));
        // Touchable: measures 2 and 3, notes at positions 48 and 144.
        const int changed = check_velocity_output(input, songs::read_file("out.RCP"), {1, 3},
                                                  [](int m, int i) { return m >= 1 && (i == 1 || i == 3); }, -10, 10);
        EXPECT_GT(changed, 0) << "the velocity pass did not run";
    }
}

TEST(BuiltBinary, DialogueAtTheEndOfInputRefusesTheEmptyNames) {
    // Every answer is empty: question 8's 0 skips question 9, and both names
    // become ".RCP".
    TempDir dir;
    std::string prompts;
    for (int q = 1; q <= 12; ++q) {
        prompts += q == 9 ? "" : PROMPTS[static_cast<std::size_t>(q - 1)];
    }
    const ChildResult r = run_swaygen({}, "");
    EXPECT_EQ(r.status, 255) << r.problem;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, testing::as_written(BANNER + prompts + fatal("入力ファイルと出力ファイルは同一に出来ません", ".RCP")));
    EXPECT_TRUE(folder_entries(dir.path()).empty());
}

// A console to run the built program on: pipes or a terminal, with the
// locale and SWAYGEN_CHARSET given, and the character set its text must come
// out in.
struct ConsoleSetup {
    const char* name;
    ConsoleChild::Console console;
    std::vector<std::string> env_changes;
    ConsoleCharset charset;
};

void PrintTo(const ConsoleSetup& setup, std::ostream* os) {
    *os << setup.name;
}

// Console text spelled out in this file (Shift_JIS) as the given set has it.
std::string in_charset(const std::string& cp932, ConsoleCharset charset) {
    return charset == ConsoleCharset::utf8 ? testing::utf8_from_cp932(cp932) : cp932;
}

std::unique_ptr<ConsoleChild> start_on(const ConsoleSetup& setup, const std::vector<std::string>& args) {
    return ConsoleChild::start(setup.console,
                               ChildCommand{SWAYGEN, args, fs::current_path(), environment(setup.env_changes)});
}

// What the console shows of program output: a terminal "\n" as "\r\n".
std::string shown_on(const ConsoleSetup& setup, const std::string& cp932_text) {
    const std::string text = in_charset(cp932_text, setup.charset);
    return setup.console == ConsoleChild::Console::terminal ? on_terminal(text) : testing::as_written(text);
}

// Answers one prompt at a time and writes each answer only once its prompt is
// on the screen: a prompt left in an output buffer while the program waits
// for its answer makes the test time out instead.
class PromptByPrompt : public ::testing::TestWithParam<ConsoleSetup> {};

TEST_P(PromptByPrompt, EachPromptIsShownBeforeTheProgramWaits) {
    const ConsoleSetup& setup = GetParam();
    const bool terminal = setup.console == ConsoleChild::Console::terminal;
    TempDir dir;
    const Bytes input = songs::make_song(fixture_song());
    songs::write_file("song.RCP", input);
    const auto child = start_on(setup, {});
    if (!child && terminal) {
        GTEST_SKIP() << "no pseudo-terminal on this system";
    }
    ASSERT_TRUE(child) << "cannot start swaygen";
    // Track 3 only, fixed velocity +7 at rate 1/1 everywhere: question 8's
    // answer 0 skips question 9. The output name keeps its blank.
    const std::vector<std::pair<int, std::string>> dialogue = {
        {1, "song"}, {2, "out put"}, {3, "3"}, {4, "0"},  {5, "7"},  {6, "0"},
        {7, "1"},    {8, "0"},       {10, "0"}, {11, "0"}, {12, "1"},
    };
    const auto shown = [&](const std::string& text) { return shown_on(setup, text); };
    std::string expected = shown(BANNER);
    std::string pending = expected;  // not yet seen
    for (const auto& [question, answer] : dialogue) {
        const std::string prompt = shown(PROMPTS[static_cast<std::size_t>(question - 1)]);
        pending += prompt;
        expected += prompt;
        ASSERT_TRUE(child->expect(pending)) << "question " << question << ", shown so far:\n" << child->transcript();
        ASSERT_TRUE(child->send(answer + "\n"));
        // A terminal echoes what is typed, the line end as "\r\n".
        pending = terminal ? answer + "\r\n" : "";
        expected += pending;
    }
    SummaryFields fields{"song.RCP", "out put.RCP"};
    fields.velocity = "+7";
    const std::string rest = shown(summary(fields) + progress({3}));
    EXPECT_TRUE(child->expect(pending + rest)) << child->transcript();
    EXPECT_EQ(child->finish(), 0);
    EXPECT_EQ(child->transcript(), expected + rest);

    ASSERT_TRUE(fs::exists("out put.RCP"));
    const Bytes output = songs::read_file("out put.RCP");
    // Every note of track 3 gets exactly +7, clamped to 127.
    check_velocity_output(input, output, {3}, [](int, int) { return true; }, 7, 7);
}

INSTANTIATE_TEST_SUITE_P(
    BuiltBinary, PromptByPrompt,
    ::testing::Values(ConsoleSetup{"Terminal", ConsoleChild::Console::terminal, {"LC_ALL=C"}, ConsoleCharset::cp932},
                      ConsoleSetup{"Pipes", ConsoleChild::Console::pipes, {}, ConsoleCharset::cp932},
                      ConsoleSetup{"Utf8Terminal", ConsoleChild::Console::terminal, {"LC_ALL=C.UTF-8"},
                                   ConsoleCharset::utf8}),
    [](const ::testing::TestParamInfo<ConsoleSetup>& param_info) { return std::string(param_info.param.name); });

// ---- Console character set --------------------------------------------------

TEST(BuiltBinary, ConsoleTextComesInTheCharacterSetOfTheConsole) {
    using C = ConsoleChild::Console;
    constexpr auto CP932 = ConsoleCharset::cp932;
    constexpr auto UTF8 = ConsoleCharset::utf8;
    const ConsoleSetup cases[] = {
        {"UTF-8 terminal", C::terminal, {"LC_ALL=C.UTF-8"}, UTF8},
        {"UTF-8 terminal by LANG alone", C::terminal, {"LC_ALL=", "LC_CTYPE=", "LANG=C.UTF-8"}, UTF8},
        {"C locale terminal", C::terminal, {"LC_ALL=C"}, CP932},
        {"UTF-8 locale on a pipe", C::pipes, {"LC_ALL=C.UTF-8"}, CP932},
        {"forced UTF-8 on a pipe", C::pipes, {"LC_ALL=C.UTF-8", "SWAYGEN_CHARSET=utf-8"}, UTF8},
        {"forced UTF8 on a C terminal", C::terminal, {"LC_ALL=C", "SWAYGEN_CHARSET=UTF8"}, UTF8},
        {"forced Shift_JIS on a pipe", C::pipes, {"SWAYGEN_CHARSET=Shift_JIS"}, CP932},
        {"forced SJIS on a UTF-8 terminal", C::terminal, {"LC_ALL=C.UTF-8", "SWAYGEN_CHARSET=sjis"}, CP932},
        {"empty SWAYGEN_CHARSET on a UTF-8 terminal", C::terminal, {"LC_ALL=C.UTF-8", "SWAYGEN_CHARSET="}, UTF8},
        // Locales this system has not installed (xx_YY is no language's),
        // judged by their names as the C library would have looked them up.
        {"UTF-8 locale not installed", C::terminal, {"LC_ALL=", "LC_CTYPE=", "LANG=xx_YY.UTF-8"}, UTF8},
        {"utf8 locale not installed, by LC_CTYPE", C::terminal, {"LC_ALL=", "LC_CTYPE=xx_YY.utf8", "LANG=C"}, UTF8},
        {"ISO-8859-1 locale not installed", C::terminal, {"LC_ALL=", "LC_CTYPE=", "LANG=xx_YY.ISO-8859-1"}, CP932},
        {"LC_ALL not installed, over a UTF-8 LANG", C::terminal, {"LC_ALL=xx_YY.ISO-8859-1", "LANG=C.UTF-8"}, CP932},
    };
    const Bytes input = songs::make_song(fixture_song());
    SummaryFields fields{"song.rcp", "out.RCP"};
    fields.velocity = "+10";
    fields.measures = "2～最後";
    for (ConsoleSetup c : cases) {
        SCOPED_TRACE(c.name);
        // Japanese whatever language the locales name: the character set is
        // chosen apart from the language.
        c.env_changes.push_back("SWAYGEN_LANG=ja");
        TempDir dir;
        songs::write_file("song.rcp", input);
        const auto child = start_on(c, {"/V10", "/m2", "1,3", "song.rcp", "out"});
        if (!child && c.console == C::terminal) {
            continue;  // no pseudo-terminal (Windows): the pipe cases still run
        }
        ASSERT_TRUE(child) << "cannot start swaygen";
        EXPECT_EQ(child->finish(), 0);
        EXPECT_EQ(child->transcript(), shown_on(c, BANNER + summary(fields) + progress({1, 3})));
        const int changed = check_velocity_output(input, songs::read_file("out.RCP"), {1, 3},
                                                  [](int m, int) { return m >= 1; }, 0, 10);
        EXPECT_GT(changed, 0) << "the velocity pass did not run";
    }
}

TEST(BuiltBinary, UsageTextOnAUtf8TerminalIsReadable) {
    TempDir dir;
    const ConsoleSetup setup{"", ConsoleChild::Console::terminal, {"LC_ALL=C.UTF-8"}, ConsoleCharset::utf8};
    const auto child = start_on(setup, {"x"});
    if (!child) {
        GTEST_SKIP() << "no pseudo-terminal on this system";
    }
    EXPECT_EQ(child->finish(), 1);
    EXPECT_EQ(child->transcript(), shown_on(setup, BANNER + USAGE));
    // "使用法：SWAYGEN" in UTF-8, spelled out in bytes.
    const std::string start = "Driftwell ver.1.12\r\n\xE4\xBD\xBF\xE7\x94\xA8\xE6\xB3\x95\xEF\xBC\x9A" "SWAYGEN";
    EXPECT_TRUE(child->transcript().starts_with(start)) << child->transcript();
}

#ifndef _WIN32
TEST(BuiltBinary, EachStreamGetsTheCharacterSetOfWhereItGoes) {
    // In a UTF-8 locale: standard output's text follows standard output, and
    // standard error's follows standard error, wherever standard input is.
    using testing::StreamPlace;
    const StreamPlace terminal{StreamPlace::terminal, ""};
    const StreamPlace pipe{};
    const StreamPlace log_file{StreamPlace::file, "log.txt"};
    enum Where { ON_TERMINAL, IN_OUTPUT_PIPE, IN_ERROR_PIPE, IN_LOG };
    SummaryFields fields{"song.rcp", "out.RCP"};
    fields.velocity = "+10";
    fields.measures = "2～最後";
    const std::string run_text = BANNER + summary(fields) + progress({1, 3});
    const std::string bad_seed = "環境変数SWAYGEN_SEEDには0～65535の10進数を指定してください\n";
    struct Case {
        const char* what;
        testing::ChildStreams streams;
        bool bad_seed;  // SWAYGEN_SEED=x: the one line on standard error instead of the run
        Where where;
        ConsoleCharset charset;
    };
    const Case cases[] = {
        {"typed on a terminal, output to a file", {terminal, log_file, terminal}, false, IN_LOG, ConsoleCharset::cp932},
        {"typed on a terminal, output to a pipe", {terminal, pipe, terminal}, false, IN_OUTPUT_PIPE,
         ConsoleCharset::cp932},
        {"input from a pipe, output on a terminal", {pipe, terminal, pipe}, false, ON_TERMINAL, ConsoleCharset::utf8},
        {"error on a terminal, output to a pipe", {terminal, pipe, terminal}, true, ON_TERMINAL, ConsoleCharset::utf8},
        {"error to a pipe, output on a terminal", {terminal, terminal, pipe}, true, IN_ERROR_PIPE,
         ConsoleCharset::cp932},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        songs::write_file("song.rcp", songs::make_song(fixture_song()));
        const std::vector<std::string> env =
            environment({"LC_ALL=C.UTF-8", c.bad_seed ? "SWAYGEN_SEED=x" : "SWAYGEN_SEED="});
        const testing::MixedResult r = testing::run_mixed(
            ChildCommand{SWAYGEN, {"/V10", "/m2", "1,3", "song.rcp", "out"}, dir.path(), env}, c.streams, "");
        EXPECT_EQ(r.status, c.bad_seed ? 1 : 0) << r.problem;
        const std::string text = in_charset(c.bad_seed ? bad_seed : run_text, c.charset);
        const Bytes log = fs::exists("log.txt") ? songs::read_file("log.txt") : Bytes{};
        const std::string log_text(log.begin(), log.end());
        EXPECT_EQ(r.terminal, c.where == ON_TERMINAL ? on_terminal(text) : "");
        EXPECT_EQ(r.out, c.where == IN_OUTPUT_PIPE ? text : "");
        EXPECT_EQ(r.err, c.where == IN_ERROR_PIPE ? text : "");
        EXPECT_EQ(log_text, c.where == IN_LOG ? text : "");
    }
}
#endif

// ---- A console that fails ---------------------------------------------------

// A G36 song of 12000 tracks of one note each: its progress lines (some
// 150 KB) are more than a pipe holds, so the program is still writing them
// when a reader that stops after the first line goes away. Cut, the file
// ends one byte short of its last track.
Bytes many_tracks_song(bool cut) {
    constexpr std::uint16_t TRACKS = 12000;
    songs::SongPlan song;
    song.format = SongFormat::g36;
    song.g36_track_count = TRACKS;
    for (unsigned t = 0; t < TRACKS; ++t) {
        song.tracks.push_back({static_cast<std::uint8_t>(t % 16),
                               songs::join({songs::g36::note(60, 480, 400, 100), songs::g36::track_end()}),
                               std::nullopt, ""});
    }
    Bytes bytes = songs::make_song(song);
    if (cut) {
        bytes.pop_back();
    }
    return bytes;
}

TEST(BuiltBinary, AConsoleThatFailsNeverCutsTheSongShort) {
    // The song is finished, or fails, exactly as in a run whose console
    // takes everything, and the status is the song's.
    struct Song {
        const char* what;
        bool cut;
        int status;
    };
    const Song cases[] = {{"complete song", false, 0}, {"last track one byte short", true, 255}};
    const std::vector<std::string> args = {"/V10", "/S40", "ALL", "song.g36", "out.g36"};
    for (const Song& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const Bytes input = many_tracks_song(c.cut);
        songs::write_file("song.g36", input);
        const ChildCommand command{SWAYGEN, args, dir.path(), environment({"SWAYGEN_SEED=77"})};
        const ChildResult whole = testing::run_child(command, "");
        ASSERT_EQ(whole.status, c.status) << whole.problem;
        ASSERT_GT(whole.out.size(), 2 * 65536u) << "the console text must be more than a pipe holds";
        const Bytes expected = songs::read_file("out.g36");
        EXPECT_EQ(expected.size(), c.cut ? input.size() - (46 + 12 - 1) : input.size());
        fs::remove("out.g36");

        // The reader goes away after the first line ("| head -n 1").
        const auto child = ConsoleChild::start(ConsoleChild::Console::pipes, command);
        ASSERT_TRUE(child) << "cannot start swaygen";
        ASSERT_TRUE(child->expect(testing::as_written(BANNER))) << child->transcript();
        EXPECT_EQ(child->hang_up(), c.status) << "closed pipe";
        EXPECT_TRUE(songs::read_file("out.g36") == expected) << "closed pipe";
#ifndef _WIN32
        // Standard output on a full device: every write of the console fails.
        if (fs::exists("/dev/full")) {
            fs::remove("out.g36");
            const testing::MixedResult full =
                testing::run_mixed(command, {{}, {testing::StreamPlace::file, "/dev/full"}, {}}, "");
            EXPECT_EQ(full.status, c.status) << "full device" << full.problem;
            EXPECT_EQ(full.err, "");
            EXPECT_TRUE(songs::read_file("out.g36") == expected) << "full device";
        }
#endif
    }
}

// ---- Bad environment --------------------------------------------------------

TEST(BuiltBinary, BadEnvironmentEndsTheRunBeforeTheBanner) {
    const std::string bad_seed = "環境変数SWAYGEN_SEEDには0～65535の10進数を指定してください\n";
    const std::string bad_charset =
        "環境変数SWAYGEN_CHARSETにはCP932(SJIS, SHIFT_JIS, SHIFT-JIS, CP-932)かUTF-8(UTF8)を指定してください\n";
    struct Case {
        std::string variable;
        const std::string* line;
    };
    const Case cases[] = {
        {"SWAYGEN_SEED=abc", &bad_seed},       {"SWAYGEN_SEED=-1", &bad_seed},
        {"SWAYGEN_SEED=+5", &bad_seed},        {"SWAYGEN_SEED=65536", &bad_seed},
        {"SWAYGEN_SEED= 12", &bad_seed},       {"SWAYGEN_SEED=12 ", &bad_seed},
        {"SWAYGEN_SEED=99999999999999999999", &bad_seed},
        {"SWAYGEN_CHARSET=latin1", &bad_charset}, {"SWAYGEN_CHARSET=UTF-16", &bad_charset},
        {"SWAYGEN_CHARSET= UTF-8", &bad_charset}, {"SWAYGEN_CHARSET=CP9320", &bad_charset},
    };
    const Bytes song = songs::make_song(fixture_song());
    const Bytes kept = {'k', 'e', 'e', 'p'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        TempDir dir;
        songs::write_file("song.rcp", song);
        songs::write_file("out.rcp", kept);
        const ChildResult r = run_swaygen({"/V10", "ALL", "song.rcp", "out.rcp"}, "", {c.variable});
        EXPECT_EQ(r.status, 1) << r.problem;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, testing::as_written(*c.line));
        EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"out.rcp", "song.rcp"}));
        EXPECT_EQ(songs::read_file("out.rcp"), kept);
    }
}

// ---- Seed -------------------------------------------------------------------

TEST(BuiltBinary, SeedFromTheEnvironmentMakesTheRunRepeatable) {
    TempDir dir;
    const Bytes input = songs::make_song(songs::demo_song());
    songs::write_file("song.rcp", input);
    const std::vector<std::string> args = {"/v12", "/S6", "/P2", "ALL", "song.rcp", "out.rcp"};
    const auto seeded_run = [&](const std::string& seed) {
        const ChildResult r = run_swaygen(args, "", {"SWAYGEN_SEED=" + seed});
        EXPECT_EQ(r.status, 0) << r.problem;
        EXPECT_EQ(r.err, "");
        return std::make_pair(r.out, songs::read_file("out.rcp"));
    };
    const auto first = seeded_run("1234");
    const auto second = seeded_run("1234");
    EXPECT_TRUE(first.second == second.second) << "one seed gave two different files";
    EXPECT_NE(first.second, input);

    RunEnvironment seeded;
    seeded.seed = 1234;
    const testing::RunResult same = testing::run_in_process(args, "", 999, seeded);
    ASSERT_EQ(same.status, 0);
    EXPECT_EQ(first.first, testing::as_written(same.out)) << "the seed does not show in the console text";
    EXPECT_TRUE(first.second == songs::read_file("out.rcp"));

    // Leading zeros are the same number; another seed gives another file.
    EXPECT_TRUE(seeded_run("01234").second == first.second);
    EXPECT_FALSE(seeded_run("1235").second == first.second);
}

}  // namespace
}  // namespace swaygen
