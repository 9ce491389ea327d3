// The user scripts with the real account tools of this machine (as root):
// create, read back through the probe, change, delete. Test accounts carry
// the prefix "vxt2u" and are removed even when a step fails.
#include <crypt.h>
#include <pwd.h>
#include <shadow.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "admin/support/local_shell.h"
#include "admin/support/test_accounts.h"
#include "admin/users/user_scripts.h"
#include "admin/users/users.h"

namespace vx {
namespace {

class UsersOnThisMachine : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root";
        test::removeStaleTestAccounts("vxt2u");
        name_ = test::testAccountName("vxt2u");
    }
    void TearDown() override { test::removeTestAccount(name_); }
    std::optional<UserAccount> probe() {
        auto run = test::runLocalScript(userAccountsProbeScript());
        EXPECT_EQ(run.exitCode, 0) << run.output;
        auto accounts = parseUserAccountsOutput(run.output);
        EXPECT_TRUE(accounts) << accounts.error().what();
        for (const auto& a : *accounts)
            if (a.username == name_) return a;
        return std::nullopt;
    }
    // True when `password` is the account's password, checked with crypt(3)
    // against the stored hash (whatever method PAM chose).
    bool passwordIs(const std::string& password) {
        spwd* entry = getspnam(name_.c_str());
        if (!entry || !entry->sp_pwdp) return false;
        std::string hash = entry->sp_pwdp;
        const char* again = crypt(password.c_str(), hash.c_str());
        return again && hash == again;
    }
    std::string name_;
};

TEST_F(UsersOnThisMachine, CreateChangeDelete) {
    const std::string password = "pa'ss w\"rd:$1";
    UserAccount wanted{name_, 0, 0, "Vx Test, Room 9", "", "/bin/sh", "", true};
    auto created = test::runLocalScript(*createUserScript(wanted, password));
    ASSERT_EQ(created.exitCode, 0) << created.output;

    auto a = probe();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->fullName, "Vx Test");
    EXPECT_EQ(a->shell, "/bin/sh");
    EXPECT_EQ(a->home, "/home/" + name_);
    EXPECT_TRUE(a->admin) << a->groups;
    EXPECT_GT(a->uid, 0u);
    EXPECT_TRUE(passwordIs(password));

    auto again = test::runLocalScript(*createUserScript(wanted, password));
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.output.find("user already exists: " + name_), std::string::npos) << again.output;

    UserAccount changed = *a;
    changed.fullName = "Renamed | Person";
    changed.shell = "";
    changed.admin = false;
    auto updated = test::runLocalScript(*updateUserScript(*a, changed, ""));
    ASSERT_EQ(updated.exitCode, 0) << updated.output;
    auto b = probe();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->fullName, "Renamed / Person");  // the probe keeps "|" out of its fields
    EXPECT_EQ(b->shell, "/bin/bash");
    EXPECT_FALSE(b->admin) << b->groups;
    EXPECT_TRUE(passwordIs(password));  // an empty password keeps the old one

    auto newPassword = test::runLocalScript(*updateUserScript(*b, *b, "second one"));
    ASSERT_EQ(newPassword.exitCode, 0) << newPassword.output;
    EXPECT_TRUE(passwordIs("second one"));

    auto deleted = test::runLocalScript(*deleteUserScript(*b));
    ASSERT_EQ(deleted.exitCode, 0) << deleted.output;
    EXPECT_FALSE(probe());
    EXPECT_FALSE(std::ifstream("/home/" + name_).good());
}

// Runs `script` with N (the account) and H (its home) set, when it goes
// out of scope: what a test set up is undone even when a step failed.
class LocalUndo {
public:
    LocalUndo(std::string script, std::vector<std::string> env) : script_(std::move(script)), env_(std::move(env)) {}
    ~LocalUndo() { test::runLocalScript(script_, "", env_); }
    LocalUndo(const LocalUndo&) = delete;
    LocalUndo& operator=(const LocalUndo&) = delete;

private:
    std::string script_;
    std::vector<std::string> env_;
};

