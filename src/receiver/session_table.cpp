#include "receiver/session_table.h"

#include <algorithm>
#include <system_error>

namespace ostrelle {

SessionTable::Watch::Watch(SessionTable& table, Entry& entry, const Socket& connection) : table_(table), entry_(entry) {
    std::lock_guard guard(table_.lock_);
    entry_.watched = &connection;
    if (table_.closing_)
        shut_down(connection);
}

SessionTable::Watch::~Watch() {
    // Before the connection closes: close() must never shut down a descriptor the system has handed out again.
    std::lock_guard guard(table_.lock_);
    entry_.watched = nullptr;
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

bool SessionTable::start(Socket connection, Serve serve) {
    std::lock_guard guard(lock_);
    join_finished();
    if (closing_ || std::ssize(entries_) >= slots_)
        return false;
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
            });
    } catch (const std::system_error&) {
        entries_.pop_back(); // no thread for it: the connection was closed with the dropped function
        return false;
    }
    return true;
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
