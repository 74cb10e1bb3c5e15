#pragma once

#include "platform/socket.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace ostrelle {

// The receiver's sessions, each on a thread of its own, at most `slots` at a time. The table owns the threads:
// finished ones are joined as new ones start, and close() shuts down every session's connection and joins them all.
// A connection that has not greeted holds its slot only for a while: it is cut when it is overdue, and when a
// newcomer finds every slot busy, the oldest of those (open for at least the grace time) makes room for it.
// Locks: `lock_` guards `entries_`, `closing_` and every entry's fields but `thread`; `ended_` signals under it.
class SessionTable {
public:
    // Why the table shut a session's connection down.
    enum class Cut { none, overdue, for_room };

private:
    struct Entry {
        std::thread thread;
        const Socket* watched = nullptr; // the connection close() shuts down, while the session may block on it
        bool finished = false;
        std::chrono::steady_clock::time_point accepted = std::chrono::steady_clock::now();
        bool greeted = false;
        Cut cut = Cut::none;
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
        // From now on the session keeps its slot for as long as it lives.
        void greeted() const;
        // Whether, and why, the table cut the connection.
        Cut cut() const;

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

    enum class Started { yes, after_cutting_one, no_slot, no };

    // Runs `serve` with the connection on a new thread when a slot is free, or once the oldest connection that has
    // not greeted (open for at least `grace`) has been cut to make room; that may wait a moment for it to end.
    // Otherwise (every slot greeted or too young, closing, or no thread to be had) the connection is closed at once.
    Started start(Socket connection, Serve serve, std::chrono::milliseconds grace);

    // Cuts every connection that has not greeted within `deadline` of its accept; returns how many.
    int cut_overdue(std::chrono::milliseconds deadline);

    // Sessions that have not yet ended; a session's last status text is put before it counts as ended.
    int open();

    // Shuts down every watched connection and joins every session thread; later starts are refused. Safe to call
    // more than once, not from a session thread.
    void close();

private:
    void join_finished();
    void cut(Entry& entry, Cut why);

    const int slots_;
    std::mutex lock_;
    std::condition_variable ended_;
    std::list<Entry> entries_;
    bool closing_ = false;
};

} // namespace ostrelle
