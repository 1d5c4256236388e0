// The run's environment: SWAYGEN_CHARSET, SWAYGEN_LANG, SWAYGEN_SEED, the
// locale and the console, read in-process from a table of variables, and the
// entry's refusal of a bad one.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "platform/locale_name.h"
#include "platform/platform.h"
#include "run/environment.h"
#include "run/run.h"
#include "song_builder.h"
#include "test_support.h"

namespace swaygen {
namespace {

// Feeds tables of variables and console facts to the environment parsing and compares the
// character set, language, seed and the one bad variable that come out. The tests build up from
// single values (charset names, seed numbers, locale names) to check_environment, which combines
// them into one result. The table tests never touch the real process environment, since lookup
// stands in for it; the Platform test is the one that sets a real variable. The Entry tests then
// hand ready-made results to the program's start and run, and look at status, output text and
// files.
constexpr auto CP932 = ConsoleCharset::cp932;
constexpr auto UTF8 = ConsoleCharset::utf8;

// The returned function holds its own copy of the map, so callers may pass a temporary table. An
// absent name gives nullopt while a present but empty one gives an empty string; keeping the two
// apart is what lets the cases below show that empty counts as unset.
VariableLookup lookup(const std::map<std::string, std::string>& variables) {
    return [variables](const char* name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
}

// Letter case is ignored, but the rest must match one of the accepted spellings in full. CP9320
// and U rule out matching by prefix in either direction, SHIFTJIS shows that separators are not
// simply dropped, and the spaced values show that nothing is trimmed. An empty pair of braces as
// the expected value means no charset.
TEST(Environment, CharsetNames) {
    const std::pair<const char*, std::optional<ConsoleCharset>> cases[] = {
        {"CP932", CP932},  {"cp932", CP932},  {"SJIS", CP932},   {"sjis", CP932},    {"SHIFT_JIS", CP932},
        {"Shift_JIS", CP932}, {"SHIFT-JIS", CP932}, {"CP-932", CP932}, {"UTF-8", UTF8}, {"utf-8", UTF8},
        {"UTF8", UTF8},    {"Utf8", UTF8},    {"UTF-16", {}},     {"latin1", {}},     {" UTF-8", {}},
        {"UTF-8 ", {}},    {"CP9320", {}},    {"SHIFTJIS", {}},   {"U", {}},          {"", {}},
    };
    for (const auto& [value, charset] : cases) {
        EXPECT_EQ(parse_charset(value), charset) << value;
    }
}

// Accepted values are plain decimal digits from 0 to 65535, with leading zeros allowed. 65536
// would become 0 if it were cut to 16 bits, and the twenty-digit value exceeds even 64 bits, so
// both check that overflow is refused and not wrapped.
TEST(Environment, SeedNumbers) {
    const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
        {"0", 0},      {"1234", 1234}, {"65535", 65535}, {"00065535", 65535}, {"65536", {}},
        {"99999999999999999999", {}},  {"-1", {}},       {"+1", {}},          {" 1", {}},
        {"1 ", {}},    {"1.0", {}},    {"0x10", {}},     {"abc", {}},         {"", {}},
    };
    for (const auto& [value, seed] : cases) {
        EXPECT_EQ(parse_seed(value), seed) << value;
    }
}

// Output and error are judged separately. Without a forced charset, a stream gets UTF-8 only if it
// is a terminal and the third fact is true: for piped_output {false, true, true} the output falls
// to CP932 while the error stream stays UTF-8. A forced charset overrides both streams, pipes
// included.
TEST(Environment, CharsetIsForcedOrChosenByTheConsole) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> variables;
        ConsoleFacts facts;
        ConsoleCharset output, error;
    };
    const ConsoleFacts utf8_terminal{true, true, true, {}};
    const ConsoleFacts c_terminal{true, true, false, {}};
    const ConsoleFacts piped_output{false, true, true, {}};
    const ConsoleFacts pipes{false, false, true, {}};
    const Case cases[] = {
        {"UTF-8 terminal", {}, utf8_terminal, UTF8, UTF8},
        {"C locale terminal", {}, c_terminal, CP932, CP932},
        {"output piped, error on the terminal", {}, piped_output, CP932, UTF8},
        {"pipes", {}, pipes, CP932, CP932},
        {"forced UTF-8 on pipes", {{"SWAYGEN_CHARSET", "utf8"}}, pipes, UTF8, UTF8},
        {"forced Shift_JIS on a UTF-8 terminal", {{"SWAYGEN_CHARSET", "SJIS"}}, utf8_terminal, CP932, CP932},
        {"empty counts as unset", {{"SWAYGEN_CHARSET", ""}}, utf8_terminal, UTF8, UTF8},
    };
    for (const Case& c : cases) {
        const EnvironmentCheck check = check_environment(lookup(c.variables), c.facts);
        // bad and seed are optionals, so these checks ask whether a value is present; a seed of 0
        // would still count as set.
        EXPECT_FALSE(check.bad) << c.what;
        EXPECT_EQ(check.environment.charset, c.output) << c.what;
        EXPECT_EQ(check.error_charset, c.error) << c.what;
        EXPECT_EQ(check.environment.output_is_terminal, c.facts.output_is_terminal) << c.what;
        EXPECT_FALSE(check.environment.seed) << c.what;
    }
}

