#pragma once

#include "platform/socket.h"

#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace ostrelle {

// The receiver's sessions, each on a thread of its own, at most `slots` at a time. The table owns the threads:
// finished ones are joined as new ones start, and close() shuts down every session's connection and joins them all.
// Locks: `lock_` guards `entries_`, `closing_` and every entry's `watched` and `finished`.
class SessionTable {
    struct Entry {
        std::thread thread;
        const Socket* watched = nullptr; // the connection close() shuts down, while the session may block on it
        bool finished = false;
    };

public:
    // While a session holds it, close() shuts its connection down, so that a blocked receive or send fails at once.
    // Made after closing has begun, it shuts the connection down itself.
    class Watch {
    public:
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

    private:
        friend class SessionTable;
        Watch(SessionTable& table, Entry& entry, const Socket& connection);
        SessionTable& table_;
        Entry& entry_;
    };

    // A session's side of its entry, given to the thread that runs it.
    class Link {
    public:
        // `connection` must outlive the watch.
        [[nodiscard]] Watch watch(const Socket& connection) const { return Watch(table_, entry_, connection); }

    private:
        friend class SessionTable;
        Link(SessionTable& table, Entry& entry) : table_(table), entry_(entry) {}
        SessionTable& table_;
        Entry& entry_;
    };

    // Runs one session; every exception it lets out is dropped.
    using Serve = std::function<void(Socket connection, Link link)>;

    explicit SessionTable(int slots) : slots_(slots) {}
    ~SessionTable() { close(); }
    SessionTable(const SessionTable&) = delete;
    SessionTable& operator=(const SessionTable&) = delete;

    // Runs `serve` with the connection on a new thread when a slot is free. Otherwise (all slots busy, closing, or
    // no thread to be had) the connection is closed at once and the answer is false.
    bool start(Socket connection, Serve serve);

    // Shuts down every watched connection and joins every session thread; later starts are refused. Safe to call
    // more than once, not from a session thread.
    void close();

private:
    void join_finished();

    const int slots_;
    std::mutex lock_;
    std::list<Entry> entries_;
    bool closing_ = false;
};

} // namespace ostrelle