// userdel -r removes the account first, then the mail spool and the home
// folder; when those fail it exits 12 for an account that is gone. Each
// set-up below makes it fail that way on this machine.
TEST_F(UsersOnThisMachine, DeleteThatLeavesTheHomeOrMailIsASuccessSayingWhatStayed) {
    const std::string home = "/home/" + name_;
    const std::string mail = "/var/mail/" + name_;
    struct Case {
        const char* name;
        const char* setUp;
        const char* undo;
        bool homeLeft;
        bool mailLeft;
    } cases[] = {
        {"an immutable file in the home folder", "touch \"$H/pinned\" && chattr +i \"$H/pinned\"",
         "chattr -i \"$H/pinned\" 2>/dev/null; rm -rf \"$H\"", true, false},
        {"a file system mounted in the home folder", "mkdir \"$H/mnt\" && mount -t tmpfs vxt2u \"$H/mnt\"",
         "umount \"$H/mnt\" 2>/dev/null; rm -rf \"$H\"", true, false},
        {"a home folder owned by root", "chown root:root \"$H\"", "rm -rf \"$H\"", true, false},
        {"an immutable mail spool",
         "touch \"/var/mail/$N\" && chown \"$N\" \"/var/mail/$N\" && chattr +i \"/var/mail/$N\"",
         "chattr -i \"/var/mail/$N\" 2>/dev/null; rm -f \"/var/mail/$N\"", false, true},
    };
    const std::vector<std::string> env{"N=" + name_, "H=" + home};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto made = test::runLocalScript("useradd -m \"$N\"", "", env);
        ASSERT_EQ(made.exitCode, 0) << made.output;
        LocalUndo undo(c.undo, env);
        auto setUp = test::runLocalScript(c.setUp, "", env);
        ASSERT_EQ(setUp.exitCode, 0) << setUp.output;

        auto deleted = test::runLocalScript(*deleteUserScript({name_, 0, 0, "", home, "", "", false}));
        EXPECT_EQ(deleted.exitCode, 0) << deleted.output;
        EXPECT_EQ(getpwnam(name_.c_str()), nullptr) << "the account is gone";
        auto outcome = parseUserDeleteOutput(deleted.output);
        EXPECT_EQ(outcome.homeLeft, c.homeLeft ? home : "") << deleted.output;
        EXPECT_EQ(outcome.mailLeft, c.mailLeft ? mail : "") << deleted.output;
        EXPECT_EQ(std::filesystem::exists(home), c.homeLeft);
        const std::string warning = userDeleteWarning(name_, outcome);
        EXPECT_NE(warning.find(c.homeLeft ? home : mail), std::string::npos) << warning;
        EXPECT_FALSE(outcome.said.empty());
    }
}

// A delete that leaves the account in place stays a failure: userdel
// refuses an account that still runs a process.
TEST_F(UsersOnThisMachine, DeleteOfAnAccountInUseFails) {
    const std::vector<std::string> env{"N=" + name_};
    auto made = test::runLocalScript("useradd -m \"$N\"", "", env);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // A process of the account, reported once it runs under the account's uid.
    auto started = test::runLocalScript(
        "setpriv --reuid=\"$N\" --regid=\"$N\" --clear-groups sleep 300 >/dev/null 2>&1 &\n"
        "pid=$!\nuid=$(id -u \"$N\")\n"
        "while [ \"$(stat -c %u /proc/$pid 2>/dev/null)\" != \"$uid\" ]; do kill -0 $pid || exit 1; sleep 0.05; done\n"
        "echo $pid\n",
        "", env);
    ASSERT_EQ(started.exitCode, 0) << started.output;
    const pid_t pid = static_cast<pid_t>(std::stol(started.output));
    struct Killer {
        pid_t pid;
        ~Killer() { ::kill(pid, SIGKILL); }
    } killer{pid};

    auto deleted = test::runLocalScript(*deleteUserScript({name_, 0, 0, "", "", "", "", false}));
    EXPECT_NE(deleted.exitCode, 0) << deleted.output;
    EXPECT_NE(getpwnam(name_.c_str()), nullptr) << "the account is still there";
    EXPECT_NE(deleted.output.find("is currently used by process"), std::string::npos) << deleted.output;
}

TEST_F(UsersOnThisMachine, ProbeListsRootFirst) {
    auto run = test::runLocalScript(userAccountsProbeScript());
    auto accounts = parseUserAccountsOutput(run.output);
    ASSERT_TRUE(accounts) << accounts.error().what();
    ASSERT_FALSE(accounts->empty());
    EXPECT_EQ(accounts->front().uid, 0u);
    EXPECT_EQ(accounts->front().username, "root");
}

}  // namespace
}  // namespace vx
