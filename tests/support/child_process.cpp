#include "child_process.h"

#include <algorithm>
#include <chrono>

// The POSIX side; the Windows side is in child_process_windows.cpp. Matching
// the expected output is the same on both.
#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;
#endif

namespace swaygen::testing {

namespace {

using Clock = std::chrono::steady_clock;

long long as_ms(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

#ifndef _WIN32

// argv and envp for execve, prepared before fork so that the child only
// calls async-signal-safe functions.
struct ExecArgs {
    std::vector<std::string> strings;
    std::vector<std::string> env;
    std::vector<char*> argv;
    std::vector<char*> envp;
    std::string folder;
};

std::string env_name(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

void prepare(const ChildCommand& command, ExecArgs& exec) {
    exec.strings.push_back(command.program);
    exec.strings.insert(exec.strings.end(), command.args.begin(), command.args.end());
    for (std::string& s : exec.strings) {
        exec.argv.push_back(s.data());
    }
    exec.argv.push_back(nullptr);

    const std::vector<std::string> changes = changes_with_language_pinned(command.env_changes);
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const bool replaced = std::any_of(changes.begin(), changes.end(),
                                          [&](const std::string& c) { return env_name(c) == env_name(entry); });
        if (!replaced) {
            exec.env.push_back(entry);
        }
    }
    exec.env.insert(exec.env.end(), changes.begin(), changes.end());
    for (std::string& s : exec.env) {
        exec.envp.push_back(s.data());
    }
    exec.envp.push_back(nullptr);
    exec.folder = command.folder.string();
}

// In the child after fork: default SIGPIPE (the test ignores it), the
// working folder, then the program. Exit status 127 when any of it fails.
[[noreturn]] void exec_child(ExecArgs& exec) {
    std::signal(SIGPIPE, SIG_DFL);
    if (chdir(exec.folder.c_str()) == 0) {
        execve(exec.argv[0], exec.argv.data(), exec.envp.data());
    }
    _exit(127);
}

void ignore_sigpipe() {
    // A child that ends before taking all its input must not kill the test.
    std::signal(SIGPIPE, SIG_IGN);
}

int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000));
}

void close_fd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// Waits for the child until the deadline, then kills it. Returns the exit
// status, or -1 with the reason in problem.
int wait_child(pid_t pid, Clock::time_point deadline, std::string& problem) {
    int raw = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &raw, WNOHANG);
        if (done == pid) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            problem = "waitpid failed";
            return -1;
        }
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &raw, 0);
            problem = "the child did not end in time and was killed";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(raw)) {
        return WEXITSTATUS(raw);
    }
    problem = "the child was ended by signal " + std::to_string(WTERMSIG(raw));
    return -1;
}

#endif  // _WIN32

}  // namespace

std::vector<std::string> changes_with_language_pinned(const std::vector<std::string>& changes) {
    const auto name = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> all;
#ifdef _WIN32
    const char* const language = "SWAYGEN_LANG=ja";
#else
    const char* const language = "SWAYGEN_LANG=";
#endif
    for (const std::string pin : {"LANG=C.UTF-8", "LC_ALL=", "LC_MESSAGES=", language}) {
        if (std::none_of(changes.begin(), changes.end(), [&](const std::string& c) { return name(c) == name(pin); })) {
            all.push_back(pin);
        }
    }
    all.insert(all.end(), changes.begin(), changes.end());
    return all;
}

#ifndef _WIN32

std::string find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty()) {
            const std::string candidate = dir + "/" + name;
            struct stat info {};
            if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        start = end + 1;
    }
    return {};
}

namespace {

// A fresh pseudo-terminal: the test's side (master) and the child's (slave),
// neither inherited by other children. False when there is none to be had.
bool open_terminal(int& master, int& slave) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        return false;
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    const char* slave_name = grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
    slave = slave_name != nullptr ? open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (slave < 0) {
        close_fd(master);
        return false;
    }
    return true;
}

// In the child after fork, when it has a terminal: a session of its own with
// the terminal as its controlling terminal, as a shell would start it.
void take_terminal(int slave) {
    setsid();
#ifdef TIOCSCTTY
    ioctl(slave, TIOCSCTTY, 0);
#endif
}

// The child's ends of its three standard streams and the test's ends of
// them (-1 where the test has none), with the terminal's two sides.
struct StreamEnds {
    int child[3] = {-1, -1, -1};
    int test[3] = {-1, -1, -1};
    int master = -1;
    int slave = -1;

