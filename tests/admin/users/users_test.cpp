#include <gtest/gtest.h>

#include "admin/users/user_form.h"
#include "admin/users/user_rows.h"
#include "admin/users/users.h"

namespace vx {
namespace {

UserAccount account(const char* name, int uid, int gid, const char* full, const char* home, const char* shell,
                    const char* groups, bool admin) {
    return {name, uid, gid, full, home, shell, groups, admin};
}

TEST(ParseUserAccountsOutput, ReadsAccountLines) {
    struct Case {
        const char* name;
        const char* output;
        std::vector<UserAccount> accounts;
    } cases[] = {
        {"plain accounts sorted by uid",
         "USER|ann|1000|1000|Ann Lee,,,|/home/ann|/bin/bash|ann,sudo,docker\n"
         "USER|root|0|0|root|/root|/bin/bash|root\n",
         {account("root", 0, 0, "root", "/root", "/bin/bash", "root", false),
          account("ann", 1000, 1000, "Ann Lee", "/home/ann", "/bin/bash", "ann,sudo,docker", true)}},
        {"empty fields stay empty",
         "USER|svc|999|999||||\n", {account("svc", 999, 999, "", "", "", "", false)}},
        {"comment with three parts, slash from a pipe, colon and blanks",
         "USER|bob|1001|1001| Doe: Bob / QA ,Room 4,555|/home/bob|/bin/sh|bob,wheel\n",
         {account("bob", 1001, 1001, "Doe: Bob / QA", "/home/bob", "/bin/sh", "bob,wheel", true)}},
        {"a stray pipe stays in the group list",
         "USER|eve|1002|1002|Eve|/home/eve|/bin/zsh|eve,x|y\n",
         {account("eve", 1002, 1002, "Eve", "/home/eve", "/bin/zsh", "eve,x|y", false)}},
        {"many groups, admin by wheel in any case",
         "USER|ops|1003|100|Ops|/home/ops|/bin/bash|users,adm,cdrom,dip,plugdev,lxd,WHEEL,docker,systemd-journal\n",
         {account("ops", 1003, 100, "Ops", "/home/ops", "/bin/bash",
                  "users,adm,cdrom,dip,plugdev,lxd,WHEEL,docker,systemd-journal", true)}},
        {"same uid ordered by lower-cased name",
         "USER|toor|0|0|alias|/root|/bin/sh|root\nUSER|Root2|0|0||/root|/bin/sh|root\nUSER|root|0|0|root|/root|/bin/bash|root\n",
         {account("root", 0, 0, "root", "/root", "/bin/bash", "root", false),
          account("Root2", 0, 0, "", "/root", "/bin/sh", "root", false),
          account("toor", 0, 0, "alias", "/root", "/bin/sh", "root", false)}},
        {"CR LF, padding, short and foreign lines skipped",
         "  USER|ann|1000|1000|Ann|/home/ann|/bin/bash|ann \r\nUSER|short|1|2|x\r\nnoise\r\nERROR:ignored\r\n\r\n",
         {account("ann", 1000, 1000, "Ann", "/home/ann", "/bin/bash", "ann", false)}},
        {"no accounts", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = parseUserAccountsOutput(c.output);
        ASSERT_TRUE(parsed) << parsed.error().what();
        EXPECT_EQ(*parsed, c.accounts);
    }
}

TEST(ParseUserAccountsOutput, ANonNumericIdFailsTheWholeLoad) {
    auto parsed = parseUserAccountsOutput("USER|ann|1000|1000|||||\nUSER|bad|x1|1||/|/bin/sh|\n");
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().what(), "parse integer \"x1\": invalid syntax");
    auto gid = parseUserAccountsOutput("USER|bad|1|99999999999||/|/bin/sh|\n");
    ASSERT_FALSE(gid);
    EXPECT_EQ(gid.error().what(), "parse integer \"99999999999\": value out of range");
}

TEST(ParseIntValue, ReadsOneDecimal) {
    EXPECT_EQ(parseIntValue(" 42 ").value(), 42);
    EXPECT_EQ(parseIntValue("+7").value(), 7);
    EXPECT_EQ(parseIntValue("-1").value(), -1);
    for (const char* bad : {"", "4 2", "1.5", "0x10", "+-1", "abc", "+"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseIntValue(bad));
    }
}

TEST(UserHasAdminGroup, ExactSudoOrWheel) {
    EXPECT_TRUE(userHasAdminGroup("ann,sudo"));
    EXPECT_TRUE(userHasAdminGroup("Wheel"));
    EXPECT_TRUE(userHasAdminGroup("a b\tsudo"));
    EXPECT_FALSE(userHasAdminGroup("sudoers,wheels,nosudo"));
    EXPECT_FALSE(userHasAdminGroup(""));
}

TEST(UserRows, TextsAndFilter) {
    auto ann = account("ann", 1000, 1001, "Ann Lee", "/home/ann", "/bin/bash", "ann,docker", false);
    EXPECT_EQ(userDetailsText(ann), "UID 1000   GID 1001   /home/ann");
    EXPECT_EQ(userStateText(ann), "Standard   /bin/bash   Ann Lee");
    auto root = account("root", 0, 0, " ", "", " ", "root", false);
    EXPECT_EQ(userDetailsText(root), "UID 0   GID 0   -");
    EXPECT_EQ(userStateText(root), "Admin   -   No full name");
    for (const char* hit : {"", "docker", "/home/ann", "1000", "ann lee", "bash"}) EXPECT_TRUE(userMatchesQuery(ann, hit)) << hit;
    EXPECT_FALSE(userMatchesQuery(ann, "1001"));  // the gid is not searched
}

TEST(UserRows, FilterKeepsOrderAndSearchesGroupsHomeAndUid) {
    std::vector<UserAccount> all{account("root", 0, 0, "root", "/root", "/bin/bash", "root", false),
                                 account("ann", 1000, 1000, "Ann", "/home/ann", "/bin/bash", "ann,sudo", true),
                                 account("bob", 1001, 1000, "Bob", "/srv/bob", "/bin/sh", "bob,docker", false)};
    auto names = [&](std::string_view q) {
        std::string out;
        for (const auto& a : filterUserAccounts(all, q)) out += a.username + " ";
        return out;
    };
    EXPECT_EQ(names(""), "root ann bob ");
    EXPECT_EQ(names("docker"), "bob ");
    EXPECT_EQ(names("/srv"), "bob ");
    EXPECT_EQ(names("1001"), "bob ");
    EXPECT_EQ(names("sudo"), "ann ");
    EXPECT_EQ(names("/bin/bash"), "root ann ");
    EXPECT_EQ(names("nobody-here"), "");
}

TEST(UserRows, ButtonsFollowBusyRightsAndRoot) {
    struct Case {
        const char* name;
        bool busy, canManage;
        bool edit, remove;
        const char* removeHelp;
    } cases[] = {
        {"ann", false, true, true, true, "Delete this user account."},
        {"ann", true, true, false, false, "Delete this user account."},
        {"ann", false, false, false, false, "Delete this user account."},
        {"root", false, true, true, false, "The root account cannot be deleted."},
        {"root", true, true, false, false, "The root account cannot be deleted."},
        {"Root", false, true, true, true, "Delete this user account."},  // only the exact name is root
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.busy ? " busy" : "") + (c.canManage ? "" : " read-only"));
        UserAccount a;
        a.username = c.name;
        auto b = userRowButtons(a, c.busy, c.canManage);
        EXPECT_EQ(b.edit, c.edit);
        EXPECT_EQ(b.remove, c.remove);
        EXPECT_STREQ(b.removeHelp, c.removeHelp);
    }
}

TEST(UserAccountFromForm, TrimsAndKeepsWhatTheDialogDoesNotShow) {
    auto created = userAccountFromForm(nullptr, "  ann ", " Ann Lee ", " ", true);
    EXPECT_EQ(created, account("ann", 0, 0, "Ann Lee", "", "", "", true));

    auto ann = account("ann", 1000, 1001, "Ann", "/home/ann", "/bin/bash", "ann,sudo", true);
    auto edited = userAccountFromForm(&ann, "ann", "Ann B", "/bin/zsh ", false);
    EXPECT_EQ(edited, account("ann", 1000, 1001, "Ann B", "/home/ann", "/bin/zsh", "ann,sudo", false));

    auto root = account("root", 0, 0, "root", "/root", "/bin/bash", "root", false);
    auto savedRoot = userAccountFromForm(&root, "root", "root", "/bin/bash", false);
    EXPECT_TRUE(savedRoot.admin) << "root stays an administrator";
}

}  // namespace
}  // namespace vx
