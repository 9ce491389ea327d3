// The file operations against a throw-away sshd, both ways: over SFTP as
// the unprivileged test user and as root through its sudo. The server runs
// on this machine, so results are checked on the local disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "common/logger.h"
#include "common/text.h"
#include "files/elevated_ops.h"
#include "files/remote_fs.h"
#include "files/remote_ops.h"
#include "files/remote_ops_text.h"
#include "files_e2e_suite.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// The permission bits of the path itself, not of a link's target. A failed lstat gives a value
// that no expected mode can equal.
uint32_t modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xffffffff;
}

// Gives each test a folder that the login user owns, a folder it can only read, and an open
// client. The same server record serves both ways, so their messages carry the same label.
class RemoteOpsE2E : public test::FilesE2ESuite {
protected:
    void SetUp() override {
        // Has to come first: the lines below already use the folder and the server of the suite.
        FilesE2ESuite::SetUp();
        // The test user's own folder, and one of root's it may only read.
        ASSERT_TRUE(test::runLocal("chown " + shellQuote(test::testUser().name) + " " + shellQuote(remote_)));
        // Made after the chown above, so it stays with the user who runs the tests. Mode 0755 lets
        // the login user look inside but not add, rename or delete anything.
        locked_ = remote_ + "/locked";
        fs::create_directory(locked_);
        ::chmod(locked_.c_str(), 0755);
        std::ofstream(locked_ + "/root-file") << "root's";
        server_record_ = server_->userServer(nextId_++);
        auto c = RemoteFSClient::open(server_record_);
        ASSERT_TRUE(c) << c.error().what();
        client_ = std::move(*c);
        label_ = server_record_.userLabel();
    }
    void TearDown() override {
        // client_ is empty when SetUp failed before the connection was open. Otherwise it is
        // closed before the suite takes down its own part.
        if (client_) client_->close();
        client_.reset();
        FilesE2ESuite::TearDown();
    }
    // The two ways, by name, for tables that run every case both ways.
    std::vector<std::pair<std::string, std::unique_ptr<RemoteFileOps>>> bothWays() {
        std::vector<std::pair<std::string, std::unique_ptr<RemoteFileOps>>> out;
        out.emplace_back("sftp", sftpFileOps(*client_));
        out.emplace_back("sudo", elevatedFileOps(server_record_));
        return out;
    }
    // Files the user owns, as the user would have made them.
    void userFile(const std::string& path, const std::string& text = "x") {
        // The stream is a temporary that closes at the end of this line, so the text is on disk
        // before the owner changes. The user must own the file, because over SFTP a chmod is
        // allowed to the owner alone.
        std::ofstream(path) << text;
        ASSERT_EQ(::chown(path.c_str(), ownerUid(), ownerGid()), 0);
    }
    // Missing parents are created too, but only the last folder is handed to the user. Callers
    // that need the whole chain owned must go from the top down, one folder per call.
    void userFolder(const std::string& path) {
        fs::create_directories(path);
        ASSERT_EQ(::chown(path.c_str(), ownerUid(), ownerGid()), 0);
    }
    // SetUp gave remote_ to the test user, so its owner is the uid wanted here.
    uid_t ownerUid() {
        struct stat st {};
        ::stat(remote_.c_str(), &st);
        return st.st_uid;
    }
    // SetUp changed just the owner of remote_, so this is the group the folder was created with.
    gid_t ownerGid() {
        struct stat st {};
        ::stat(remote_.c_str(), &st);
        return st.st_gid;
    }

    std::string locked_, label_;
    // The record that client_ was opened with; the sudo way is built from it too.
    Server server_record_;
    std::unique_ptr<RemoteFSClient> client_;
};

// Names that would change a command if they were not quoted, and names a
// careless split would cut.
const std::vector<std::string> kAwkwardNames = {
    "with space", "it's \"quoted\"", "line\nbreak", "na\xc3\xafve \xe6\x97\xa5\xe6\x9c\xac", "-rf", "$(touch pwned)`id`;*",
};

}  // namespace

