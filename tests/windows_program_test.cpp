// swaygen.exe run as a program of its own on Windows. Its console text goes
// through the C runtime in text mode, so every line end comes out as CR LF,
// and lines typed in the dialogue end in CR LF; the song files are opened in
// binary mode, so bytes such as 0x0A, 0x0D and 0x1A (end of file for a text
// stream) pass through untouched. Each run is compared with the same run
// in-process, whose text has the bare "\n" line ends of the Linux build.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "song_builder.h"
#include "test_support.h"

namespace swaygen {
namespace {

namespace fs = std::filesystem;
using songs::Bytes;
using testing::TempDir;

// The program's path as the build gives it, which under wine has no drive
// letter: made absolute here, while the current folder is still the build's.
const fs::path PROGRAM = fs::absolute(SWAYGEN_PROGRAM);

struct ProgramRun {
    DWORD status = 0;
    std::string out;  // standard output, byte for byte
    std::string err;  // standard error, byte for byte
};

std::wstring widen(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), static_cast<int>(wide.size()));
    return wide;
}

std::string read_text(const fs::path& path) {
    const Bytes bytes = songs::read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

HANDLE inheritable_file(const wchar_t* name, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// Runs swaygen.exe in the current folder with the given arguments and
// standard input bytes; its standard output and error go to files, so they
// are seen exactly as the program wrote them.
ProgramRun run_program(const std::vector<std::string>& args, const std::string& input) {
    songs::write_file("stdin.bin", Bytes(input.begin(), input.end()));
    std::wstring command_line = L"\"" + PROGRAM.wstring() + L"\"";
    for (const std::string& arg : args) {
        EXPECT_EQ(arg.find_first_of("\" "), std::string::npos) << "argument needs quoting rules: " << arg;
        command_line += L" \"" + widen(arg) + L"\"";
    }
    HANDLE in = inheritable_file(L"stdin.bin", GENERIC_READ, OPEN_EXISTING);
    HANDLE out = inheritable_file(L"stdout.bin", GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = inheritable_file(L"stderr.bin", GENERIC_WRITE, CREATE_ALWAYS);
    EXPECT_NE(in, INVALID_HANDLE_VALUE);
    EXPECT_NE(out, INVALID_HANDLE_VALUE);
    EXPECT_NE(err, INVALID_HANDLE_VALUE);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    ProgramRun run;
    if (CreateProcessW(PROGRAM.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &run.status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        ADD_FAILURE() << "cannot start " << PROGRAM.string() << ": error " << GetLastError();
    }
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    run.out = read_text("stdout.bin");
    run.err = read_text("stderr.bin");
    fs::remove("stdin.bin");
    fs::remove("stdout.bin");
    fs::remove("stderr.bin");
    return run;
}

std::string with_crlf(const std::string& text) {
    std::string converted;
    for (const char c : text) {
        if (c == '\n') {
            converted += '\r';
        }
        converted += c;
    }
    return converted;
}

// The files a run leaves in its folder, by name.
std::vector<std::pair<std::string, Bytes>> folder_files() {
    std::vector<std::pair<std::string, Bytes>> files;
    for (const auto& entry : fs::directory_iterator(".")) {
        files.emplace_back(entry.path().filename().string(), songs::read_file(entry.path()));
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The demo song with one more track whose event and comment bytes are the
// ones a text-mode stream would change: 0x0A, 0x0D and 0x1A. A fixed velocity
// change of -7 turns the velocities 0x11 and 0x21 into 0x0A and 0x1A.
songs::SongSpec text_mode_trap_song() {
    songs::SongSpec song = songs::demo_song();
    song.tracks.at(3) = {3,
                         songs::join({songs::note(60, 0x0D, 0x1A, 0x11), songs::note(62, 0x0A, 0x0D, 0x21),
                                      songs::note(64, 0x1A, 0x0A, 0x0A), songs::measure_end(), songs::track_end()}),
                         std::nullopt, "line\r\nend\x1A"};
    song.trailing = {0x0D, 0x0A, 0x1A};
    return song;
}

TEST(WindowsProgram, RunsLikeInProcessWithCrLfConsoleText) {
    const Bytes song = songs::make_song(text_mode_trap_song());
    songs::SongSpec oversized = songs::demo_song();
    oversized.tracks[4].size_field = 43;
    const Bytes too_large = songs::make_song(oversized);

    // Answers as typed on a Windows console, each line ended by CR LF; the
    // in-process run gets the same answers with bare LF line ends.
    const std::string answers = "song.rcp\nout\nALL\n0\n-7\n0\n1\n0\n0\n0\n1\n";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        const Bytes* song;
        DWORD status;
    };
    const Case cases[] = {
        {"fixed velocity change", {"/N", "/V-7", "ALL", "song.rcp", "out.rcp"}, "", &song, 0},
        {"copy with both amounts 0", {"ALL", "song.rcp", "copy"}, "", &song, 0},
        {"dialogue", {}, answers, &song, 0},
        {"usage", {"1", "song.rcp"}, "", &song, 1},
        {"missing input", {"1", "none.rcp", "out.rcp"}, "", &song, 255},
        {"too large track 5", {"/N", "/V5", "ALL", "song.rcp", "out.rcp"}, "", &too_large, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::RunResult expected;
        std::vector<std::pair<std::string, Bytes>> expected_files;
        {
            TempDir dir;
            songs::write_file("song.rcp", *c.song);
            expected = testing::run_in_process(c.args, c.input);
            expected_files = folder_files();
        }
        ASSERT_NE(expected.out.find('\n'), std::string::npos);
        ASSERT_EQ(expected.out.find('\r'), std::string::npos);

        TempDir dir;
        songs::write_file("song.rcp", *c.song);
        const ProgramRun run = run_program(c.args, with_crlf(c.input));
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(static_cast<int>(run.status), expected.status);
        EXPECT_EQ(run.out, with_crlf(expected.out));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(folder_files(), expected_files);
    }
}

TEST(WindowsProgram, SongBytesPassThroughInBinaryMode) {
    const songs::SongSpec spec = text_mode_trap_song();
    const Bytes song = songs::make_song(spec);
    TempDir dir;
    songs::write_file("song.rcp", song);

    ASSERT_EQ(run_program({"ALL", "song.rcp", "copy.rcp"}, "").status, 0u);
    EXPECT_EQ(songs::read_file("copy.rcp"), Bytes(song.begin(), song.end() - static_cast<std::ptrdiff_t>(spec.trailing.size())));

    ASSERT_EQ(run_program({"/N", "/V-7", "4", "song.rcp", "out.rcp"}, "").status, 0u);
    songs::SongSpec changed = spec;
    changed.tracks[3].events = songs::join({songs::note(60, 0x0D, 0x1A, 0x0A), songs::note(62, 0x0A, 0x0D, 0x1A),
                                            songs::note(64, 0x1A, 0x0A, 0x03), songs::measure_end(),
                                            songs::track_end()});
    changed.trailing.clear();
    EXPECT_EQ(songs::read_file("out.rcp"), songs::make_song(changed));
}

}  // namespace
}  // namespace swaygen
