#include "support/xvfb.h"

#include "support/child_process.h"

#include <X11/Xlib.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ostrelle::testing {
namespace {

constexpr auto START_TIMEOUT = std::chrono::seconds(20);

std::string read_log(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The display number Xvfb writes to the pipe once it accepts connections ("-displayfd").
std::string read_display_number(int fd) {
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + START_TIMEOUT;
    while (number.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd waiting{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
            return {};
        char buffer[32];
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count <= 0)
            return {};
        number.append(buffer, static_cast<std::size_t>(count));
    }
    return number.substr(0, number.find('\n'));
}

} // namespace

Xvfb::Xvfb() {
    if (!on_path("Xvfb"))
        throw std::runtime_error("Xvfb is not installed (package xvfb): the X11 key poster tests need their own X "
                                 "server");
    char log_template[] = "/tmp/ostrelle-xvfb-XXXXXX";
    const int log = ::mkstemp(log_template);
    if (log < 0)
        throw std::runtime_error("cannot create the Xvfb log file");
    log_path_ = log_template;
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        ::close(log);
        throw std::runtime_error("pipe failed");
    }
    const std::string ready_fd = std::to_string(ready[1]);
    // -noreset: a server that resets as its last client leaves refuses a client connecting just then.
    const std::vector<const char*> argv{"Xvfb",    "-displayfd", ready_fd.c_str(), "-nolisten", "tcp", "-noreset",
                                        "-screen", "0",          "800x600x24",     nullptr};
    pid_ = ::fork();
    if (pid_ == 0) {
        // The server writes to a file, never to a pipe that nobody reads (xkbcomp can be talkative).
        ::dup2(log, 1);
        ::dup2(log, 2);
        ::fcntl(ready[1], F_SETFD, 0);      // the one descriptor the server keeps
        ::prctl(PR_SET_PDEATHSIG, SIGTERM); // no server outlives a test that was killed
        ::execvp(argv[0], const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    ::close(log);
    ::close(ready[1]);
    if (pid_ < 0) {
        ::close(ready[0]);
        throw std::runtime_error("fork failed");
    }
    const std::string number = read_display_number(ready[0]);
    ::close(ready[0]);
    display_ = ":" + number;
    // A first client that stays connected: the server sees no "last client" leave while the test runs.
    if (!number.empty())
        keeper_.reset(XOpenDisplay(display_.c_str()));
    if (!keeper_) {
        const std::string reason = read_log(log_path_);
        stop();
        throw std::runtime_error("Xvfb did not start: " + reason);
    }
}

Xvfb::~Xvfb() {
    stop();
}

void Xvfb::Disconnect::operator()(_XDisplay* display) const noexcept {
    XCloseDisplay(display);
}

void Xvfb::stop() noexcept {
    keeper_.reset();
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
    }
    if (!log_path_.empty())
        ::unlink(log_path_.c_str());
    log_path_.clear();
}

} // namespace ostrelle::testing
