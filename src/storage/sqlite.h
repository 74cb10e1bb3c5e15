#pragma once

#include "errors.h"

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace ostrelle {

// A failure of the database engine, with SQLite's own message and its primary result code (SQLITE_BUSY, ...).
// Callers tell it apart from bad input: it is never a ValueError or an OsError.
class DatabaseError : public Error {
public:
    DatabaseError(const std::string& message, int code);
    int code() const noexcept { return result_code; }
    const char* kind() const noexcept override { return "DatabaseError"; }

private:
    int result_code;
};

// One prepared statement with its parameters bound. Lives no longer than the Database that prepared it.
class Statement {
public:
    // Runs one step: true when a row is ready to be read, false when the statement is done.
    bool step();
    // The text of a column of the current row (0-based), or nullopt for NULL.
    std::optional<std::string> column_text(int column) const;

private:
    friend class Database;
    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const noexcept;
    };
    Statement(sqlite3* connection, std::string_view sql, std::initializer_list<std::string_view> parameters);

    sqlite3* connection;
    std::unique_ptr<sqlite3_stmt, Finalizer> handle;
};

// One connection, usable from any thread (SQLite's serialized mode). Closed by the destructor or by close().
class Database {
public:
    // Opens or creates the file read-write. A failure closes the connection again and leaves the file as it was.
    explicit Database(const std::filesystem::path& file);

    void set_busy_timeout(std::chrono::milliseconds timeout);
    // Prepares one SQL statement; each `?` takes the next parameter, as text.
    Statement prepare(std::string_view sql, std::initializer_list<std::string_view> parameters = {});
    // Runs one statement to its end, ignoring any rows.
    void exec(std::string_view sql, std::initializer_list<std::string_view> parameters = {});
    // Rows changed by the latest INSERT, UPDATE or DELETE on this connection.
    int changes() const;

    bool is_open() const noexcept { return handle != nullptr; }
    // Idempotent. Any later use throws DatabaseError with code SQLITE_MISUSE.
    void close() noexcept;

private:
    friend class Transaction;
    struct Closer {
        void operator()(sqlite3* connection) const noexcept;
    };
    sqlite3* open_handle() const;

    std::unique_ptr<sqlite3, Closer> handle;
};

// BEGIN IMMEDIATE at construction, so that the busy time-out covers taking the write lock. Rolled back by the
// destructor unless commit() succeeded: any exception between the two leaves nothing written.
class Transaction {
public:
    explicit Transaction(Database& database);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    Database& database;
    bool committed = false;
};

} // namespace ostrelle
