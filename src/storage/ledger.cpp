#include "storage/ledger.h"

#include "platform/owner_only_files.h"
#include "protocol/event_status.h"
#include "text/digest.h"
#include "text/utf8.h"

#include <sqlite3.h>

#include <chrono>
#include <system_error>

namespace ostrelle {
namespace {

constexpr std::chrono::milliseconds BUSY_TIMEOUT{5000};

DatabaseError closed_ledger() {
    return DatabaseError("The ledger is closed", SQLITE_MISUSE);
}

// SQLite gives the -wal and -shm files the mode of the database file, and would create that one as the umask
// allows. Creating it owner-only first keeps all three from other users. An existing file is left as it is, and
// any failure here is left to SQLite, which names it when it opens the file.
void create_owner_only(const std::filesystem::path& file) {
    std::error_code error;
    if (std::filesystem::exists(file, error) || error)
        return;
    try {
        create_owner_only_file(file, "");
    } catch (const OsError&) {
    }
}

// On Windows SQLite creates the -wal and -shm files with whatever access the folder passes on, not the database
// file's, so they are made owner-only beforehand as well. SQLite takes on the empty files it finds and removes
// them when the last connection closes, so each opening makes them afresh.
void create_owner_only_database(const std::filesystem::path& file) {
    create_owner_only(file);
#if defined(_WIN32)
    for (const char* suffix : {"-wal", "-shm"})
        create_owner_only(std::filesystem::path(file) += suffix);
#endif
}

} // namespace

Database open_event_database(const std::filesystem::path& file) {
    create_owner_only_database(file);
    Database database(file);
    database.set_busy_timeout(BUSY_TIMEOUT);

    std::optional<std::string> mode;
    {
        Statement journal = database.prepare("PRAGMA journal_mode=WAL");
        if (journal.step())
            mode = journal.column_text(0);
    }
    if (mode != "wal")
        throw DatabaseError("Cannot use write-ahead logging (journal mode " + mode.value_or("unknown") + ")",
                            SQLITE_ERROR);

    database.exec("PRAGMA synchronous=FULL");
    database.exec("CREATE TABLE IF NOT EXISTS event(id TEXT PRIMARY KEY, kind TEXT NOT NULL, status TEXT NOT NULL, "
                  "payload_hash TEXT, created INTEGER NOT NULL DEFAULT (unixepoch()))");

    // A table of the earlier layout lacks payload_hash; its rows keep NULL there.
    bool has_hash = false;
    {
        Statement columns = database.prepare("PRAGMA table_info(event)");
        while (columns.step())
            has_hash = has_hash || columns.column_text(1) == "payload_hash";
    }
    if (!has_hash)
        database.exec("ALTER TABLE event ADD COLUMN payload_hash TEXT");
    return database;
}

namespace {

// At start a user needs to know which file is at fault, not only what SQLite thinks of it.
Database open_named(const std::filesystem::path& file) {
    try {
        return open_event_database(file);
    } catch (const DatabaseError& error) {
        throw DatabaseError(std::string(error.what()) + ": " + file.string(), error.code());
    }
}

} // namespace

Ledger::Ledger(const std::filesystem::path& database) : connection(open_named(database)) {}

Ledger::Reservation Ledger::reserve(const std::string& identifier, const std::string& kind, const std::string& text) {
    // Texts arrive as WTF-8; a lone surrogate has no UTF-8 form and nothing may be written for it.
    if (!is_valid_utf8(text))
        throw ValueError("Event text cannot be encoded as UTF-8");
    const std::string digest = sha256_hex(text);

    bool fresh = false;
    std::optional<std::string> stored_kind, stored_status, stored_hash;
    {
        std::lock_guard held(lock);
        if (!connection.is_open())
            throw closed_ledger();
        Transaction transaction(connection);
        connection.exec("INSERT OR IGNORE INTO event(id,kind,status,payload_hash) VALUES(?,?,'received',?)",
                        {identifier, kind, digest});
        fresh = connection.changes() == 1;
        {
            Statement row = connection.prepare("SELECT kind,status,payload_hash FROM event WHERE id=?", {identifier});
            if (!row.step())
                throw DatabaseError("The reserved event row is missing", SQLITE_INTERNAL);
            stored_kind = row.column_text(0);
            stored_status = row.column_text(1);
            stored_hash = row.column_text(2);
        } // finalized before COMMIT, so no read is still pending on the connection
        transaction.commit();
    }
    if (stored_kind != kind || (stored_hash && *stored_hash != digest))
        throw ValueError("Event ID reused for another payload");
    return {stored_status.value_or(""), fresh};
}

void Ledger::finish(const std::string& identifier, const std::string& status) {
    if (!is_final_status(status))
        throw ValueError("Invalid event status");
    std::lock_guard held(lock);
    if (!connection.is_open())
        throw closed_ledger();
    Transaction transaction(connection);
    connection.exec("UPDATE event SET status=? WHERE id=? AND status='received'", {status, identifier});
    transaction.commit();
}

std::optional<std::string> Ledger::status(const std::string& identifier) {
    std::lock_guard held(lock);
    if (!connection.is_open())
        throw closed_ledger();
    Statement row = connection.prepare("SELECT status FROM event WHERE id=?", {identifier});
    if (!row.step())
        return std::nullopt;
    return row.column_text(0);
}

void Ledger::close() {
    std::lock_guard held(lock);
    connection.close();
}

} // namespace ostrelle
