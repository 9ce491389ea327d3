/*
 * Wraps SQLite's connection and statement handles so that each has one owner, and turns its result
 * codes into Status and Result. A caller opens a Database, prepares a Statement, binds values,
 * then steps and reads columns while step() returns true. Moving empties the source, so a handle
 * is not released twice. Errors take their text from the connection, which holds only the latest
 * one, so it is copied out before another SQLite call can replace it.
 */
#include "store/sqlite.h"

namespace vx::sql {

Statement& Statement::operator=(Statement&& o) noexcept {
    if (this != &o) {
        if (stmt_) sqlite3_finalize(stmt_);
        stmt_ = std::exchange(o.stmt_, nullptr);
    }
    return *this;
}

Statement::~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

Error Statement::lastError() const {
    sqlite3* db = stmt_ ? sqlite3_db_handle(stmt_) : nullptr;
    return Error(ErrorCode::Database, db ? sqlite3_errmsg(db) : "statement is not prepared");
}

// SQLite numbers parameters from 1, while the columns read below count from 0.
Status Statement::bind(int index, int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) return std::unexpected(lastError());
    return {};
}

Status Statement::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT: SQLite copies the text, so the caller's buffer may go.
    if (sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
        return std::unexpected(lastError());
    return {};
}

Result<bool> Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    // False means the statement has finished, which is also the normal result for one that returns
    // no rows, such as an INSERT.
    if (rc == SQLITE_DONE) return false;
    return std::unexpected(lastError());
}

int64_t Statement::columnInt(int col) const {
    return sqlite3_column_int64(stmt_, col);
}

std::string Statement::columnText(int col) const {
    // The text is fetched before its length: sqlite3_column_text may convert the value to UTF-8,
    // and the byte count must be that of the converted text. NULL comes back as an empty string,
    // so callers cannot tell the two apart.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    int n = sqlite3_column_bytes(stmt_, col);
    return p ? std::string(p, static_cast<size_t>(n)) : std::string();
}

Database& Database::operator=(Database&& o) noexcept {
    if (this != &o) {
        (void)close();
        db_ = std::exchange(o.db_, nullptr);
    }
    return *this;
}

Result<Database> Database::open(const std::string& path) {
    sqlite3* db = nullptr;
    // NOMUTEX: a connection is used by one thread at a time (the writer, or
    // the reader that borrowed it), so SQLite's own per-call lock is waste.
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message and must be closed.
        // It is null only when SQLite could not allocate it, hence the fallback on the code.
        std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        return fail(ErrorCode::Database, "open " + path + ": " + msg);
    }
    sqlite3_extended_result_codes(db, 0);
    return Database(db);
}

Error Database::lastError() const {
    return Error(ErrorCode::Database, db_ ? sqlite3_errmsg(db_) : "database is closed");
}

Status Database::exec(const char* sql) {
    if (!db_) return std::unexpected(lastError());
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errmsg(db_);
        // The message was allocated by SQLite and must go back through sqlite3_free, which accepts
        // null.
        sqlite3_free(err);
        return fail(ErrorCode::Database, msg);
    }
    return {};
}

Result<Statement> Database::prepare(std::string_view sql) {
    if (!db_) return std::unexpected(lastError());
    sqlite3_stmt* st = nullptr;
    // The length is passed because a string_view need not end in a zero byte. With no tail pointer
    // requested, only the first statement in the text is compiled and the rest is ignored.
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK)
        return std::unexpected(lastError());
    return Statement(st);
}

Status Database::close() {
    if (!db_) return {};
    // db_ is cleared before closing, so whatever the outcome this object no longer uses the handle
    // and a second close() returns success.
    sqlite3* db = std::exchange(db_, nullptr);
    // sqlite3_close refuses while prepared statements remain and leaves the connection open, so
    // its message can still be read. The caller gets that error even though sqlite3_close_v2 then
    // takes over the handle.
    if (sqlite3_close(db) != SQLITE_OK) {
        std::string msg = sqlite3_errmsg(db);
        sqlite3_close_v2(db);  // let SQLite finish once the stragglers are gone
        return fail(ErrorCode::Database, msg);
    }
    return {};
}

}  // namespace vx::sql