    void close_child_ends() {
        for (int& fd : child) {
            if (fd != slave) {
                close_fd(fd);
            }
            fd = -1;
        }
        close_fd(slave);
    }
    void close_all() {
        close_child_ends();
        for (int& fd : test) {
            close_fd(fd);
        }
        close_fd(master);
    }
};

// Opens every stream's ends; the reason in problem when one cannot be made.
bool open_streams(const ChildStreams& streams, StreamEnds& ends, std::string& problem) {
    const StreamPlace* places[3] = {&streams.in, &streams.out, &streams.err};
    for (int i = 0; i < 3; ++i) {
        const bool input = i == STDIN_FILENO;
        switch (places[i]->kind) {
        case StreamPlace::terminal:
            if (ends.master < 0 && !open_terminal(ends.master, ends.slave)) {
                problem = "no pseudo-terminal on this system";
                return false;
            }
            ends.child[i] = ends.slave;
            break;
        case StreamPlace::pipe: {
            int fds[2];
            if (pipe2(fds, O_CLOEXEC) != 0) {
                problem = "pipe2 failed";
                return false;
            }
            ends.child[i] = fds[input ? 0 : 1];
            ends.test[i] = fds[input ? 1 : 0];
            break;
        }
        case StreamPlace::file:
            ends.child[i] = open(places[i]->name.c_str(), input ? O_RDONLY | O_CLOEXEC
                                                                  : O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (ends.child[i] < 0) {
                problem = "cannot open " + places[i]->name;
                return false;
            }
            break;
        }
    }
    return true;
}

// Writes what the child's input pipe takes now, and closes the pipe once
// all is written or the child has closed its end.
void write_some(int& to_child, const std::string& input, std::size_t& written) {
    const ssize_t n = write(to_child, input.data() + written, input.size() - written);
    if (n > 0) {
        written += static_cast<std::size_t>(n);
    }
    if (written == input.size() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        close_fd(to_child);
    }
}

// Reads what one of the child's outputs holds now, and closes it at its end:
// 0 from a pipe, or EIO from a terminal master once the child has closed its
// side.
void read_some(int& from, std::string& into) {
    char buffer[4096];
    const ssize_t n = read(from, buffer, sizeof buffer);
    if (n > 0) {
        into.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        close_fd(from);
    }
}

// Writes the input to the test's end of standard input and collects the
// terminal and the pipes of output and error until each of them has ended.
void talk(StreamEnds& ends, const std::string& input, Clock::time_point deadline, MixedResult& result) {
    int& to_child = ends.test[STDIN_FILENO];
    if (to_child >= 0) {
        fcntl(to_child, F_SETFL, O_NONBLOCK);
        if (input.empty()) {
            close_fd(to_child);
        }
    }
    std::size_t written = 0;
    int* const from[3] = {&ends.master, &ends.test[STDOUT_FILENO], &ends.test[STDERR_FILENO]};
    std::string* const into[3] = {&result.terminal, &result.out, &result.err};
    while ((*from[0] >= 0 || *from[1] >= 0 || *from[2] >= 0) && Clock::now() < deadline) {
        pollfd fds[4];
        int owner[4];  // the index into from, or -1 for the input
        nfds_t count = 0;
        for (int k = 0; k < 3; ++k) {
            if (*from[k] >= 0) {
                owner[count] = k;
                fds[count++] = {*from[k], POLLIN, 0};
            }
        }
        if (to_child >= 0) {
            owner[count] = -1;
            fds[count++] = {to_child, POLLOUT, 0};
        }
        if (poll(fds, count, remaining_ms(deadline)) < 0 && errno != EINTR) {
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents != 0 && owner[i] < 0) {
                write_some(to_child, input, written);
            } else if (fds[i].revents != 0) {
                read_some(*from[owner[i]], *into[owner[i]]);
            }
        }
    }
}

}  // namespace

