#include "platform/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace ostrelle {
namespace {

void close_fd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// A pipe whose ends close on exec; the child gets its copies by dup2, which clears the flag.
void open_pipe(int (&ends)[2]) {
    if (::pipe(ends) != 0)
        throw std::runtime_error(std::string("pipe failed: ") + std::strerror(errno));
    for (const int end : ends)
        ::fcntl(end, F_SETFD, FD_CLOEXEC);
}

void set_non_blocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0)
            text.append(buffer, static_cast<std::size_t>(count));
        else if (count < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    return text;
}

std::vector<std::string> merged_environment(const std::map<std::string, std::string>& changes) {
    std::vector<std::string> merged;
    for (char** variable = environ; *variable; ++variable) {
        const std::string entry = *variable;
        if (!changes.contains(entry.substr(0, entry.find('='))))
            merged.push_back(entry);
    }
    for (const auto& [name, value] : changes)
        merged.push_back(name + "=" + value);
    return merged;
}

class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
};

} // namespace

struct ChildProcess::Pipes {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
    int in = -1;
};

ChildProcess::ChildProcess(const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment, bool with_stdin)
    : pipes_(std::make_unique<Pipes>()) {
    int out[2], err[2], in[2];
    open_pipe(out);
    open_pipe(err);
    open_pipe(in);
    SpawnSetup setup;
    posix_spawn_file_actions_adddup2(&setup.actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, err[1], STDERR_FILENO);
    if (with_stdin)
        posix_spawn_file_actions_adddup2(&setup.actions, in[0], STDIN_FILENO);
    else
        posix_spawn_file_actions_addclose(&setup.actions, STDIN_FILENO);
    // A fresh signal mask and dispositions: the blocked or ignored signals of this process must not leak into the
    // child.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (const int number : {SIGINT, SIGTERM, SIGPIPE})
        sigaddset(&defaults, number);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> variables = merged_environment(environment);
    std::vector<char*> argv, envp;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    const int failed = posix_spawnp(&pipes_->pid, argv[0], &setup.actions, &setup.attributes, argv.data(), envp.data());
    ::close(out[1]);
    ::close(err[1]);
    ::close(in[0]);
    pipes_->out = out[0];
    pipes_->err = err[0];
    pipes_->in = in[1];
    if (!with_stdin)
        close_fd(pipes_->in);
    if (failed != 0) {
        close_fd(pipes_->out);
        close_fd(pipes_->err);
        close_fd(pipes_->in);
        throw std::runtime_error("cannot start " + arguments.front() + ": " + std::strerror(failed));
    }
    set_non_blocking(pipes_->out);
}

ChildProcess::~ChildProcess() {
    if (!status_ && pipes_->pid > 0) {
        ::kill(pipes_->pid, SIGKILL);
        int status = 0;
        ::waitpid(pipes_->pid, &status, 0);
    }
    close_fd(pipes_->out);
    close_fd(pipes_->err);
    close_fd(pipes_->in);
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto line = take_line())
            return line;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd waiting{pipes_->out, POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[4096];
        const ssize_t count = ::read(pipes_->out, buffer, sizeof buffer);
        if (count == 0)
            return std::nullopt;
        if (count > 0)
            out_buffer_.append(buffer, static_cast<std::size_t>(count));
    }
}

void ChildProcess::write_stdin(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(pipes_->in, bytes.data() + done, bytes.size() - done);
        if (count <= 0)
            throw std::runtime_error("write to child failed");
        done += static_cast<std::size_t>(count);
    }
}

void ChildProcess::close_stdin() {
    close_fd(pipes_->in);
}

void ChildProcess::send(ChildSignal signal) {
    const int number = signal == ChildSignal::interrupt ? SIGINT : signal == ChildSignal::terminate ? SIGTERM : SIGKILL;
    ::kill(pipes_->pid, number);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
        int status = 0;
        const pid_t done = ::waitpid(pipes_->pid, &status, WNOHANG);
        if (done == pipes_->pid) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

std::string ChildProcess::standard_error() {
    set_non_blocking(pipes_->err);
    return drain(pipes_->err);
}

std::string ChildProcess::remaining_output() {
    std::string text = std::move(out_buffer_);
    out_buffer_.clear();
    return text + drain(pipes_->out);
}

long ChildProcess::pid() const {
    return pipes_->pid;
}

} // namespace ostrelle