TEST(Environment, SeedAndBadValues) {
    const ConsoleFacts pipes{};
    // Comparing the optional with a number also fails when no seed was read, so no separate
    // presence check is needed.
    EXPECT_EQ(check_environment(lookup({{"SWAYGEN_SEED", "65535"}}), pipes).environment.seed, 65535);
    EXPECT_FALSE(check_environment(lookup({{"SWAYGEN_SEED", ""}}), pipes).environment.seed);

    struct Case {
        std::map<std::string, std::string> variables;
        text::BadVariable bad;
    };
    const Case cases[] = {
        {{{"SWAYGEN_SEED", "65536"}}, text::BadVariable::seed},
        {{{"SWAYGEN_SEED", " "}}, text::BadVariable::seed},
        {{{"SWAYGEN_CHARSET", "EUC-JP"}}, text::BadVariable::charset},
        // Both bad: the character set is named, the one line says one thing.
        {{{"SWAYGEN_CHARSET", "x"}, {"SWAYGEN_SEED", "x"}}, text::BadVariable::charset},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check_environment(lookup(c.variables), pipes).bad, c.bad);
    }
}

// The middle variable here is LC_CTYPE, whereas the language choice uses LC_MESSAGES in that
// place, so one environment can give the two decisions different locale names. When all are empty
// or absent the name is an empty string.
TEST(Environment, LocaleNotInstalledIsJudgedByItsName) {
    // The name the C library looks up: the first non-empty of the three.
    const std::pair<std::map<std::string, std::string>, const char*> lookups[] = {
        {{{"LC_ALL", "a.UTF-8"}, {"LC_CTYPE", "b"}, {"LANG", "c"}}, "a.UTF-8"},
        {{{"LC_ALL", ""}, {"LC_CTYPE", "b"}, {"LANG", "c"}}, "b"},
        {{{"LC_CTYPE", ""}, {"LANG", "c"}}, "c"},
        {{{"LC_ALL", ""}, {"LANG", ""}}, ""},
        {{}, ""},
    };
    for (const auto& [variables, name] : lookups) {
        EXPECT_EQ(ctype_locale_name(lookup(variables)), name) << name;
    }
    // Its codeset part, between "." and any "@".
    const std::pair<const char*, bool> names[] = {
        {"en_US.UTF-8", true},       {"ja_JP.utf8", true},    {"xx_YY.Utf-8", true},  {"de_DE.UTF-8@euro", true},
        {".UTF8", true},             {"xx_YY.ISO-8859-1", false}, {"ja_JP.eucJP", false}, {"ja_JP.SJIS", false},
        {"UTF-8", false},            {"xx_YY@UTF-8", false},  {"xx_YY.UTF-16", false}, {"xx_YY.UTF-8x", false},
        {"C", false},                {"", false},
    };
    for (const auto& [name, utf8] : names) {
        EXPECT_EQ(codeset_is_utf8(name), utf8) << name;
    }
}

