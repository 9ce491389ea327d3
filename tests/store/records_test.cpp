/*
 * Checks the records that Store keeps: servers, bookmarks, task scripts and software packages. The
 * tests write through Store's own methods and mostly read back through its list calls, so they see
 * both the returned record and the stored one. Each test starts with a new database in a temporary
 * folder, which already holds the default packages. Expected error texts are compared word for
 * word, so changing a message in the store means changing it here.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "store/store.h"
#include "temp_dir.h"

namespace vx {
namespace {

// The store is declared after the folder and so is destroyed first, while its database file still
// exists.
class Records : public ::testing::Test {
protected:
    void SetUp() override {
        auto s = Store::open(tmp.file("servers.db"), nullptr);
        ASSERT_TRUE(s) << s.error().message;
        store = std::move(*s);
    }

    // On failure this records the error and returns a blank Server, so the calling test goes on.
    // EXPECT is used because ASSERT cannot stand in a function that returns a value.
    Server add(const char* host, const char* user, const char* password = "pw") {
        auto s = store->addServer("", "", "", host, user, password);
        EXPECT_TRUE(s) << s.error().message;
        return s.value_or(Server{});
    }

    test::TempDir tmp;
    std::unique_ptr<Store> store;
};

TEST_F(Records, AddServerTrimsAndListsInPlainText) {
    // Every field has outer white space. The private key loses its outer line ends but keeps the
    // inner ones, which belong to its format.
    auto s = store->addServer(" Web ", " ssh-ed25519 AAAA ", "\n-----BEGIN KEY-----\nabc\n-----END KEY-----\n",
                              " 10.0.0.5 ", " root ", " secret ");
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_GT(s->id, 0);
    EXPECT_FALSE(s->keyEnabled);
    auto list = store->listServers();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    const Server& got = (*list)[0];
    EXPECT_EQ(got.id, s->id);
    EXPECT_EQ(got.friendlyName, "Web");
    EXPECT_EQ(got.publicKey, "ssh-ed25519 AAAA");
    EXPECT_EQ(got.privateKey, "-----BEGIN KEY-----\nabc\n-----END KEY-----");
    EXPECT_EQ(got.host, "10.0.0.5");
    EXPECT_EQ(got.username, "root");
    // The password is the one field left untrimmed, since a space can be part of it.
    EXPECT_EQ(got.password, " secret ");
    // No port was given, so the address is completed with 22, while the label leaves it out.
    EXPECT_EQ(got.networkAddress(), "10.0.0.5:22");
    EXPECT_EQ(got.userLabel(), "root@10.0.0.5");
}

TEST_F(Records, KeyFileIsTrimmedStoredAndReplacedByAnEdit) {
    auto s = store->addServer("", "", "", "h", "u", "", " /home/u/.ssh/id_work ");
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(s->keyFile, "/home/u/.ssh/id_work");
    EXPECT_EQ(store->listServers()->at(0).keyFile, "/home/u/.ssh/id_work");
    ASSERT_TRUE(store->updateServer(s->id, "", "", "", "h", "u", "", "~/.ssh/other"));
    EXPECT_EQ(store->listServers()->at(0).keyFile, "~/.ssh/other");
    // This call leaves the key file out, which clears it: an edit replaces the field even when the
    // caller does not name it.
    ASSERT_TRUE(store->updateServer(s->id, "", "", "", "h", "u", ""));
    EXPECT_EQ(store->listServers()->at(0).keyFile, "");
}

TEST_F(Records, ServersOrderedByHostThenUserAndUniquePerPair) {
    add("b.example", "zed");
    add("a.example", "root");
    add("b.example", "alice");
    auto dup = store->addServer("", "", "", " a.example ", "root ", "x");
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().code, ErrorCode::Validation);
    EXPECT_EQ(dup.error().message, "A server for root@a.example:22 already exists.");
    auto list = store->listServers();
    ASSERT_TRUE(list);
    std::vector<std::string> labels;
    for (auto& s : *list) labels.push_back(s.userLabel());
    EXPECT_EQ(labels, (std::vector<std::string>{"root@a.example", "alice@b.example", "zed@b.example"}));
}

TEST_F(Records, UpdateServerClearsKeyFlagAndReportsMissingRow) {
    Server s = add("h", "u");
    ASSERT_TRUE(store->updateServerKeyEnabled(s.id, true));
    EXPECT_TRUE(store->listServers()->at(0).keyEnabled);
    // An edit switches the key flag off, and the empty password replaces the old "pw" instead of
    // keeping it. A port in the host is used as given, with no 22 added.
    auto upd = store->updateServer(s.id, "renamed", "", "", "h:2200", "u", "");
    ASSERT_TRUE(upd) << upd.error().message;
    EXPECT_EQ(upd->id, s.id);
    EXPECT_FALSE(upd->keyEnabled);
    Server got = store->listServers()->at(0);
    EXPECT_FALSE(got.keyEnabled);
    EXPECT_EQ(got.friendlyName, "renamed");
    EXPECT_EQ(got.networkAddress(), "h:2200");
    EXPECT_EQ(got.password, "");

    auto missing = store->updateServer(9999, "", "", "", "h", "u", "");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "server not found");
    EXPECT_EQ(missing.error().code, ErrorCode::NotFound);
    // Host and user are both blank; the error names the host, so that one is checked first.
    auto invalid = store->updateServer(s.id, "", "", "", " ", "", "");
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().message, "host or IP is required");
    // Key flag on a missing row is not an error.
    EXPECT_TRUE(store->updateServerKeyEnabled(9999, true));
}

// The jump host is stored trimmed, kept by an edit that does not name it,
// rewritten or cleared by one that does; bad input changes nothing.
TEST_F(Records, JumpHostIsStoredKeptAndValidated) {
    // Blanks around each list entry are removed, not just those at the ends: "ops@bastion:2201 ,
    // gw" becomes "ops@bastion:2201,gw".
    auto s = store->addServer("", "", "", "inner", "u", "", "", "  ops@bastion:2201 ,  gw ");
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(s->jumpHost, "ops@bastion:2201,gw");
    struct Case {
        const char* name;
        // No value and an empty value differ: std::nullopt leaves the stored jump host alone, ""
        // clears it.
        std::optional<std::string_view> jump;
        // Errors carry the prefix "error: " so that a refused edit cannot be mistaken for a stored
        // value.
        std::string want;  // stored afterwards, or the error
    } cases[] = {
        {"edit without a jump host keeps it", std::nullopt, "ops@bastion:2201,gw"},
        {"edit with one rewrites it", "My Bastion", "My Bastion"},
        {"empty list entry", "a,,b", "error: jump host list has an empty entry"},
        {"line break", "a\nb", "error: jump host must be one line"},
        {"edit with an empty one clears it", "", ""},
    };
    // The cases share one record and run in order, each starting from what the one before left.
    // The first relies on the value added above.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto upd = store->updateServer(s->id, "", "", "", "inner", "u", "", "", c.jump);
        if (!upd) {
            EXPECT_EQ("error: " + upd.error().message, c.want);
            continue;
        }
        EXPECT_EQ(upd->jumpHost, c.want);
        EXPECT_EQ(store->listServers()->at(0).jumpHost, c.want);
    }
}

TEST_F(Records, EditMakingPairDuplicateFails) {
    add("h", "a");
    Server b = add("h", "b");
    // Only the pair of another row is a conflict; the tests above edit a record under its own pair
    // without an error.
    auto upd = store->updateServer(b.id, "", "", "", "h", "a", "");
    ASSERT_FALSE(upd);
    EXPECT_EQ(upd.error().message, "A server for a@h:22 already exists.");
}

TEST_F(Records, DeleteServerRemovesItsBookmarks) {
    // Two servers, so that the delete can be seen to take only the bookmarks of its own id.
    Server a = add("a", "u");
    Server b = add("b", "u");
    ASSERT_TRUE(store->addShellBookmark(a.id, "logs", "/var/log"));
    ASSERT_TRUE(store->addFileBookmark(a.id, "etc", "/etc"));
    ASSERT_TRUE(store->addFileBookmark(b.id, "home", "/home"));
    ASSERT_TRUE(store->deleteServer(a.id));
    EXPECT_TRUE(store->listShellBookmarks(a.id)->empty());
    EXPECT_TRUE(store->listFileBookmarks(a.id)->empty());
    EXPECT_EQ(store->listFileBookmarks(b.id)->size(), 1u);
    EXPECT_EQ(store->listServers()->size(), 1u);

    // Orphan bookmarks of an id with no server go too, then "not found".
    ASSERT_TRUE(store->addShellBookmark(4242, "orphan", "/tmp"));
    // The call reports an error and still removes the bookmarks: the failed lookup of the server
    // does not bring them back.
    auto del = store->deleteServer(4242);
    ASSERT_FALSE(del);
    EXPECT_EQ(del.error().message, "server not found");
    EXPECT_TRUE(store->listShellBookmarks(4242)->empty());
}

TEST_F(Records, Bookmarks) {
    Server s = add("h", "u");
    auto b1 = store->addShellBookmark(s.id, " logs ", " /var/log ");
    ASSERT_TRUE(b1);
    EXPECT_EQ(*b1, (Bookmark{b1->id, s.id, "logs", "/var/log"}));
    auto b2 = store->addShellBookmark(s.id, "tmp", "/tmp");
    ASSERT_TRUE(b2);
    EXPECT_EQ(*store->listShellBookmarks(s.id), (std::vector<Bookmark>{*b1, *b2}));
    EXPECT_TRUE(store->listFileBookmarks(s.id)->empty());  // separate tables

    // Id 0 is refused as "no server", yet the test above could add a bookmark for 4242: a
    // bookmark's server is not checked for existence.
    auto bad = store->addShellBookmark(0, "n", "/");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "server is required");
    ASSERT_TRUE(store->deleteShellBookmark(b1->id));
    // Deleting twice is an error, not a silent success, so a caller learns that the row was
    // already gone.
    EXPECT_EQ(store->deleteShellBookmark(b1->id).error().message, "bookmark not found");

    auto f = store->addFileBookmark(s.id, "etc", "/etc");
    ASSERT_TRUE(f);
    auto fu = store->updateFileBookmark(f->id, " config ", " /etc/ssh ");
    ASSERT_TRUE(fu);
    EXPECT_EQ(fu->name, "config");
    EXPECT_EQ(fu->path, "/etc/ssh");
    EXPECT_EQ(store->listFileBookmarks(s.id)->at(0), (Bookmark{f->id, s.id, "config", "/etc/ssh"}));
    // Each of these four calls has just one thing wrong, so each message belongs to one check: no
    // id, no name, no path, unknown id.
    EXPECT_EQ(store->updateFileBookmark(0, "a", "b").error().message, "bookmark is required");
    EXPECT_EQ(store->updateFileBookmark(f->id, "", "b").error().message, "bookmark name is required");
    EXPECT_EQ(store->updateFileBookmark(f->id, "a", "").error().message, "bookmark path is required");
    EXPECT_EQ(store->updateFileBookmark(777, "a", "b").error().message, "bookmark not found");
    ASSERT_TRUE(store->deleteFileBookmark(f->id));
    EXPECT_EQ(store->deleteFileBookmark(f->id).error().message, "bookmark not found");
}

TEST_F(Records, TaskScripts) {
    auto t = store->addTaskScript(" backup ", "\n  tar czf /tmp/etc.tgz /etc \n");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->script, "tar czf /tmp/etc.tgz /etc");
    auto t2 = store->addTaskScript("uptime", "uptime");
    EXPECT_EQ(*store->listTaskScripts(), (std::vector<TaskScript>{*t, *t2}));
    // A script of blanks and line ends is empty after trimming and is refused.
    EXPECT_EQ(store->addTaskScript("x", " \n \n").error().message, "task script is required");
    auto u = store->updateTaskScript(t->id, "backup etc", "tar czf a /etc");
    ASSERT_TRUE(u);
    // The edited script keeps its place at the head of the list.
    EXPECT_EQ(store->listTaskScripts()->at(0), *u);
    EXPECT_EQ(store->updateTaskScript(999, "a", "b").error().message, "task not found");
    ASSERT_TRUE(store->deleteTaskScript(t->id));
    EXPECT_EQ(store->deleteTaskScript(t->id).error().message, "task not found");
}

TEST_F(Records, SoftwarePackages) {
    // htop is one of the default packages, so this first add already clashes. The message is
    // SQLite's own, unlike the worded one for a duplicate server.
    auto dup = store->addSoftwarePackage("htop again", "htop");
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().message, "UNIQUE constraint failed: software_packages.package_name");
    auto p = store->addSoftwarePackage(" Vim ", " vim ");
    ASSERT_TRUE(p);
    // The defaults come first, so a new package is the last entry.
    EXPECT_EQ(store->listSoftwarePackages()->back(), (SoftwarePackage{p->id, "Vim", "vim"}));
    // Another row already has the package name git, so an edit cannot take it either.
    EXPECT_FALSE(store->updateSoftwarePackage(p->id, "Git 2", "git"));
    auto u = store->updateSoftwarePackage(p->id, "Neovim", "neovim");
    ASSERT_TRUE(u);
    EXPECT_EQ(store->listSoftwarePackages()->back(), *u);
    EXPECT_EQ(store->updateSoftwarePackage(999, "a", "b").error().message, "software package not found");
    ASSERT_TRUE(store->deleteSoftwarePackage(p->id));
    EXPECT_EQ(store->deleteSoftwarePackage(p->id).error().message, "software package not found");
}

// Values that look like SQL are stored as text, not executed.
TEST_F(Records, ValuesNeverBecomeSql) {
    // Pasted into a quoted SQL string, this text would close the string and drop the table.
    const char* evil = "x'); DROP TABLE servers; --";
    // Such a host is no address and is refused before any SQL; the other
    // fields take any text.
    auto refused = store->addServer(evil, "", "", evil, evil, evil);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(ErrorCode::Validation));
    auto s = store->addServer(evil, evil, evil, "db.example", evil, evil);
    ASSERT_TRUE(s) << s.error().message;
    auto list = store->listServers();
    ASSERT_TRUE(list);
    // One row shows both that the table is still there and that the refused server left nothing
    // behind.
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].friendlyName, evil);
    EXPECT_EQ((*list)[0].username, evil);
    EXPECT_EQ((*list)[0].password, evil);
}

}  // namespace
}  // namespace vx
