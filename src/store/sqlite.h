// A small RAII layer over the SQLite C API. Values only ever reach a
// statement through positional parameters (bind); SQL text is always a
// fixed literal of the caller, never assembled from input.
// Errors carry ErrorCode::Database and SQLite's own message
// ("UNIQUE constraint failed: servers.host, servers.username").
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "common/error.h"

namespace vx::sql {

class Statement {
public:
    Statement() = default;
    Statement(Statement&& o) noexcept : stmt_(std::exchange(o.stmt_, nullptr)) {}
    Statement& operator=(Statement&& o) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters are numbered from 1, as in SQLite.
    Status bind(int index, int64_t value);
    Status bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
    Status bind(int index, bool value) { return bind(index, static_cast<int64_t>(value ? 1 : 0)); }
    Status bind(int index, std::string_view value);
    Status bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
    Status bind(int index, const char* value) { return bind(index, std::string_view(value)); }

    // Binds every argument in order, starting at parameter 1.
    template <class... A>
    Status bindAll(const A&... args) {
        int i = 0;
        Status st;
        ((st = st ? bind(++i, args) : st), ...);
        return st;
    }

    // Advances one row: true while a row is available, false when done.
    Result<bool> step();

    int columnCount() const { return sqlite3_column_count(stmt_); }
    int64_t columnInt(int col) const;
    std::string columnText(int col) const;

private:
    friend class Database;
    explicit Statement(sqlite3_stmt* s) : stmt_(s) {}
    Error lastError() const;
    sqlite3_stmt* stmt_ = nullptr;
};

class Database {
public:
    Database() = default;
    Database(Database&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}
    Database& operator=(Database&& o) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database() { (void)close(); }

    // Opens (creating when missing) the database file at its plain path.
    static Result<Database> open(const std::string& path);

    bool isOpen() const { return db_ != nullptr; }

    // Runs fixed SQL without parameters (pragmas, schema).
    Status exec(const char* sql);

    Result<Statement> prepare(std::string_view sql);

    // Prepares `sql`, binds `args` and runs it to completion; returns the
    // number of rows changed.
    template <class... A>
    Result<int64_t> execute(std::string_view sql, const A&... args) {
        Statement st = VX_TRY(prepare(sql));
        VX_TRY_VOID(st.bindAll(args...));
        while (VX_TRY(st.step())) {
        }
        return static_cast<int64_t>(sqlite3_changes64(db_));
    }

    // As execute, but returns the new row id of an INSERT.
    template <class... A>
    Result<int64_t> insert(std::string_view sql, const A&... args) {
        VX_TRY(execute(sql, args...));
        return static_cast<int64_t>(sqlite3_last_insert_rowid(db_));
    }

    // Closes the connection (finalising nothing: statements are RAII and
    // must be gone by now). Safe to call more than once.
    Status close();

private:
    explicit Database(sqlite3* db) : db_(db) {}
    Error lastError() const;
    sqlite3* db_ = nullptr;
};

}  // namespace vx::sql
