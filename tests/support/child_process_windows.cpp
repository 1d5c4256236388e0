// The child process helper on Windows: CreateProcess with anonymous pipes.
// There is no pseudo-terminal here, so ConsoleChild offers pipes only.
// Matching the expected output (ConsoleChild::expect) is shared with the
// POSIX side in child_process.cpp.
#ifdef _WIN32

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "child_process.h"

namespace swaygen::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Arguments and environment entries are given in UTF-8, as the program holds
// its names.
std::wstring widen(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), static_cast<int>(wide.size()));
    return wide;
}

// One argument as the C runtime of the child splits its command line:
// quoted, with the backslashes before a quote doubled.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

std::wstring command_line(const ChildCommand& command) {
    std::wstring line;
    append_quoted(line, std::filesystem::path(command.program).wstring());
    for (const std::string& arg : command.args) {
        line += L' ';
        append_quoted(line, widen(arg));
    }
    return line;
}

std::wstring env_name(const std::wstring& entry) {
    // A leading "=" belongs to the name (the hidden "=C:=C:\..." entries).
    return entry.substr(0, entry.find(L'=', 1));
}

bool same_env_name(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// The test's environment with the changes applied, as the block that
// CreateProcessW takes: NAME=VALUE entries each ended by a NUL, then a NUL.
std::wstring environment_block(const ChildCommand& command) {
    std::vector<std::wstring> changes;
    for (const std::string& change : changes_with_language_pinned(command.env_changes)) {
        changes.push_back(widen(change));
    }
    std::wstring block;
    wchar_t* const strings = GetEnvironmentStringsW();
    for (const wchar_t* e = strings; *e != L'\0'; e += std::wcslen(e) + 1) {
        const std::wstring entry = e;
        const bool replaced = std::any_of(changes.begin(), changes.end(), [&](const std::wstring& c) {
            return same_env_name(env_name(c), env_name(entry));
        });
        if (!replaced) {
            block += entry;
            block += L'\0';
        }
    }
    FreeEnvironmentStringsW(strings);
    for (const std::wstring& change : changes) {
        block += change;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

void close_handle(HANDLE& handle) {
    if (handle != nullptr) {
        CloseHandle(handle);
        handle = nullptr;
    }
}

// A pipe whose one end (the child's) is inherited and the other is not.
bool make_pipe(HANDLE& read_end, HANDLE& write_end, bool child_reads) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
        read_end = write_end = nullptr;
        return false;
    }
    SetHandleInformation(child_reads ? write_end : read_end, HANDLE_FLAG_INHERIT, 0);
    return true;
}

// Starts the program with the given standard handles; the process handle,
// or null with the reason in problem.
HANDLE start_process(const ChildCommand& command, HANDLE in, HANDLE out, HANDLE err, std::string& problem) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    std::wstring line = command_line(command);
    std::wstring environment = environment_block(command);
    const std::wstring program = std::filesystem::path(command.program).wstring();
    const std::wstring folder = command.folder.wstring();
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                        environment.data(), folder.c_str(), &startup, &process)) {
        problem = "CreateProcess failed with error " + std::to_string(GetLastError());
        return nullptr;
    }
    CloseHandle(process.hThread);
    return process.hProcess;
}

DWORD remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<DWORD>(left);
}

// Waits for the process until the deadline, then ends it. Returns the exit
// status, or -1 with the reason in problem.
int wait_child(HANDLE process, Clock::time_point deadline, std::string& problem) {
    if (WaitForSingleObject(process, remaining_ms(deadline)) != WAIT_OBJECT_0) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, INFINITE);
        problem = "the child did not end in time and was ended";
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    if (code > 255) {
        problem = "the child ended with code " + std::to_string(code);
        return -1;
    }
    return static_cast<int>(code);
}

void read_to_end(HANDLE from, std::string& into) {
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(from, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        into.append(buffer, n);
    }
}

bool write_all(HANDLE to, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD n = 0;
        if (!WriteFile(to, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr)) {
            return false;
        }
        bytes.remove_prefix(n);
    }
    return true;
}

}  // namespace

std::string find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(';', start), dirs.size());
        const std::string dir = dirs.substr(start, end - start);
        for (const char* extension : {"", ".exe"}) {
            const std::filesystem::path candidate = std::filesystem::path(dir) / (name + extension);
            std::error_code error;
            if (!dir.empty() && std::filesystem::is_regular_file(candidate, error)) {
                return candidate.string();
            }
        }
        start = end + 1;
    }
    return {};
}

