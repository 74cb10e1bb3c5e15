#include "storage/sqlite.h"

#include <sqlite3.h>

namespace ostrelle {
namespace {

// With extended result codes the low byte is still the primary code; keep only that.
int primary_code(int code) {
    return code & 0xFF;
}

DatabaseError error_of(sqlite3* connection, int code) {
    return DatabaseError(connection ? sqlite3_errmsg(connection) : sqlite3_errstr(code), primary_code(code));
}

DatabaseError closed_error() {
    return DatabaseError("The database connection is closed", SQLITE_MISUSE);
}

} // namespace

DatabaseError::DatabaseError(const std::string& message, int code) : Error(message), result_code(code) {}

void Statement::Finalizer::operator()(sqlite3_stmt* statement) const noexcept {
    sqlite3_finalize(statement);
}

Statement::Statement(sqlite3* connection, std::string_view sql, std::initializer_list<std::string_view> parameters)
    : connection(connection) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int code = sqlite3_prepare_v2(connection, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
    handle.reset(raw);
    if (code != SQLITE_OK)
        throw error_of(connection, code);
    if (!handle || tail != sql.data() + sql.size())
        throw DatabaseError("Expected exactly one SQL statement", SQLITE_MISUSE);
    if (static_cast<int>(parameters.size()) != sqlite3_bind_parameter_count(raw))
        throw DatabaseError("Wrong number of SQL parameters", SQLITE_RANGE);
    int index = 1;
    for (std::string_view parameter : parameters) {
        code = sqlite3_bind_text64(raw, index++, parameter.data(), parameter.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        if (code != SQLITE_OK)
            throw error_of(connection, code);
    }
}

bool Statement::step() {
    const int code = sqlite3_step(handle.get());
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    throw error_of(connection, code);
}

std::optional<std::string> Statement::column_text(int column) const {
    if (column < 0 || column >= sqlite3_column_count(handle.get()))
        throw DatabaseError("No such result column", SQLITE_RANGE);
    if (sqlite3_column_type(handle.get(), column) == SQLITE_NULL)
        return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(handle.get(), column));
    if (!text)
        throw error_of(connection, sqlite3_errcode(connection)); // out of memory while converting
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(handle.get(), column)));
}

void Database::Closer::operator()(sqlite3* connection) const noexcept {
    // close_v2 stays safe even if a statement were still alive; it finishes closing when that one is finalized.
    sqlite3_close_v2(connection);
}

Database::Database(const std::filesystem::path& file) {
    const std::u8string name = file.u8string();
    sqlite3* raw = nullptr;
    const int code = sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &raw,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    handle.reset(raw); // SQLite may hand out a connection even when opening fails; it is closed on the way out
    if (code != SQLITE_OK)
        throw error_of(raw, code);
    // SQLite falls back to read-only when the file cannot be written; every later write would then fail.
    if (sqlite3_db_readonly(raw, "main") == 1)
        throw DatabaseError(sqlite3_errstr(SQLITE_READONLY), SQLITE_READONLY);
}

sqlite3* Database::open_handle() const {
    if (!handle)
        throw closed_error();
    return handle.get();
}

void Database::set_busy_timeout(std::chrono::milliseconds timeout) {
    sqlite3* connection = open_handle();
    const int code = sqlite3_busy_timeout(connection, static_cast<int>(timeout.count()));
    if (code != SQLITE_OK)
        throw error_of(connection, code);
}

Statement Database::prepare(std::string_view sql, std::initializer_list<std::string_view> parameters) {
    return Statement(open_handle(), sql, parameters);
}

void Database::exec(std::string_view sql, std::initializer_list<std::string_view> parameters) {
    Statement statement = prepare(sql, parameters);
    while (statement.step()) {
    }
}

int Database::changes() const {
    return sqlite3_changes(open_handle());
}

void Database::close() noexcept {
    handle.reset();
}

Transaction::Transaction(Database& database) : database(database) {
    database.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    if (committed || !database.is_open())
        return;
    sqlite3* connection = database.handle.get();
    // A failed COMMIT or statement may already have ended the transaction; roll back only one that is still open.
    if (!sqlite3_get_autocommit(connection))
        sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    database.exec("COMMIT");
    committed = true;
}

} // namespace ostrelle
