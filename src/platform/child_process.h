#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrelle {

// How a program started by ChildProcess is asked to end. POSIX: SIGINT, SIGTERM, SIGKILL. Windows: interrupt and
// terminate are a Ctrl+Break to the child's own process group, kill ends it at once (exit status 1).
enum class ChildSignal { interrupt, terminate, kill };

// A program started with its standard output and error captured through pipes (and its standard input fed from one
// when asked), for tools and tests. Its signal mask and the dispositions of the stop signals and SIGPIPE start at
// their defaults, whatever this process has set.
class ChildProcess {
public:
    // `environment` adds to or replaces variables of this process's environment. Throws std::runtime_error when
    // the program cannot be started.
    ChildProcess(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment = {},
                 bool with_stdin = false);
    ~ChildProcess(); // kills the child if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // One line of standard output without its line feed; empty when none came in time or the output ended.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);
    void write_stdin(const std::string& bytes);
    void close_stdin();
    void send(ChildSignal signal);
    // The exit status (POSIX: 128 + signal for a signal), or empty when the child did not end in time.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // Whatever the child wrote to standard error so far (read after it ended to get all).
    std::string standard_error();
    std::string remaining_output();
    long pid() const;

private:
    struct Pipes; // the platform's handles

    // The first whole line already read, without its line end ("\n" or "\r\n"); empty when none is whole yet.
    std::optional<std::string> take_line();

    std::unique_ptr<Pipes> pipes_;
    std::string out_buffer_;
    std::optional<int> status_;
};

} // namespace ostrelle
