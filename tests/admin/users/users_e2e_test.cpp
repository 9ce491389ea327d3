// Account changes over SSH against a throw-away sshd, through real sudo and
// the real account tools: the test user logs in with its stored password
// and every change script runs under "sudo -S". The accounts made here are
// named "vxtue" plus the process id and are removed even when a step fails.
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "admin/support/local_shell.h"
#include "admin/support/test_accounts.h"
#include "admin/users/users_remote.h"
#include "common/logger.h"
#include "remote/pool.h"
#include "remote/runners.h"
#include "support/ssh_test_server.h"
#include "support/sshd_suite.h"

namespace vx {
namespace {

constexpr const char* kPrefix = "vxtue";

class UsersE2E : public test::SshdSuite {
protected:
    static void SetUpTestSuite() {
        if (geteuid() != 0) return;
        test::removeStaleTestAccounts(kPrefix);
        startServer();
    }
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root (test sshd, accounts)";
        ASSERT_NE(server_, nullptr);
        home_ = std::make_unique<test::TempHome>();
        name_ = test::testAccountName(kPrefix);
        resetAppLoggerForTest(logs_.file("app.log"));
    }
    void TearDown() override {
        resetAppLoggerForTest("");
        sharedBackgroundSSH().closeAll();  // no session of the account stays open
        test::removeTestAccount(name_);
        home_.reset();
    }

    std::optional<UserAccount> find(const Server& s) {
        auto accounts = loadUserAccounts(s);
        EXPECT_TRUE(accounts) << accounts.error().what();
        if (accounts)
            for (const auto& a : *accounts)
                if (a.username == name_) return a;
        return std::nullopt;
    }
    // Who the account is and its shell, from a login of its own.
    Result<std::string> loginAs(const std::string& password) {
        return test::runAsAccount(server_->userServer(++loginId_), name_, password, "id -un; echo \"$SHELL\"");
    }

    std::unique_ptr<test::TempHome> home_;
    test::TempDir logs_;
    std::string name_;
    int64_t loginId_ = 100;
};

TEST_F(UsersE2E, CreateLogInChangeAndDeleteThroughSudo) {
    Server admin = server_->userServer(1);  // unprivileged login, sudo with its stored password
    ASSERT_TRUE(canManageUsers(admin));
    const std::string first = "x'y\"z $(id) `id` ;|&:";
    UserAccount wanted{name_, 0, 0, "E2E 'Tester', Room 7", "", "", "", true};
    auto created = createRemoteUser(admin, wanted, first);
    ASSERT_TRUE(created) << created.error().what();
    auto a = find(admin);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->fullName, "E2E 'Tester'");
    EXPECT_EQ(a->shell, "/bin/bash");
    EXPECT_EQ(a->home, "/home/" + name_);
    EXPECT_TRUE(a->admin) << a->groups;
    EXPECT_TRUE(std::filesystem::is_directory(a->home));

    auto login = loginAs(first);
    ASSERT_TRUE(login) << login.error().what();
    EXPECT_EQ(*login, name_ + "\n/bin/bash");

    auto twice = createRemoteUser(admin, wanted, "pw");
    ASSERT_FALSE(twice);
    EXPECT_NE(twice.error().what().find("user already exists: " + name_), std::string::npos) << twice.error().what();

    // Shell, full name, password and admin group in one save.
    const std::string second = "  second 'one' ";
    UserAccount changed = *a;
    changed.fullName = "Renamed | Person";
    changed.shell = "/bin/sh";
    changed.admin = false;
    ASSERT_TRUE(updateRemoteUser(admin, *a, changed, second));
    auto b = find(admin);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->fullName, "Renamed / Person");
    EXPECT_EQ(b->shell, "/bin/sh");
    EXPECT_FALSE(b->admin) << b->groups;
    EXPECT_FALSE(loginAs(first)) << "the old password still works";
    login = loginAs(second);
    ASSERT_TRUE(login) << login.error().what();
    EXPECT_EQ(*login, name_ + "\n/bin/sh");

    // An empty password keeps the current one; the admin group comes back.
    UserAccount promoted = *b;
    promoted.admin = true;
    ASSERT_TRUE(updateRemoteUser(admin, *b, promoted, ""));
    auto c = find(admin);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->admin) << c->groups;
    EXPECT_TRUE(loginAs(second));

    auto deleted = deleteRemoteUser(admin, *c);
    ASSERT_TRUE(deleted) << deleted.error().what();
    EXPECT_EQ(userDeleteWarning(name_, *deleted), "") << "a clean delete warns of nothing";
    EXPECT_FALSE(find(admin));
    EXPECT_FALSE(std::filesystem::exists("/home/" + name_));

    // Neither password reached the application's log.
    const std::string log = test::readTextFile(logs_.file("app.log"));
    EXPECT_NE(log.find("dialSSHClient"), std::string::npos) << "the log was not written here";
    EXPECT_EQ(log.find("second 'one'"), std::string::npos);
    EXPECT_EQ(log.find("x'y\"z"), std::string::npos);
}

TEST_F(UsersE2E, InvalidInputAndRootAreRefusedBeforeAnythingIsSent) {
    // Nobody listens on this port: any attempt to send would fail to
    // connect instead of giving the refusal.
    Server nowhere = server_->rootServer(2);
    const test::RefusingLoopbackPort refusing;
    nowhere.host = "127.0.0.1:" + std::to_string(refusing.port());
    UserAccount root{"root", 0, 0, "root", "/root", "/bin/bash", "root", true};
    EXPECT_EQ(deleteRemoteUser(nowhere, root).error().what(), "root account cannot be deleted");
    UserAccount bad{"Bad", 0, 0, "", "", "", "", false};
    EXPECT_EQ(createRemoteUser(nowhere, bad, "pw").error().what(),
              "username must start with a lowercase letter or underscore and use only lowercase letters, numbers, "
              "underscores, or dashes");
    UserAccount ok{name_, 0, 0, "", "", "", "", false};
    EXPECT_EQ(createRemoteUser(nowhere, ok, " ").error().what(), "password is required for new users");
    UserAccount relative = ok;
    relative.shell = "bin/sh";
    EXPECT_EQ(updateRemoteUser(nowhere, ok, relative, "").error().what(), "shell must be an absolute path");
    // The control: the same server does fail to connect.
    EXPECT_FALSE(loadUserAccounts(nowhere));
}

TEST_F(UsersE2E, WithoutRootOrPasswordTheElevatedRunnerRefuses) {
    Server noPassword = server_->userServer(3);
    noPassword.password.clear();
    EXPECT_FALSE(canManageUsers(noPassword));
    UserAccount wanted{name_, 0, 0, "", "", "", "", false};
    auto created = createRemoteUser(noPassword, wanted, "pw");
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().what(), "password is required to run elevated commands");
    EXPECT_FALSE(getpwnam(name_.c_str()));
}

}  // namespace
}  // namespace vx
