#include "receiver/session_table.h"

#include <algorithm>
#include <system_error>

namespace ostrelle {

SessionTable::Watch::Watch(SessionTable& table, Entry& entry, const Socket& connection) : table_(table), entry_(entry) {
    std::lock_guard guard(table_.lock_);
    entry_.watched = &connection;
    if (table_.closing_ || entry_.cut != Cut::none)
        shut_down(connection);
}

SessionTable::Watch::~Watch() {
    // Before the connection closes: close() must never shut down a descriptor the system has handed out again.
    std::lock_guard guard(table_.lock_);
    entry_.watched = nullptr;
}

void SessionTable::Link::greeted() const {
    std::lock_guard guard(table_.lock_);
    entry_.greeted = true;
}

SessionTable::Cut SessionTable::Link::cut() const {
    std::lock_guard guard(table_.lock_);
    return entry_.cut;
}

void SessionTable::cut(Entry& entry, Cut why) {
    entry.cut = why;
    if (entry.watched)
        shut_down(*entry.watched);
}

int SessionTable::cut_overdue(std::chrono::milliseconds deadline) {
    std::lock_guard guard(lock_);
    const auto now = std::chrono::steady_clock::now();
    int count = 0;
    for (Entry& entry : entries_)
        if (!entry.finished && !entry.greeted && entry.cut == Cut::none && now - entry.accepted >= deadline) {
            cut(entry, Cut::overdue);
            ++count;
        }
    return count;
}

int SessionTable::open() {
    std::lock_guard guard(lock_);
    return static_cast<int>(std::ranges::count_if(entries_, [](const Entry& entry) { return !entry.finished; }));
}

void SessionTable::join_finished() {
    for (auto entry = entries_.begin(); entry != entries_.end();) {
        if (entry->finished) {
            entry->thread.join(); // it has left the table's lock for good: only its return remains
            entry = entries_.erase(entry);
        } else {
            ++entry;
        }
    }
}

SessionTable::Started SessionTable::start(Socket connection, Serve serve, std::chrono::milliseconds grace) {
    // A connection that ends within this after being cut makes room; it only has to notice its shut-down socket.
    constexpr auto ROOM_WAIT = std::chrono::seconds(2);
    std::unique_lock guard(lock_);
    join_finished();
    if (closing_)
        return Started::no;
    Started started = Started::yes;
    if (std::ssize(entries_) >= slots_) {
        const auto now = std::chrono::steady_clock::now();
        Entry* oldest = nullptr;
        for (Entry& entry : entries_)
            if (!entry.finished && !entry.greeted && entry.cut == Cut::none && now - entry.accepted >= grace &&
                (!oldest || entry.accepted < oldest->accepted))
                oldest = &entry;
        if (!oldest)
            return Started::no_slot;
        cut(*oldest, Cut::for_room);
        ended_.wait_for(guard, ROOM_WAIT, [&] {
            join_finished();
            return closing_ || std::ssize(entries_) < slots_;
        });
        if (closing_ || std::ssize(entries_) >= slots_)
            return Started::no;
        started = Started::after_cutting_one;
    }
    Entry& entry = entries_.emplace_back();
    try {
        entry.thread =
            std::thread([this, &entry, serve = std::move(serve), connection = std::move(connection)]() mutable {
                try {
                    serve(std::move(connection), Link(*this, entry));
                } catch (...) {
                    // A session ends without a word on any failure it does not handle itself.
                }
                std::lock_guard finishing(lock_);
                entry.finished = true;
                ended_.notify_all();
            });
    } catch (const std::system_error&) {
        entries_.pop_back(); // no thread for it: the connection was closed with the dropped function
        return Started::no;
    }
    return started;
}

void SessionTable::close() {
    std::list<Entry> ending;
    {
        std::lock_guard guard(lock_);
        closing_ = true;
        for (const Entry& entry : entries_)
            if (entry.watched)
                shut_down(*entry.watched);
        ending.splice(ending.end(), entries_);
    }
    // Joined without the lock: each thread takes it once more on its way out.
    for (Entry& entry : ending)
        entry.thread.join();
}

} // namespace ostrelle
