// GoogleTest first: Xlib defines macros (None, Bool) that clash with names inside its headers.
#include <gtest/gtest.h>

#include "posters/x11/x11_client_process.h"
#include "support/child_process.h"

#include <csignal>
#include <string>
#include <vector>

namespace ostrelle {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

enum class Then { nothing, stop, end };

struct AsleepCase {
    const char* name;
    std::vector<std::string> command;
    Then then;
    bool asleep;
};

// A client that waits for input has read all it was sent; one that works, or is stopped, may not have.
const AsleepCase CASES[] = {
    {"WaitingForInput", {"sleep", "30"}, Then::nothing, true},
    {"Working", {"sh", "-c", "while :; do :; done"}, Then::nothing, false},
    {"Stopped", {"sleep", "30"}, Then::stop, false},
    {"Gone", {"sleep", "30"}, Then::end, true},
};

class ProcessAsleep : public ::testing::TestWithParam<AsleepCase> {};

TEST_P(ProcessAsleep, TellsWhetherTheProcessHasReadItsInput) {
    const AsleepCase& c = GetParam();
    testing::ChildProcess child(c.command);
    const auto pid = static_cast<unsigned long>(child.pid());
    if (c.then == Then::stop) {
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGSTOP), 0);
    }
    if (c.then == Then::end) {
        child.send(testing::ChildSignal::kill);
        ASSERT_TRUE(child.wait(milliseconds(5000)).has_value());
    }
    const auto start = steady_clock::now();
    EXPECT_EQ(wait_until_asleep(pid, start + milliseconds(1500)), c.asleep);
    if (c.asleep) {
        EXPECT_LT(steady_clock::now() - start, milliseconds(1000)) << "a sleeping process is seen at once";
    }
    if (c.then == Then::stop) {
        ::kill(static_cast<pid_t>(pid), SIGCONT);
    }
}

INSTANTIATE_TEST_SUITE_P(Processes, ProcessAsleep, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace ostrelle
