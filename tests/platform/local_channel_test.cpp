#include "platform/local_channel.h"

#include "platform/state_directory_lock.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace ostrelle {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A server that answers "<request> heard" and remembers what it heard.
struct Listening {
    explicit Listening(const std::filesystem::path& directory)
        : server(directory, [this](const std::string& request) {
              std::lock_guard guard(lock);
              heard.push_back(request);
              return request + " heard";
          }) {}

    std::vector<std::string> requests() {
        std::lock_guard guard(lock);
        return heard;
    }

    std::mutex lock;
    std::vector<std::string> heard;
    LocalChannelServer server;
};

TEST(LocalChannel, AnswersEachRequestInTurn) {
    testing::TempDir state;
    Listening listening(state.path());
    EXPECT_EQ(ask_local_channel(state.path(), "show", 10s), "show heard");
    EXPECT_EQ(ask_local_channel(state.path() / ".", "again", 10s), "again heard");
    EXPECT_EQ(listening.requests(), (std::vector<std::string>{"show", "again"}));
}

TEST(LocalChannel, WithNoOneServingGivesNothingAtOnce) {
    testing::TempDir state;
    const auto started = Clock::now();
    EXPECT_EQ(ask_local_channel(state.path(), "show", 10s), std::nullopt);
    EXPECT_EQ(ask_local_channel(state / "missing", "show", 10s), std::nullopt);
    EXPECT_LT(Clock::now() - started, 2s);
}

TEST(LocalChannel, AnOverlongRequestGetsNoAnswerAndLeavesTheChannelWorking) {
    testing::TempDir state;
    Listening listening(state.path());
    EXPECT_EQ(ask_local_channel(state.path(), std::string(LOCAL_LINE_MAX + 10, 'x'), 10s), std::nullopt);
    EXPECT_EQ(ask_local_channel(state.path(), "show", 10s), "show heard");
    EXPECT_EQ(listening.requests(), std::vector<std::string>{"show"});
}

// What a receiver killed while serving leaves behind (a socket file with no one listening) is replaced by the next
// one, which holds the lock by then.
TEST(LocalChannel, TheNextServerTakesOverFromAKilledOne) {
    testing::TempDir state;
    testing::ChildProcess killed({OSTRELLE_RECEIVER_STAND_IN, state.path().string()});
    ASSERT_TRUE(killed.read_line(60s).value_or("").starts_with("ready")) << killed.standard_error();
    EXPECT_EQ(ask_local_channel(state.path(), "show", 10s), "stand-in show");
    killed.send(ChildSignal::kill);
    ASSERT_TRUE(killed.wait(30s));

    const auto started = Clock::now();
    EXPECT_EQ(ask_local_channel(state.path(), "show", 10s), std::nullopt);
    EXPECT_LT(Clock::now() - started, 2s) << "a dead server is no reason to wait";
    const auto lock = StateDirectoryLock::try_take(state.path());
    ASSERT_TRUE(lock);
    Listening listening(state.path());
    EXPECT_EQ(ask_local_channel(state.path(), "show", 10s), "show heard");
}

#ifndef _WIN32
// A client that connects and says nothing, as a stuck or hostile program of the same user might.
int silent_client(const std::filesystem::path& directory) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (directory / "receiver.sock").string();
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

TEST(LocalChannel, ASilentClientHoldsTheOthersBackForTwoSecondsAtMost) {
    testing::TempDir state;
    Listening listening(state.path());
    const int silent = silent_client(state.path());
    const auto started = Clock::now();
    EXPECT_EQ(ask_local_channel(state.path(), "show", 10s), "show heard");
    EXPECT_LT(Clock::now() - started, 4s);
    ::close(silent);
}

TEST(LocalChannel, EndsAtOnceWhileAClientIsConnected) {
    testing::TempDir state;
    auto listening = std::make_unique<Listening>(state.path());
    const int silent = silent_client(state.path());
    std::this_thread::sleep_for(100ms); // the server is reading from it by now
    const auto started = Clock::now();
    listening.reset();
    EXPECT_LT(Clock::now() - started, 1s);
    ::close(silent);
}

TEST(LocalChannel, SocketIsTheOwnersAloneAndGoesWithTheServer) {
    testing::TempDir state;
    ::chmod(state.path().c_str(), 0755); // a loosened directory: the socket itself must still keep others out
    {
        Listening listening(state.path());
        struct stat status {};
        ASSERT_EQ(::stat((state / "receiver.sock").c_str(), &status), 0);
        EXPECT_TRUE(S_ISSOCK(status.st_mode));
        EXPECT_EQ(status.st_mode & 0777, 0600u);
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(state / "receiver.sock")));
}
#endif

#if defined(__linux__)
// A socket address holds about a hundred bytes; state directories can be longer.
TEST(LocalChannel, WorksInADirectoryWhosePathIsTooLongForASocketAddress) {
    testing::TempDir state;
    std::filesystem::path deep = state.path();
    for (int i = 0; i < 4; ++i)
        deep /= std::string(40, char('a' + i));
    std::filesystem::create_directories(deep);
    ASSERT_GT((deep / "receiver.sock").string().size(), sizeof(sockaddr_un::sun_path));
    {
        Listening listening(deep);
        EXPECT_TRUE(std::filesystem::exists(deep / "receiver.sock"));
        EXPECT_EQ(ask_local_channel(deep, "show", 10s), "show heard");
    }
    EXPECT_FALSE(std::filesystem::exists(deep / "receiver.sock"));
}
#endif

} // namespace
} // namespace ostrelle