TEST(Environment, LanguageIsForcedOrChosenByTheLocale) {
    constexpr auto JA = Language::japanese;
    constexpr auto EN = Language::english;
    struct Case {
        std::map<std::string, std::string> variables;
        Language language;
        // Defaults to false, so rows that give only variables and a language also assert that
        // nothing is refused.
        bool bad = false;
    };
    // Unset, C and POSIX locales give Japanese, as does ja with or without a suffix; other
    // locales, such as de_DE, give English. C.UTF-8 still counts as C, so the codeset plays no
    // part here.
    const Case cases[] = {
        {{}, JA},
        // SWAYGEN_LANG alone, in any letter case; empty counts as unset.
        {{{"SWAYGEN_LANG", "ja"}}, JA},
        {{{"SWAYGEN_LANG", "en"}}, EN},
        {{{"SWAYGEN_LANG", "EN"}}, EN},
        {{{"SWAYGEN_LANG", "Ja"}}, JA},
        {{{"SWAYGEN_LANG", ""}}, JA},
        // A bad value is refused; the locale still gives the message's language.
        {{{"SWAYGEN_LANG", "fr"}}, JA, true},
        {{{"SWAYGEN_LANG", "english"}}, JA, true},
        {{{"SWAYGEN_LANG", " en"}}, JA, true},
        {{{"SWAYGEN_LANG", "ja_JP"}, {"LANG", "en_US.UTF-8"}}, EN, true},
        // Each locale variable alone.
        {{{"LC_ALL", "en_US.UTF-8"}}, EN},
        {{{"LC_MESSAGES", "en_US"}}, EN},
        {{{"LANG", "en_US"}}, EN},
        {{{"LANG", "de_DE"}}, EN},
        {{{"LANG", "fr"}}, EN},
        {{{"LANG", "ja_JP.UTF-8"}}, JA},
        {{{"LANG", "ja"}}, JA},
        {{{"LANG", "C"}}, JA},
        {{{"LANG", "POSIX"}}, JA},
        {{{"LANG", "C.UTF-8"}}, JA},
        {{{"LANG", ""}}, JA},
        // The first non-empty of LC_ALL, LC_MESSAGES and LANG decides.
        {{{"LC_ALL", "ja_JP.UTF-8"}, {"LC_MESSAGES", "en_US"}, {"LANG", "en_US"}}, JA},
        {{{"LC_ALL", "C"}, {"LANG", "en_US.UTF-8"}}, JA},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", "en_US"}, {"LANG", "ja_JP.UTF-8"}}, EN},
        {{{"LC_MESSAGES", "POSIX"}, {"LANG", "en_US.UTF-8"}}, JA},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "en_US"}}, EN},
        // LC_CTYPE chooses the character set, not the language.
        {{{"LC_CTYPE", "en_US.UTF-8"}}, JA},
        // SWAYGEN_LANG over every locale variable.
        {{{"SWAYGEN_LANG", "ja"}, {"LC_ALL", "en_US.UTF-8"}}, JA},
        {{{"SWAYGEN_LANG", "en"}, {"LC_ALL", "ja_JP.UTF-8"}, {"LANG", "C"}}, EN},
        {{{"SWAYGEN_LANG", ""}, {"LC_ALL", "en_US.UTF-8"}}, EN},
    };
    // No interface language is set in these facts, which is what leaves the decision to the locale
    // variables.
    const ConsoleFacts posix{};
    for (const Case& c : cases) {
        std::string what;
        for (const auto& [name, value] : c.variables) {
            what += name + "=" + value + " ";
        }
        // The same table goes through choose_language directly and then through check_environment,
        // so the two must agree. With SWAYGEN_LANG=ja_JP and LANG=en_US.UTF-8, both give English,
        // and the second also reports the language variable as bad.
        const LanguageChoice choice = choose_language(lookup(c.variables), posix);
        EXPECT_EQ(choice.language, c.language) << what;
        EXPECT_EQ(choice.bad, c.bad) << what;
        const EnvironmentCheck check = check_environment(lookup(c.variables), posix);
        EXPECT_EQ(check.environment.language, c.language) << what;
        EXPECT_EQ(check.bad, c.bad ? std::optional(text::BadVariable::language) : std::nullopt) << what;
    }
}

// Once an interface language is present, LANG and LC_ALL are ignored, even where they contradict
// it. SWAYGEN_LANG still wins over it, and an empty SWAYGEN_LANG falls back to it.
TEST(Environment, WindowsInterfaceLanguageTakesThePlaceOfTheLocale) {
    struct Case {
        const char* interface_language;
        std::map<std::string, std::string> variables;
        Language language;
    };
    const Case cases[] = {
        {"ja", {}, Language::japanese},
        {"en", {}, Language::english},
        {"ja", {{"LANG", "en_US.UTF-8"}, {"LC_ALL", "en_US.UTF-8"}}, Language::japanese},
        {"en", {{"LANG", "ja_JP.UTF-8"}}, Language::english},
        {"en", {{"SWAYGEN_LANG", "ja"}}, Language::japanese},
        {"ja", {{"SWAYGEN_LANG", "EN"}}, Language::english},
        {"ja", {{"SWAYGEN_LANG", ""}}, Language::japanese},
    };
    for (const Case& c : cases) {
        ConsoleFacts windows;
        windows.interface_language = c.interface_language;
        EXPECT_EQ(choose_language(lookup(c.variables), windows).language, c.language) << c.interface_language;
    }
}

