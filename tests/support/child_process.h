#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ostrelle::testing {

// A program started by a test with its standard output and error captured through pipes.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment = {},
                 bool with_stdin = false);
    ~ChildProcess(); // kills the child if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // One line of standard output without its line feed; empty when none came in time or the output ended.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);
    void write_stdin(const std::string& bytes);
    void close_stdin();
    void signal(int number);
    // The exit status (128 + signal for a signal), or empty when the child did not end in time.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // Whatever the child wrote to standard error so far (read after it ended to get all).
    std::string standard_error();
    std::string remaining_output();
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    int in_ = -1;
    std::string out_buffer_;
    std::optional<int> status_;
};

// Runs a program to its end (at most `timeout`) and returns its status, standard output and standard error.
struct Finished {
    int status;
    std::string out;
    std::string err;
};
Finished run_to_end(const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment = {},
                    std::chrono::milliseconds timeout = std::chrono::seconds(60));

} // namespace ostrelle::testing
