// The user scripts with the real account tools of this machine (as root):
// create, read back through the probe, change, delete. Test accounts carry
// the prefix "vxt2u" and are removed even when a step fails.
#include <crypt.h>
#include <shadow.h>
#include <unistd.h>

#include <gtest/gtest.h>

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

TEST_F(UsersOnThisMachine, ProbeListsRootFirst) {
    auto run = test::runLocalScript(userAccountsProbeScript());
    auto accounts = parseUserAccountsOutput(run.output);
    ASSERT_TRUE(accounts) << accounts.error().what();
    ASSERT_FALSE(accounts->empty());
    EXPECT_EQ(accounts->front().uid, 0);
    EXPECT_EQ(accounts->front().username, "root");
}

}  // namespace
}  // namespace vx
