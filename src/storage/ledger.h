#pragma once

#include "storage/sqlite.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ostrelle {

// Opens or creates the event database: busy time-out of 5 s, write-ahead log, full synchronous commits, the event
// table (with payload_hash added to a table of the earlier layout). Throws DatabaseError; never alters a file that
// is not a database.
Database open_event_database(const std::filesystem::path& file);

// The durable at-most-once record of event IDs: an ID is written before any key of its event is posted and is never
// typed again, whatever its recorded status. One connection, serialized by the ledger's own lock; any thread may
// call it. Database failures are passed on as DatabaseError; after close() every call but close() throws
// DatabaseError with code SQLITE_MISUSE.
class Ledger {
public:
    struct Reservation {
        std::string status;
        bool fresh;
    };

    explicit Ledger(const std::filesystem::path& database);
    Ledger(const Ledger&) = delete;
    Ledger& operator=(const Ledger&) = delete;

    // Records the ID as "received" unless it is present; returns the stored status and whether this call inserted
    // it. ValueError for a text that is not UTF-8 and for a known ID with another kind or text.
    Reservation reserve(const std::string& identifier, const std::string& kind, const std::string& text);
    // Moves a "received" row to a final status; an absent or already final ID is left as it is.
    void finish(const std::string& identifier, const std::string& status);
    std::optional<std::string> status(const std::string& identifier);
    // Idempotent.
    void close();

private:
    std::mutex lock;
    Database connection;
};

} // namespace ostrelle
