#include "platform/socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

namespace ostrelle {
namespace {

using namespace std::chrono_literals;

// A connected pair over loopback: `ours` is the side under test, `theirs` the peer, which neither reads nor writes.
struct Connection {
    Socket listener = listen_tcp(0, 1);
    Socket ours = connect_tcp("127.0.0.1", bound_port(listener));
    std::optional<Socket> theirs = accept_within(listener, 10s);
};

// Each call blocks for as long as the socket's 20-second time-out: the peer stays silent and reads nothing.
struct BlockedCall {
    const char* name;
    std::function<void(const Socket&)> call;
};

const BlockedCall BLOCKED_CALLS[] = {
    {"receive_some",
     [](const Socket& socket) {
         char byte = 0;
         receive_some(socket, &byte, 1);
     }},
    {"wait_readable", [](const Socket& socket) { wait_readable(socket, 20s); }},
    {"send_some into full buffers",
     [](const Socket& socket) {
         const std::string chunk(64 * 1024, 'x');
         while (send_some(socket, chunk) > 0) {
         }
     }},
};

TEST(SocketShutDown, WakesAThreadBlockedOnTheSocket) {
    for (const BlockedCall& blocked : BLOCKED_CALLS) {
        SCOPED_TRACE(blocked.name);
        Connection connection;
        ASSERT_TRUE(connection.theirs);
        connection.ours.set_timeouts(20s);
        auto ended = std::async(std::launch::async, [&] { blocked.call(connection.ours); });
        // Long enough for the call to block (the send buffers fill in far less on loopback).
        ASSERT_EQ(ended.wait_for(1500ms), std::future_status::timeout) << "the call did not block";
        const auto shut = std::chrono::steady_clock::now();
        shut_down(connection.ours);
        EXPECT_EQ(ended.wait_for(5s), std::future_status::ready) << "shut_down did not wake the blocked thread";
        ended.wait();
        EXPECT_LT(std::chrono::steady_clock::now() - shut, 5s);
    }
}

} // namespace
} // namespace ostrelle
