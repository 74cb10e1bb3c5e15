#include "platform/state_directory_lock.h"

#include "errors.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>

namespace ostrelle {
namespace {

using namespace std::chrono_literals;

// The stand-in's first line, without the carriage return Windows ends it with.
std::string first_line(testing::ChildProcess& program) {
    std::string line = program.read_line(60s).value_or("(nothing: " + program.standard_error() + ")");
    if (line.ends_with('\r'))
        line.pop_back();
    return line;
}

TEST(StateDirectoryLock, IsExclusiveWhateverTheSpellingAndFreeAgainOnceReleased) {
    testing::TempDir state;
    std::optional<StateDirectoryLock> first = StateDirectoryLock::try_take(state.path());
    ASSERT_TRUE(first);
    EXPECT_FALSE(StateDirectoryLock::try_take(state.path()));
    EXPECT_FALSE(StateDirectoryLock::try_take(state.path() / "."));
    first.reset();
    EXPECT_TRUE(StateDirectoryLock::try_take(state.path()));
}

TEST(StateDirectoryLock, OfAnotherProcessHoldsUntilThatProcessIsKilledAndNotAMomentLonger) {
    testing::TempDir state;
    testing::ChildProcess holder({OSTRELLE_RECEIVER_STAND_IN, state.path().string()});
    ASSERT_EQ(first_line(holder), "ready");
    EXPECT_FALSE(StateDirectoryLock::try_take(state.path()));
    testing::ChildProcess second({OSTRELLE_RECEIVER_STAND_IN, state.path().string()});
    EXPECT_EQ(first_line(second), "held elsewhere");

    holder.send(ChildSignal::kill);
    ASSERT_TRUE(holder.wait(30s));
    EXPECT_TRUE(StateDirectoryLock::try_take(state.path())) << "a killed holder must not block the next start";
}

TEST(StateDirectoryLock, IsNotInheritedByAProgramStartedWhileItIsHeld) {
    testing::TempDir state;
    testing::TempDir other;
    std::optional<StateDirectoryLock> lock = StateDirectoryLock::try_take(state.path());
    ASSERT_TRUE(lock);
    testing::ChildProcess child({OSTRELLE_RECEIVER_STAND_IN, other.path().string()});
    ASSERT_EQ(first_line(child), "ready");
    lock.reset();
    EXPECT_TRUE(StateDirectoryLock::try_take(state.path())) << "the child still holds a copy of the lock";
}

TEST(StateDirectoryLock, OfAMissingDirectoryIsAnOsErrorNamingIt) {
    testing::TempDir state;
    try {
        StateDirectoryLock::try_take(state / "missing");
        ADD_FAILURE() << "no error";
    } catch (const OsError& error) {
        EXPECT_NE(std::string(error.what()).find("Cannot lock the state directory '" + (state / "missing").string()),
                  std::string::npos)
            << error.what();
    }
}

#ifndef _WIN32
// The directory itself is locked: nothing is added to the user's folder.
TEST(StateDirectoryLock, LeavesTheDirectoryAsItWas) {
    testing::TempDir state;
    const auto lock = StateDirectoryLock::try_take(state.path());
    ASSERT_TRUE(lock);
    EXPECT_TRUE(std::filesystem::is_empty(state.path()));
}
#endif

} // namespace
} // namespace ostrelle