TEST_F(RemoteOpsE2E, EveryOperationTakesAwkwardNamesExactlyBothWays) {
    for (auto& [way, ops] : bothWays()) {
        for (const auto& name : kAwkwardNames) {
            SCOPED_TRACE(way + " " + vx::quoted(name));
            const std::string folder = remote_ + "/" + name;
            ASSERT_TRUE(ops->makeFolder(folder)) << ops->makeFolder(folder).error().what();
            EXPECT_TRUE(fs::is_directory(folder));
            // The name is used inside the folder as well, so the recursive steps below meet it at
            // both levels.
            userFile(folder + "/inner " + name, "inner");

            const std::string moved = remote_ + "/" + name + " 2";
            // Renames the folder with its content; the file inside must still be readable at the
            // new place.
            auto renamed = ops->rename(folder, moved);
            ASSERT_TRUE(renamed) << renamed.error().what();
            EXPECT_FALSE(fs::exists(folder));
            EXPECT_EQ(test::readTextFile(moved + "/inner " + name), "inner");

            auto set = ops->changeMode(moved, 0750, true);
            ASSERT_TRUE(set) << set.error().what();
            // Two items were changed, the folder and the file in it. The result is a count of
            // items, not just success.
            EXPECT_EQ(*set, 2);
            EXPECT_EQ(modeOf(moved), 0750u);
            EXPECT_EQ(modeOf(moved + "/inner " + name), 0750u);

            auto counted = ops->count(moved);
            ASSERT_TRUE(counted) << counted.error().what();
            // One folder, which is the counted one itself, one file, and true because everything
            // could be read.
            EXPECT_EQ(*counted, (TreeCount{1, 1, true}));
            auto removed = ops->remove(moved, true);
            ASSERT_TRUE(removed) << removed.error().what();
            EXPECT_EQ(*removed, 2);
            EXPECT_FALSE(fs::exists(moved));
        }
        // One of the names holds commands between $( ) and backquotes. A shell that ran the first
        // would have created a file called pwned, so both likely places are checked for it.
        EXPECT_FALSE(fs::exists(remote_ + "/pwned"));
        EXPECT_FALSE(fs::exists(home_->home() + "/pwned"));
    }
}

TEST_F(RemoteOpsE2E, RefusalsReadTheSameBothWays) {
    userFolder(remote_ + "/full");
    userFile(remote_ + "/full/item");
    userFile(remote_ + "/file");
    fs::create_symlink(remote_ + "/file", remote_ + "/link");
    struct Case {
        const char* what;
        // Each operation is wrapped to return a Status, so that one table can hold calls with
        // different results.
        std::function<Status(RemoteFileOps&)> op;
        std::string error;
    };
    // Drops the count that remove and changeMode return on success and passes their error on
    // unchanged.
    auto status = [](auto r) -> Status {
        if (!r) return std::unexpected(r.error());
        return {};
    };
    const std::string on = " on " + label_ + ": ";
    // Every case must be refused, so the files stay as they are and the same table can run a
    // second time the other way. A case that succeeded would spoil the ones after it.
    const std::vector<Case> cases = {
        {"mkdir over a file", [&](RemoteFileOps& o) { return o.makeFolder(remote_ + "/file"); },
         "create folder " + remote_ + "/file" + on + "already exists"},
        {"mkdir in a missing folder", [&](RemoteFileOps& o) { return o.makeFolder(remote_ + "/nope/x"); },
         "create folder " + remote_ + "/nope/x" + on + "file does not exist"},
        {"rename onto a name that exists", [&](RemoteFileOps& o) { return o.rename(remote_ + "/file", remote_ + "/full"); },
         "rename " + remote_ + "/file to " + remote_ + "/full" + on + "already exists"},
        {"rename of a missing file", [&](RemoteFileOps& o) { return o.rename(remote_ + "/nope", remote_ + "/x"); },
         "rename " + remote_ + "/nope to " + remote_ + "/x" + on + "file does not exist"},
        {"rename into itself", [&](RemoteFileOps& o) { return o.rename(remote_ + "/full", remote_ + "/full/deeper"); },
         "rename " + remote_ + "/full to " + remote_ + "/full/deeper" + on + "a folder cannot move into itself"},
        {"delete a full folder without recursion", [&](RemoteFileOps& o) { return status(o.remove(remote_ + "/full", false)); },
         "delete " + remote_ + "/full" + on + "folder is not empty"},
        {"delete a missing file", [&](RemoteFileOps& o) { return status(o.remove(remote_ + "/nope", true)); },
         "delete " + remote_ + "/nope" + on + "file does not exist"},
        {"delete the root", [&](RemoteFileOps& o) { return status(o.remove("/", true)); },
         "delete /" + on + "the root folder cannot be deleted"},
        {"chmod of a link", [&](RemoteFileOps& o) { return status(o.changeMode(remote_ + "/link", 0600, false)); },
         "change permissions of " + remote_ + "/link" + on + "a symbolic link has no permissions of its own"},
    };
    for (auto& [way, ops] : bothWays()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(way + ": " + c.what);
            Status st = c.op(*ops);
            ASSERT_FALSE(st);
            // Both ways are held to the same full text. The reasons have to be translated into
            // common wording, whichever side noticed the problem.
            EXPECT_EQ(st.error().what(), c.error);
        }
    }
    // Nothing changed on the way.
    EXPECT_TRUE(fs::exists(remote_ + "/full/item"));
    EXPECT_TRUE(fs::is_regular_file(remote_ + "/file"));
    // One case asked for mode 0600 on a link to this file; had the link been followed, the mode
    // would no longer be 0644.
    EXPECT_EQ(modeOf(remote_ + "/file"), 0644u);
    // A file in a folder, and an empty folder, go without recursion.
    userFolder(remote_ + "/empty");
    auto ops = sftpFileOps(*client_);
    // value_or(-1) turns a failure into a number that no count can be, so one comparison covers
    // both success and the number of items.
    EXPECT_EQ(ops->remove(remote_ + "/empty", false).value_or(-1), 1);
    EXPECT_EQ(ops->remove(remote_ + "/full/item", false).value_or(-1), 1);
    EXPECT_EQ(ops->remove(remote_ + "/link", false).value_or(-1), 1);
    EXPECT_TRUE(fs::exists(remote_ + "/file")) << "deleting a link leaves its target";
}