ChildResult run_child(const ChildCommand& command, const std::string& input, int time_limit_ms) {
    ChildResult result;
    HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr, err_read = nullptr,
           err_write = nullptr;
    if (!make_pipe(in_read, in_write, true) || !make_pipe(out_read, out_write, false) ||
        !make_pipe(err_read, err_write, false)) {
        result.problem = "CreatePipe failed";
        for (HANDLE* h : {&in_read, &in_write, &out_read, &out_write, &err_read, &err_write}) {
            close_handle(*h);
        }
        return result;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(time_limit_ms);
    HANDLE process = start_process(command, in_read, out_write, err_write, result.problem);
    // Only the child holds its ends now, so the pipes end when it does.
    close_handle(in_read);
    close_handle(out_write);
    close_handle(err_write);
    if (process == nullptr) {
        close_handle(in_write);
        close_handle(out_read);
        close_handle(err_read);
        return result;
    }
    // Input, output and error each move on a thread of their own, so that a
    // child that writes much before it reads cannot block the test.
    std::thread writer([&] {
        write_all(in_write, input);  // fails once the child has closed its input
        close_handle(in_write);
    });
    std::thread error_reader([&] { read_to_end(err_read, result.err); });
    read_to_end(out_read, result.out);
    result.status = wait_child(process, deadline, result.problem);
    error_reader.join();
    writer.join();
    close_handle(out_read);
    close_handle(err_read);
    CloseHandle(process);
    return result;
}

std::unique_ptr<ConsoleChild> ConsoleChild::start(Console console, const ChildCommand& command) {
    if (console == Console::terminal) {
        return nullptr;  // no pseudo-terminal on Windows
    }
    std::unique_ptr<ConsoleChild> child(new ConsoleChild);
    HANDLE in_read = nullptr, out_write = nullptr;
    HANDLE in_write = nullptr, out_read = nullptr;
    if (!make_pipe(in_read, in_write, true)) {
        return nullptr;
    }
    if (!make_pipe(out_read, out_write, false)) {
        close_handle(in_read);
        close_handle(in_write);
        return nullptr;
    }
    std::string problem;
    HANDLE process = start_process(command, in_read, out_write, out_write, problem);
    close_handle(in_read);
    close_handle(out_write);
    child->process_ = process;
    child->input_ = in_write;
    child->output_ = out_read;
    if (process == nullptr) {
        return nullptr;
    }
    return child;
}

ConsoleChild::~ConsoleChild() {
    stop();
}

void ConsoleChild::stop() {
    close_handle(input_);
    close_handle(output_);
    if (process_ != nullptr) {
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, INFINITE);
        close_handle(process_);
    }
}

bool ConsoleChild::read_some(long long deadline_ms) {
    const Clock::time_point deadline{std::chrono::milliseconds(deadline_ms)};
    if (ended_ || output_ == nullptr) {
        return false;
    }
    // An anonymous pipe cannot be waited on: look at what it holds, until
    // something is there, the pipe has ended, or the time is up.
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(output_, nullptr, 0, nullptr, &available, nullptr)) {
            ended_ = true;  // the child's end is closed: the end of the output
            return false;
        }
        if (available > 0) {
            std::string buffer(std::min<DWORD>(available, 4096), '\0');
            DWORD n = 0;
            if (!ReadFile(output_, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr) || n == 0) {
                ended_ = true;
                return false;
            }
            transcript_.append(buffer, 0, n);
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool ConsoleChild::send(std::string_view bytes) {
    return input_ != nullptr && write_all(input_, bytes);
}

int ConsoleChild::finish(int time_limit_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(time_limit_ms);
    const long long deadline_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline.time_since_epoch()).count();
    close_handle(input_);
    while (read_some(deadline_ms)) {
    }
    close_handle(output_);
    std::string problem;
    const int status = wait_child(process_, deadline, problem);
    close_handle(process_);
    return status;
}

int ConsoleChild::hang_up(int time_limit_ms) {
    close_handle(input_);
    close_handle(output_);
    std::string problem;
    const int status = wait_child(process_, Clock::now() + std::chrono::milliseconds(time_limit_ms), problem);
    close_handle(process_);
    return status;
}

}  // namespace swaygen::testing

#endif  // _WIN32
