/*
 * Checks what opening a Store does to the database file: creating it, bringing older tables up to
 * date, restoring default packages, and failing on a path it cannot use. The upgrade tests follow
 * one path: build an old table over a plain SQLite connection, close it, open the file through
 * Store, then compare rows and fields. query() reads the file over a connection of its own, so it
 * shows what is stored and not what Store reports. The raw connection or earlier Store is closed
 * before the next open, so each open works like a program start.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "store/schema.h"
#include "store/sqlite.h"
#include "store/store.h"
#include "temp_dir.h"

namespace vx {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Every row of a query as text, for comparing database states.
Rows query(const std::string& path, const char* sql) {
    // A separate connection for each query; it also works while a Store has the same file open.
    auto db = sql::Database::open(path);
    EXPECT_TRUE(db);
    auto st = db->prepare(sql);
    EXPECT_TRUE(st) << st.error().message;
    Rows rows;
    // step() gives true for a row and false at the end. An error ends the loop as well, so a
    // failing query cannot run forever.
    while (true) {
        auto more = st->step();
        EXPECT_TRUE(more);
        if (!more || !*more) break;
        std::vector<std::string> row;
        // Numbers are read as text too, so a key flag of 1 compares as "1".
        for (int c = 0; c < st->columnCount(); ++c) row.push_back(st->columnText(c));
        rows.push_back(row);
    }
    return rows;
}

// The ids are part of the expectation: a new database numbers the defaults 1 to 5 in this order.
const std::vector<SoftwarePackage> kDefaults = {
    {1, "ClamAV", "clamav"}, {2, "HTop", "htop"}, {3, "Git", "git"}, {4, "Curl", "curl"}, {5, "Fail2Ban", "fail2ban"},
};

// Returns null when opening fails, after recording the error, so a caller that goes on to use the
// store should check it first.
std::unique_ptr<Store> openAt(const std::string& path) {
    auto s = Store::open(path, nullptr);
    EXPECT_TRUE(s) << s.error().message;
    return s ? std::move(*s) : nullptr;
}

// The servers table as the releases with key logins made it, before key
// files, tags and jump hosts.
constexpr const char* kServersTableOfKeyLogins =
    "CREATE TABLE servers (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "friendly_name TEXT NOT NULL DEFAULT '', public_key TEXT NOT NULL DEFAULT '', "
    "private_key TEXT NOT NULL DEFAULT '', host TEXT NOT NULL, username TEXT NOT NULL, "
    "password TEXT NOT NULL, key_enabled INTEGER NOT NULL DEFAULT 0, "
    "created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, UNIQUE(host, username))";

TEST(Schema, FirstStartCreatesFolderFileTablesAndDefaults) {
    test::TempDir tmp;
    std::string config = tmp.file("config");
    // The variable is needed only while open() works out its default path. It is unset before the
    // first assertion on the result, so a failure cannot leave it behind for later tests.
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", config.c_str(), 1), 0);
    auto store = Store::open();
    unsetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(store) << store.error().message;
    std::string db = config + "/tarnvelle/servers.db";
    EXPECT_EQ((*store)->path(), db);
    EXPECT_TRUE(std::filesystem::exists(db));
    // Masked to the permission bits and compared exactly: the folder is open to its owner and to
    // nobody else.
    EXPECT_EQ(std::filesystem::status(config + "/tarnvelle").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    // Names starting with sqlite_ are SQLite's own, such as the sqlite_sequence table that
    // AUTOINCREMENT brings with it, and are left out.
    Rows tables = query(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
    std::vector<std::string> names;
    for (auto& r : tables) names.push_back(r[0]);
    EXPECT_EQ(names, (std::vector<std::string>{"file_bookmarks", "servers", "shell_bookmarks", "software_packages",
                                                "task_scripts"}));
    // WAL mode is recorded in the database file, so this second connection sees what Store has
    // set.
    EXPECT_EQ(query(db, "PRAGMA journal_mode")[0][0], "wal");
    auto pkgs = (*store)->listSoftwarePackages();
    ASSERT_TRUE(pkgs);
    EXPECT_EQ(*pkgs, kDefaults);
}

TEST(Schema, SecondStartChangesNothing) {
    test::TempDir tmp;
    std::string db = tmp.file("servers.db");
    // The sql column holds the text of each CREATE statement, so an added or changed column would
    // show up as well as a new table.
    const char* dump = "SELECT type, name, sql FROM sqlite_master ORDER BY name";
    // reset() closes the store at once, so the snapshot shows the file after a complete first run.
    openAt(db).reset();
    Rows schema1 = query(db, dump);
    Rows pkgs1 = query(db, "SELECT id, name, package_name, created_at FROM software_packages ORDER BY id");
    openAt(db).reset();
    EXPECT_EQ(query(db, dump), schema1);
    EXPECT_EQ(query(db, "SELECT id, name, package_name, created_at FROM software_packages ORDER BY id"), pkgs1);
}

TEST(Schema, OldServersTableGainsColumnsAndKeepsRows) {
    test::TempDir tmp;
    std::string path = tmp.file("servers.db");
    {
        // The block closes this connection before Store opens the file.
        auto db = sql::Database::open(path);
        ASSERT_TRUE(db);
        // The first release's table: no name, no keys, no key flag.
        ASSERT_TRUE(db->exec("CREATE TABLE servers (id INTEGER PRIMARY KEY AUTOINCREMENT, host TEXT NOT NULL, "
                             "username TEXT NOT NULL, password TEXT NOT NULL, "
                             "created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, UNIQUE(host, username))"));
        ASSERT_TRUE(db->execute("INSERT INTO servers (host, username, password) VALUES (?, ?, ?)", "10.0.0.7", "ops",
                                " old pw "));
    }
    auto store = openAt(path);
    ASSERT_TRUE(store);
    auto servers = store->listServers();
    ASSERT_TRUE(servers) << servers.error().message;
    ASSERT_EQ(servers->size(), 1u);
    const Server& s = servers->front();
    EXPECT_EQ(s.host, "10.0.0.7");
    EXPECT_EQ(s.username, "ops");
    EXPECT_EQ(s.password, " old pw ");  // legacy plain value reads as it is
    // Columns the old table lacked read as empty text or as false, and an empty secretError shows
    // that the plain password was no problem.
    EXPECT_EQ(s.friendlyName, "");
    EXPECT_EQ(s.publicKey, "");
    EXPECT_EQ(s.privateKey, "");
    EXPECT_FALSE(s.keyEnabled);
    EXPECT_EQ(s.keyFile, "");
    EXPECT_EQ(s.jumpHost, "");
    EXPECT_EQ(s.secretError, "");
    // A new server gets all columns.
    EXPECT_TRUE(store->addServer("n", "", "", "h2", "u", ""));
}

TEST(Schema, PartlyMigratedTableIsCompleted) {
    test::TempDir tmp;
    std::string path = tmp.file("servers.db");
    {
        auto db = sql::Database::open(path);
        // This table already has a name and a key flag but no key columns. Adding columns as one
        // fixed set would fail on the two that exist, so each has to be looked for by itself.
        ASSERT_TRUE(db->exec("CREATE TABLE servers (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                             "friendly_name TEXT NOT NULL DEFAULT '', host TEXT NOT NULL, username TEXT NOT NULL, "
                             "password TEXT NOT NULL, key_enabled INTEGER NOT NULL DEFAULT 0, "
                             "created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, UNIQUE(host, username))"));
        ASSERT_TRUE(db->execute("INSERT INTO servers (friendly_name, host, username, password, key_enabled) "
                                "VALUES (?, ?, ?, ?, ?)", "web", "h", "u", "", 1));
    }
    auto store = openAt(path);
    auto servers = store->listServers();
    ASSERT_TRUE(servers) << servers.error().message;
    ASSERT_EQ(servers->size(), 1u);
    // The name and flag that were there before keep their values and are not reset to the column
    // defaults.
    EXPECT_EQ((*servers)[0].friendlyName, "web");
    EXPECT_TRUE((*servers)[0].keyEnabled);
}

// The table as the releases before per-server key files made it: every
// row and value stays, key_file arrives blank and then holds what is saved.
TEST(Schema, TableWithoutKeyFileGainsItAndKeepsRows) {
    test::TempDir tmp;
    std::string path = tmp.file("servers.db");
    // The old columns are named one by one; with SELECT * the added columns would make the two
    // dumps differ.
    const char* dump = "SELECT id, friendly_name, public_key, private_key, host, username, password, key_enabled, "
                       "created_at FROM servers ORDER BY id";
    Rows before;
    {
        auto db = sql::Database::open(path);
        ASSERT_TRUE(db->exec(kServersTableOfKeyLogins));
        // One row with most fields filled and one with only the required ones, so both given
        // values and column defaults are compared afterwards.
        ASSERT_TRUE(db->execute("INSERT INTO servers (friendly_name, public_key, host, username, password, key_enabled) "
                                "VALUES (?, ?, ?, ?, ?, ?)", "web", "ssh-ed25519 AAAA", "10.0.0.7:2222", "ops", "pw", 1));
        ASSERT_TRUE(db->execute("INSERT INTO servers (host, username, password) VALUES (?, ?, ?)", "db", "root", ""));
    }
    // Taken before Store has touched the file, as the state the upgrade must preserve.
    before = query(path, dump);
    auto store = openAt(path);
    ASSERT_TRUE(store);
    EXPECT_EQ(query(path, dump), before);
    // Two rows of one blank column: existing records get an empty key file, not NULL or a missing
    // row.
    EXPECT_EQ(query(path, "SELECT key_file FROM servers ORDER BY id"), (Rows{{""}, {""}}));
    auto servers = store->listServers();
    ASSERT_TRUE(servers) << servers.error().message;
    ASSERT_EQ(servers->size(), 2u);
    // Listed by host: "10.0.0.7:2222" before "db".
    EXPECT_EQ((*servers)[0].friendlyName, "web");
    EXPECT_TRUE((*servers)[0].keyEnabled);
    EXPECT_EQ((*servers)[0].keyFile, "");
    EXPECT_EQ((*servers)[1].host, "db");

    const Server& web = (*servers)[0];
    // An edit replaces the whole record, so the other fields are passed back as they were read and
    // only the key file changes.
    ASSERT_TRUE(store->updateServer(web.id, web.friendlyName, web.publicKey, web.privateKey, web.host, web.username,
                                    web.password, " ~/.ssh/id_web "));
    // Closes the first store before the file is opened again.
    store.reset();
    store = openAt(path);  // a second start leaves the new column alone
    EXPECT_EQ(store->listServers()->at(0).keyFile, "~/.ssh/id_web");
    EXPECT_EQ(store->listServers()->at(1).keyFile, "");
}

TEST(Schema, DatabaseWithoutTagsOpensUnchangedAndTakesTags) {
    test::TempDir tmp;
    std::string path = tmp.file("servers.db");
    {
        // The table as every release before tags made it.
        auto db = sql::Database::open(path);
        ASSERT_TRUE(db->exec(kServersTableOfKeyLogins));
        ASSERT_TRUE(db->execute("INSERT INTO servers (friendly_name, host, username, password, key_enabled) "
                                "VALUES (?, ?, ?, ?, ?)", "web", "h", "u", "", 1));
    }
    // The old columns only, read before the upgrade, to be compared with the same query after it.
    Rows before = query(path, "SELECT id, friendly_name, host, username, password, key_enabled, created_at FROM servers");
    auto store = openAt(path);
    auto servers = store->listServers();
    ASSERT_TRUE(servers) << servers.error().message;
    ASSERT_EQ(servers->size(), 1u);
    EXPECT_TRUE((*servers)[0].tags.empty());
    EXPECT_TRUE((*servers)[0].keyEnabled);
    EXPECT_EQ(query(path, "SELECT id, friendly_name, host, username, password, key_enabled, created_at FROM servers"),
              before);

    // Tags are stored normalised; an edit of the record keeps them.
    const int64_t id = (*servers)[0].id;
    // Trimming and lower case turn "Web", "db" and " web " into web, db and web; dropping the
    // repeat and sorting leaves db and web.
    auto stored = store->updateServerTags(id, {"Web", "db", " web "});
    ASSERT_TRUE(stored) << stored.error().message;
    EXPECT_EQ(*stored, (std::vector<std::string>{"db", "web"}));
    // The tags share one text column, joined by commas.
    EXPECT_EQ(query(path, "SELECT tags FROM servers")[0][0], "db,web");
    // This edit passes no tags, so they stay, whereas the key file is cleared when it is left out.
    ASSERT_TRUE(store->updateServer(id, "web2", "", "", "h", "u", ""));
    EXPECT_EQ(store->listServers()->at(0).tags, (std::vector<std::string>{"db", "web"}));
    // A space inside a tag is refused, and the list read afterwards shows that the earlier tags
    // are untouched.
    auto bad = store->updateServerTags(id, {"no spaces"});
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().is(ErrorCode::Validation));
    EXPECT_EQ(store->listServers()->at(0).tags, (std::vector<std::string>{"db", "web"}));
    // The tag itself is valid here, so the error comes from the unknown id alone.
    EXPECT_TRUE(store->updateServerTags(9999, {"x"}).error().is(ErrorCode::NotFound));
    // An empty list is a valid value and removes the tags.
    ASSERT_TRUE(store->updateServerTags(id, {}));
    EXPECT_TRUE(store->listServers()->at(0).tags.empty());
}

// A database of the release before jump hosts: every row reads as before
// with no jump host, and a jump host set afterwards survives a restart.
TEST(Schema, DatabaseWithoutJumpHostColumnOpensUnchanged) {
    test::TempDir tmp;
    std::string path = tmp.file("servers.db");
    {
        auto db = sql::Database::open(path);
        ASSERT_TRUE(db->exec(kServersTableOfKeyLogins));
        ASSERT_TRUE(db->execute("INSERT INTO servers (friendly_name, public_key, host, username, password, key_enabled) "
                                "VALUES (?, ?, ?, ?, ?, ?)", "bastion", "ssh-ed25519 AAAA", "b:2201", "ops", "pw", 1));
        ASSERT_TRUE(db->execute("INSERT INTO servers (host, username, password) VALUES (?, ?, ?)", "10.0.0.9",
                                "root", ""));
    }
    const Rows before = query(path, "SELECT id, friendly_name, public_key, host, username, key_enabled, created_at "
                                    "FROM servers ORDER BY id");
    // Filled in the block below and used after its store is closed, to tell the edited row from
    // the other.
    int64_t innerId = 0;
    {
        auto store = openAt(path);
        ASSERT_TRUE(store);
        auto servers = store->listServers();
        ASSERT_TRUE(servers) << servers.error().message;
        ASSERT_EQ(servers->size(), 2u);
        for (const auto& s : *servers) EXPECT_EQ(s.jumpHost, "") << s.userLabel();
        // Picked by host, so the test does not depend on the order in which the list returns the
        // two rows.
        innerId = servers->at(0).host == "10.0.0.9" ? servers->at(0).id : servers->at(1).id;
        // The empty argument before "bastion" is the key file; the jump host is the last
        // parameter.
        auto edited = store->updateServer(innerId, "inner", "", "", "10.0.0.9", "root", "", "", "bastion");
        ASSERT_TRUE(edited) << edited.error().message;
    }
    // The edited row is left out because its name was changed on purpose; the other must be
    // exactly as before.
    const std::string others = "SELECT id, friendly_name, public_key, host, username, key_enabled, created_at "
                               "FROM servers WHERE id != " + std::to_string(innerId) + " ORDER BY id";
    // The rows in before are in id order, so index 0 is id 1. The inner server was inserted second
    // and has id 2, which selects before[0], the bastion row.
    EXPECT_EQ(query(path, others.c_str()),
              Rows{before[innerId == 1 ? 1 : 0]});
    // The second open stands for a restart: the edited row still has its jump host and the other
    // is still blank.
    auto store = openAt(path);
    auto servers = store->listServers();
    ASSERT_TRUE(servers);
    for (const auto& s : *servers) EXPECT_EQ(s.jumpHost, s.id == innerId ? "bastion" : "") << s.userLabel();
}

TEST(Schema, DeletedDefaultComesBackButUserPackageDoesNot) {
    test::TempDir tmp;
    std::string path = tmp.file("servers.db");
    {
        auto store = openAt(path);
        auto pkgs = store->listSoftwarePackages();
        ASSERT_TRUE(pkgs);
        // Looked up by package name, so the deletion does not rely on the id in kDefaults.
        int64_t gitId = 0;
        for (auto& p : *pkgs)
            if (p.packageName == "git") gitId = p.id;
        ASSERT_TRUE(store->deleteSoftwarePackage(gitId));
        // A package outside the defaults, added and deleted again: opening the store must not
        // bring this one back.
        auto mine = store->addSoftwarePackage("Vim", "vim");
        ASSERT_TRUE(mine);
        ASSERT_TRUE(store->deleteSoftwarePackage(mine->id));
        // A renamed default keeps the user's display name.
        ASSERT_TRUE(store->updateSoftwarePackage(1, "Clam antivirus", "clamav"));
    }
    auto store = openAt(path);
    auto pkgs = store->listSoftwarePackages();
    ASSERT_TRUE(pkgs);
    std::vector<std::string> names;
    for (auto& p : *pkgs) names.push_back(p.name + "/" + p.packageName);
    // Git is inserted anew and so comes last, not in its old third place. ClamAV is recognised by
    // its package name, so the renamed entry stays and no second one is added.
    EXPECT_EQ(names, (std::vector<std::string>{"Clam antivirus/clamav", "HTop/htop", "Curl/curl", "Fail2Ban/fail2ban",
                                                "Git/git"}));
}

TEST(Schema, NotADatabaseFailsAndReturnsNoStore) {
    test::TempDir tmp;
    std::string path = tmp.file("servers.db");
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // Store opens it. It lacks the header that marks an SQLite file.
    std::ofstream(path) << std::string(4096, 'x');
    auto store = Store::open(path, nullptr);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().code, ErrorCode::Database);
    EXPECT_NE(store.error().message.find("not a database"), std::string::npos) << store.error().message;
}

TEST(Schema, UnwritableFolderFailsToOpen) {
    // The folder that should hold the file does not exist. Only the error code is compared, not
    // the wording.
    auto store = Store::open("/nonexistent-vexarin-dir/servers.db", nullptr);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().code, ErrorCode::Database);
}

}  // namespace
}  // namespace vx