MixedResult run_mixed(const ChildCommand& command, const ChildStreams& streams, const std::string& input,
                      int time_limit_ms) {
    MixedResult result;
    ignore_sigpipe();
    ExecArgs exec;
    prepare(command, exec);
    StreamEnds ends;
    if (!open_streams(streams, ends, result.problem)) {
        ends.close_all();
        return result;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        ends.close_all();
        result.problem = "fork failed";
        return result;
    }
    if (pid == 0) {
        if (ends.slave >= 0) {
            take_terminal(ends.slave);
        }
        for (int i = 0; i < 3; ++i) {
            dup2(ends.child[i], i);
        }
        exec_child(exec);
    }
    ends.close_child_ends();
    const auto deadline = Clock::now() + std::chrono::milliseconds(time_limit_ms);
    talk(ends, input, deadline, result);
    ends.close_all();
    result.status = wait_child(pid, deadline, result.problem);
    return result;
}

ChildResult run_child(const ChildCommand& command, const std::string& input, int time_limit_ms) {
    const MixedResult mixed = run_mixed(command, ChildStreams{}, input, time_limit_ms);
    return ChildResult{mixed.status, mixed.out, mixed.err, mixed.problem};
}

std::unique_ptr<ConsoleChild> ConsoleChild::start(Console console, const ChildCommand& command) {
    ignore_sigpipe();
    ExecArgs exec;
    prepare(command, exec);
    std::unique_ptr<ConsoleChild> child(new ConsoleChild);

    if (console == Console::terminal) {
        int master = -1;
        int slave = -1;
        if (!open_terminal(master, slave)) {
            return nullptr;
        }
        const pid_t pid = fork();
        if (pid < 0) {
            close(master);
            close(slave);
            return nullptr;
        }
        if (pid == 0) {
            take_terminal(slave);
            dup2(slave, STDIN_FILENO);
            dup2(slave, STDOUT_FILENO);
            dup2(slave, STDERR_FILENO);
            exec_child(exec);
        }
        close(slave);
        child->pid_ = pid;
        child->output_fd_ = master;
        child->input_fd_ = -1;  // input goes to the master too
        return child;
    }

    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) {
        return nullptr;
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return nullptr;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        return nullptr;
    }
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        exec_child(exec);
    }
    close(in[0]);
    close(out[1]);
    child->pid_ = pid;
    child->input_fd_ = in[1];
    child->output_fd_ = out[0];
    return child;
}

ConsoleChild::~ConsoleChild() {
    stop();
}

void ConsoleChild::stop() {
    close_fd(input_fd_);
    close_fd(output_fd_);
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

bool ConsoleChild::read_some(long long deadline_ms) {
    const Clock::time_point deadline{std::chrono::milliseconds(deadline_ms)};
    if (ended_ || output_fd_ < 0) {
        return false;
    }
    pollfd fd{output_fd_, POLLIN, 0};
    for (;;) {
        const int ready = poll(&fd, 1, remaining_ms(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            if (Clock::now() < deadline) {
                continue;  // poll waits at most a second at a time
            }
            return false;
        }
        char buffer[4096];
        const ssize_t n = read(output_fd_, buffer, sizeof buffer);
        if (n > 0) {
            transcript_.append(buffer, static_cast<std::size_t>(n));
            return true;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        // 0 from a pipe, or EIO from a terminal master once the child has
        // closed its side: the end of the output.
        ended_ = true;
        return false;
    }
}

#endif  // _WIN32

bool ConsoleChild::expect(std::string_view text, int time_limit_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(time_limit_ms);
    while (transcript_.size() < expected_ + text.size()) {
        if (transcript_.compare(expected_, std::string::npos, text.substr(0, transcript_.size() - expected_)) != 0) {
            return false;  // already differs
        }
        if (!read_some(as_ms(deadline))) {
            return false;
        }
    }
    if (transcript_.compare(expected_, text.size(), text) != 0) {
        return false;
    }
    expected_ += text.size();
    return true;
}

#ifndef _WIN32

bool ConsoleChild::send(std::string_view bytes) {
    const int fd = input_fd_ >= 0 ? input_fd_ : output_fd_;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

int ConsoleChild::finish(int time_limit_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(time_limit_ms);
    close_fd(input_fd_);
    while (read_some(as_ms(deadline))) {
    }
    close_fd(output_fd_);
    std::string problem;
    const int status = wait_child(pid_, deadline, problem);
    pid_ = -1;
    return status;
}

int ConsoleChild::hang_up(int time_limit_ms) {
    close_fd(input_fd_);
    close_fd(output_fd_);
    std::string problem;
    const int status = wait_child(pid_, Clock::now() + std::chrono::milliseconds(time_limit_ms), problem);
    pid_ = -1;
    return status;
}

#endif  // _WIN32

}  // namespace swaygen::testing