TEST_F(RemoteOpsE2E, PermissionDeniedAsTheUserSucceedsAsRoot) {
    auto user = sftpFileOps(*client_);
    auto root = elevatedFileOps(server_record_);
    struct Case {
        const char* what;
        std::function<Status(RemoteFileOps&)> op;
        std::string step;
    };
    auto status = [](auto r) -> Status {
        if (!r) return std::unexpected(r.error());
        return {};
    };
    // The order matters: the rename turns root-file into moved, and the last two cases rely on
    // that new name. The delete comes last because it removes the whole folder.
    const std::vector<Case> cases = {
        {"mkdir", [&](RemoteFileOps& o) { return o.makeFolder(locked_ + "/new"); }, "create folder " + locked_ + "/new"},
        {"rename", [&](RemoteFileOps& o) { return o.rename(locked_ + "/root-file", locked_ + "/moved"); },
         "rename " + locked_ + "/root-file to " + locked_ + "/moved"},
        {"chmod", [&](RemoteFileOps& o) { return status(o.changeMode(locked_ + "/moved", 0600, false)); },
         "change permissions of " + locked_ + "/moved"},
        {"delete", [&](RemoteFileOps& o) { return status(o.remove(locked_, true)); }, "delete " + locked_ + "/moved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The user's attempt comes first and must change nothing, so that root then finds the item
        // still there to work on.
        Status st = c.op(*user);
        ASSERT_FALSE(st);
        // Callers can tell this kind of failure from others without comparing the text of the
        // message.
        EXPECT_TRUE(isPermissionDenied(st.error())) << st.error().what();
        // Each case runs after the one before it succeeded as root; a
        // recursive delete names the first item it could not delete.
        EXPECT_EQ(st.error().what(), c.step + " on " + label_ + ": permission denied");
        Status again = c.op(*root);
        EXPECT_TRUE(again) << again.error().what();
    }
    EXPECT_FALSE(fs::exists(locked_));
}

TEST_F(RemoteOpsE2E, RecursiveDeleteAndChmodCountAndNeverFollowLinks) {
    const std::string tree = remote_ + "/tree";
    // Parents come before their children, so that each folder is handed to the user and not just
    // the deepest one.
    for (const char* sub : {"", "/a", "/a/b", "/c"}) userFolder(tree + sub);
    for (const char* f : {"/1", "/a/2", "/a/b/3", "/a/b/4", "/c/5"}) userFile(tree + f);
    userFile(remote_ + "/outside", "keep");
    ::chmod((remote_ + "/outside").c_str(), 0640);
    fs::create_symlink(remote_ + "/outside", tree + "/a/to-outside");
    // Points back to the folder that holds the tree. A walk that followed it would leave the tree
    // and come round to it again.
    fs::create_directory_symlink(remote_, tree + "/c/to-parent");
    for (auto& [way, ops] : bothWays()) {
        SCOPED_TRACE(way);
        auto n = ops->count(tree);
        ASSERT_TRUE(n) << n.error().what();
        // The four folders are the tree itself, a, a/b and c. The seven others are the five files
        // and the two links, which are counted but not entered.
        EXPECT_EQ(*n, (TreeCount{4, 7, true}));
        auto set = ops->changeMode(tree, 0700, true);
        ASSERT_TRUE(set) << set.error().what();
        EXPECT_EQ(*set, 9) << "four folders and five files, no links";
        EXPECT_EQ(modeOf(tree + "/a/b/3"), 0700u);
        EXPECT_EQ(modeOf(remote_ + "/outside"), 0640u) << "a link passed the change on";
        // This is the target of the second link; a chmod that followed it would have left 0700
        // here.
        EXPECT_EQ(modeOf(remote_), 0755u);
        // Puts the modes back, so that the check for 0700 proves something again when the second
        // way runs.
        ASSERT_TRUE(ops->changeMode(tree, 0755, true));
    }
    // Done one way only, since the tree is gone afterwards.
    auto removed = sftpFileOps(*client_)->remove(tree, true);
    ASSERT_TRUE(removed) << removed.error().what();
    // Four folders, five files and two links. A delete counts the links that a chmod leaves out,
    // because the links themselves are removed.
    EXPECT_EQ(*removed, 11);
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_EQ(test::readTextFile(remote_ + "/outside"), "keep");
}

TEST(RemoteOpsText, NamesModesAndTheDeleteQuestion) {
    struct NameCase {
        std::string typed, want;
    };
    // A refusal is written as "error: " plus its message, so one string comparison covers names
    // that are accepted and names that are not. Spaces around a name are trimmed before it is
    // checked, and a quote is allowed.
    for (const auto& c : std::vector<NameCase>{{"  notes ", "notes"},
                                               {"", "error: name is required"},
                                               {"a/b", "error: a name cannot contain \"/\""},
                                               {"..", "error: \".\" and \"..\" cannot be used as names"},
                                               {"it's", "it's"}}) {
        auto r = validateNewName(c.typed);
        EXPECT_EQ(r ? *r : "error: " + r.error().what(), c.want) << c.typed;
    }
    struct ModeCase {
        std::string typed;
        int64_t want;  // -1: refused
    };
    for (const auto& c : std::vector<ModeCase>{
             {"755", 0755}, {" 0644 ", 0644}, {"1777", 01777}, {"8", -1}, {"75", -1}, {"12345", -1}, {"7a5", -1}, {"u+x", -1}}) {
        // Three or four octal digits are accepted, with spaces around them ignored. Symbolic forms
        // such as u+x are refused.
        auto r = parseOctalMode(c.typed);
        // The mode is widened to a signed type so that -1 can stand for a refusal without matching
        // any real mode.
        EXPECT_EQ(r ? int64_t(*r) : -1, c.want) << c.typed;
    }
    EXPECT_EQ(parseOctalMode("9").error().what(), "invalid mode \"9\": give three or four octal digits such as 755");
    // Turns each mode into text and back. The list has special bits both with and without the
    // execute bit beside them, as in 04755 and 04644, which the text must keep apart by a small or
    // a capital letter.
    for (uint32_t mode : {0755u, 0644u, 01777u, 01770u, 04755u, 04644u, 02750u, 07777u, 0u})
        EXPECT_EQ(permissionBits(modeText(S_IFDIR | mode)), mode) << std::oct << mode;
    // Text that is not a mode gives 0 and no error, the same value as a mode with no bits set.
    EXPECT_EQ(permissionBits("odd"), 0u);
    EXPECT_EQ(octalModeText(0755), "755");
    // A fourth digit appears only when a special bit is set; 0755 above stays at three. Bits for
    // the file type are left out, as the next check shows.
    EXPECT_EQ(octalModeText(01777), "1777");
    EXPECT_EQ(octalModeText(S_IFDIR | 0700), "700");

    RemoteEntry folder{.name = "www", .path = "/srv/www", .isDir = true};
    // The total is the sum of both counts, 4 + 9 = 13.
    EXPECT_EQ(deleteConfirmationText(folder, {4, 9, true}),
              "Delete the folder \"/srv/www\" and everything in it?\n"
              "13 items will be deleted: 4 folders and 9 files or links (the folder itself included).");
    // With false as the last value the count is a lower bound, so the text says "At least" and
    // adds why. Counts of one take the singular.
    EXPECT_EQ(deleteConfirmationText(folder, {1, 1, false}),
              "Delete the folder \"/srv/www\" and everything in it?\n"
              "At least 2 items will be deleted: 1 folder and 1 file or link (the folder itself included).\n"
              "Some folders inside could not be read.");
    // The newline in the name is shown as a backslash and an n, so a file name cannot add lines of
    // its own to the question.
    RemoteEntry file{.name = "a\nb", .path = "/srv/a\nb"};
    EXPECT_EQ(deleteConfirmationText(file, {0, 1, true}), "Delete the file \"/srv/a\\nb\"?\n1 item will be deleted.");
    // The same entry, now a link: the wording changes and says that the target stays.
    file.isLink = true;
    EXPECT_EQ(deleteConfirmationText(file, {0, 1, true}),
              "Delete the link \"/srv/a\\nb\"?\n1 item will be deleted (the link only, not what it points to).");
}

}  // namespace vx
