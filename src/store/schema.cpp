/*
 * Brings a database of any earlier state to the current table layout by running the same
 * statements each time. Nothing records a schema version: CREATE TABLE skips tables that exist,
 * and an ALTER TABLE that has already been applied is recognised by its error text. The order
 * matters, since the migrations alter the servers table and the seeding fills software_packages,
 * so both need the tables first. The work is not wrapped in a transaction, so a failure leaves the
 * earlier steps in place and the next run passes over them.
 */
#include "store/schema.h"

#include "common/text.h"

namespace vx {
namespace {

// IF NOT EXISTS leaves an existing table exactly as it is, so a column added here alone never
// reaches older databases; it needs an entry in kMigrations too.
constexpr const char* kCreateTables[] = {
    R"(CREATE TABLE IF NOT EXISTS servers (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        friendly_name TEXT NOT NULL DEFAULT '',
        public_key TEXT NOT NULL DEFAULT '',
        private_key TEXT NOT NULL DEFAULT '',
        host TEXT NOT NULL,
        username TEXT NOT NULL,
        password TEXT NOT NULL,
        key_enabled INTEGER NOT NULL DEFAULT 0,
        created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
        UNIQUE(host, username)
    ))",
    R"(CREATE TABLE IF NOT EXISTS shell_bookmarks (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        server_id INTEGER NOT NULL,
        name TEXT NOT NULL,
        path TEXT NOT NULL,
        created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
    ))",
    R"(CREATE TABLE IF NOT EXISTS file_bookmarks (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        server_id INTEGER NOT NULL,
        name TEXT NOT NULL,
        path TEXT NOT NULL,
        created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
    ))",
    R"(CREATE TABLE IF NOT EXISTS task_scripts (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        name TEXT NOT NULL,
        script TEXT NOT NULL,
        created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
    ))",
    R"(CREATE TABLE IF NOT EXISTS software_packages (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        name TEXT NOT NULL,
        package_name TEXT NOT NULL UNIQUE,
        created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
    ))",
};

// Columns added after the first release. key_enabled is among them
// because a servers table without it could not be listed at all.
constexpr const char* kMigrations[] = {
    "ALTER TABLE servers ADD COLUMN friendly_name TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE servers ADD COLUMN public_key TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE servers ADD COLUMN private_key TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE servers ADD COLUMN key_enabled INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE servers ADD COLUMN key_file TEXT NOT NULL DEFAULT ''",
    // Sorted tags joined by "," (server_tags.h); '' for none.
    "ALTER TABLE servers ADD COLUMN tags TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE servers ADD COLUMN jump_host TEXT NOT NULL DEFAULT ''",
};

struct DefaultPackage {
    const char* name;
    const char* packageName;
};
constexpr DefaultPackage kDefaultPackages[] = {
    {"ClamAV", "clamav"}, {"HTop", "htop"}, {"Git", "git"}, {"Curl", "curl"}, {"Fail2Ban", "fail2ban"},
};

}  // namespace

Status initSchema(sql::Database& db) {
    VX_TRY_VOID(db.exec("PRAGMA journal_mode = WAL;"));
    VX_TRY_VOID(db.exec("PRAGMA busy_timeout = 5000;"));
    for (const char* create : kCreateTables) VX_TRY_VOID(db.exec(create));
    // On a new database the first four migrations fail as duplicates, because CREATE TABLE already
    // has those columns, while key_file, tags and jump_host are really added here.
    for (const char* migration : kMigrations) {
        auto st = db.exec(migration);
        if (!st && toLower(st.error().message).find("duplicate column") == std::string::npos) return st;
    }
    return seedDefaultSoftwarePackages(db);
}

Status seedDefaultSoftwarePackages(sql::Database& db) {
    // OR IGNORE depends on the UNIQUE constraint on package_name; without it each run would add
    // five more rows.
    for (const auto& p : kDefaultPackages)
        VX_TRY(db.execute("INSERT OR IGNORE INTO software_packages (name, package_name) VALUES (?, ?)", p.name,
                          p.packageName));
    return {};
}

}  // namespace vx