// The order of precedence is charset, language, seed. Each row makes the previous row's winner
// absent or valid, so the next one in line must be named.
TEST(Environment, OneBadVariableIsNamedWhereSeveralAre) {
    const ConsoleFacts pipes{};
    const std::pair<std::map<std::string, std::string>, text::BadVariable> cases[] = {
        {{{"SWAYGEN_CHARSET", "x"}, {"SWAYGEN_LANG", "x"}, {"SWAYGEN_SEED", "x"}}, text::BadVariable::charset},
        {{{"SWAYGEN_LANG", "x"}, {"SWAYGEN_SEED", "x"}}, text::BadVariable::language},
        {{{"SWAYGEN_LANG", "en"}, {"SWAYGEN_SEED", "x"}}, text::BadVariable::seed},
    };
    for (const auto& [variables, bad] : cases) {
        EXPECT_EQ(check_environment(lookup(variables), pipes).bad, bad);
    }
}

// Sets a variable of the process, or removes it when value is null.
void set_variable(const char* name, const char* value) {
#ifdef _WIN32
    // A null value removes the variable. This changes the environment of the process itself and
    // not the C runtime's copy, so a reader going through getenv would not see it.
    SetEnvironmentVariableA(name, value);
#else
    if (value != nullptr) {
        // The last argument asks for overwriting; without it the step from an empty value to 1234
        // would leave the empty one in place.
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
#endif
}

TEST(Platform, VariableTellsUnsetFromEmpty) {
    constexpr const char* NAME = "SWAYGEN_TEST_VARIABLE";
    // The order matters: the first row clears any inherited value, and the last proves that a set
    // variable can become unset again and leaves the process without it.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {nullptr, std::nullopt}, {"", ""}, {"1234", "1234"}, {nullptr, std::nullopt}};
    for (const auto& [value, read] : cases) {
        set_variable(NAME, value);
        EXPECT_EQ(platform::variable(NAME), read) << (value != nullptr ? value : "unset");
    }
}

// The check result is filled in by hand, so this covers only how start reacts to it. The song and
// arguments are valid, leaving the bad variable as the only reason to stop, and the exact
// comparison of both streams also rules out a banner.
TEST(Entry, BadVariableWritesOneLineOnStandardErrorAndTouchesNoFile) {
    for (const ConsoleCharset error_charset : {CP932, UTF8}) {
        testing::TempDir dir;
        songs::write_file("song.rcp", songs::make_song(songs::demo_song()));
        EnvironmentCheck check;
        check.bad = text::BadVariable::seed;
        check.error_charset = error_charset;
        std::istringstream in;
        std::ostringstream out, err;
        const int status =
            start({"/V10", "ALL", "song.rcp", "out.rcp"}, check, in, out, err, [] { return std::time_t{1}; });
        EXPECT_EQ(status, 1);
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(err.str(), text::bad_variable(text::BadVariable::seed).in(error_charset));
        EXPECT_FALSE(std::filesystem::exists("out.rcp"));
    }
}

TEST(Entry, SeedTakesThePlaceOfTheClock) {
    testing::TempDir dir;
    songs::write_file("song.rcp", songs::make_song(songs::demo_song()));
    const std::vector<std::string> args = {"/v12", "/S6", "/P2", "ALL", "song.rcp", "out.rcp"};
    // The clock's second 70000 gives the seed 70000 mod 65536 = 4464.
    ASSERT_EQ(testing::run_in_process(args, "", 70000).status, 0);
    // Read now because the later runs write to the same output name.
    const songs::Bytes from_clock = songs::read_file("out.rcp");

    RunEnvironment seeded;
    seeded.seed = 4464;
    const testing::RunResult same = testing::run_in_process(args, "", 12345, seeded);
    // Stops the test if the run failed; otherwise the file left by the first run could still be
    // there and pass the comparison below.
    ASSERT_EQ(same.status, 0);
    EXPECT_EQ(songs::read_file("out.rcp"), from_clock);
    // The clock is back at 70000, which alone would reproduce the first file, so a difference
    // shows that the given seed is used instead. It also shows that neighbouring seeds give
    // different songs here.
    seeded.seed = 4465;
    ASSERT_EQ(testing::run_in_process(args, "", 70000, seeded).status, 0);
    EXPECT_NE(songs::read_file("out.rcp"), from_clock);
}

TEST(Entry, RunWritesItsTextInTheCharacterSetOfItsEnvironment) {
    RunEnvironment utf8;
    utf8.charset = UTF8;
    const testing::RunResult piped = testing::run_in_process({"x"});
    const testing::RunResult shown = testing::run_in_process({"x"}, "", 1, utf8);
    EXPECT_EQ(piped.out, testing::piped(text::banner()) + testing::piped(text::usage()));
    EXPECT_EQ(shown.out, testing::utf8_from_cp932(piped.out));
    // Guards the comparison above: if the text were pure ASCII, both charsets would give the same
    // bytes and the conversion would prove nothing.
    EXPECT_NE(shown.out, piped.out);
}

}  // namespace
}  // namespace swaygen
