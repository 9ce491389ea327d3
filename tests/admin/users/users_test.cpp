/*
 * Pins the text handling behind user management without touching a real account: probe output goes
 * in as string literals, and the parsed accounts, ids, row texts, filter hits, button states and
 * form results are compared with expected values. Tables of cases run under SCOPED_TRACE, so a
 * failure names its case. The parser and the row functions share one account type, and a small
 * helper builds the expected values for both. The test of the logged warning also redirects the
 * application's logger, which has to happen before the parse and be undone after it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "admin/support/local_shell.h"
#include "admin/users/user_form.h"
#include "admin/users/user_rows.h"
#include "admin/users/users.h"
#include "common/logger.h"

namespace vx {
namespace {

using Id = decltype(UserAccount::uid);

// The arguments are passed on by position and must follow the field order of UserAccount. Swapping
// the two ids or two of the strings still compiles and only shows up as a confusing mismatch.
UserAccount account(const char* name, Id uid, Id gid, const char* full, const char* home, const char* shell,
                    const char* groups, bool admin) {
    return {name, uid, gid, full, home, shell, groups, admin};
}

// A row has eight parts split at "|": the tag, name, uid, gid, comment, home, shell and groups.
// Seven pipes are enough even when the parts are empty, as in the svc row, while the five-part
// "short" row is dropped. Further pipes belong to the last part, so "eve,x|y" survives. The full
// name is the comment up to its first comma, trimmed: " Doe: Bob / QA ,Room 4,555" gives "Doe: Bob
// / QA".
TEST(ParseUserAccountsOutput, ReadsAccountLines) {
    struct Case {
        const char* name;
        const char* output;
        // Listed in the order the parser must return: by uid, then by lower-cased name. Comparing
        // raw names would put "Root2" before "root", and holding 2147483648 in a signed 32-bit id
        // would sort "big" ahead of "ann". The admin flag follows the group list, so root with
        // only the group "root" expects false.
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
        {"ids above the int range, up to 4294967294, sort last",
         "USER|nobody4|4294967294|4294967294||/|/bin/false|\nUSER|big|2147483648|65534||/|/bin/false|\n"
         "USER|ann|1000|1000|Ann|/home/ann|/bin/bash|ann\n",
         {account("ann", 1000, 1000, "Ann", "/home/ann", "/bin/bash", "ann", false),
          account("big", 2147483648u, 65534, "", "/", "/bin/false", "", false),
          account("nobody4", 4294967294u, 4294967294u, "", "/", "/bin/false", "", false)}},
        {"no accounts", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = parseUserAccountsOutput(c.output);
        ASSERT_TRUE(parsed) << parsed.error().what();
        EXPECT_EQ(*parsed, c.accounts);
    }
}

// One odd entry of the account database must not hide every other account.
TEST(ParseUserAccountsOutput, AnUnreadableIdSkipsOnlyItsRowWithALoggedWarning) {
    // Each line has all eight parts and fails only on its uid or gid. The last one has an empty
    // gid, which is an error and not read as 0.
    struct Case {
        const char* line;
        const char* logged;
    } cases[] = {
        {"USER|bad|4294967295|1||/|/bin/sh|", "skipped account \"bad\": parse integer \"4294967295\": value out of range"},
        {"USER|bad|1|99999999999||/|/bin/sh|", "skipped account \"bad\": parse integer \"99999999999\": value out of range"},
        {"USER|bad|-1|1||/|/bin/sh|", "skipped account \"bad\": parse integer \"-1\": invalid syntax"},
        {"USER|bad|x1|1||/|/bin/sh|", "skipped account \"bad\": parse integer \"x1\": invalid syntax"},
        {"USER|bad|1||||/bin/sh|", "skipped account \"bad\": parse integer \"\": invalid syntax"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // A fresh folder for each case, so a warning logged by an earlier case cannot satisfy this
        // one.
        test::TempDir logs;
        resetAppLoggerForTest(logs.file("app.log"));
        auto parsed = parseUserAccountsOutput(std::string("USER|ann|1000|1000|Ann|/home/ann|/bin/bash|ann\n") +
                                              c.line + "\nUSER|root|0|0|root|/root|/bin/bash|root\n");
        // Comes before the first ASSERT, which leaves the test on failure: the logger must not go
        // on pointing into a folder that lives only for this round.
        resetAppLoggerForTest("");
        ASSERT_TRUE(parsed) << parsed.error().what();
        ASSERT_EQ(parsed->size(), 2u);
        // Root was last in the input; uid 0 puts it ahead of ann, so sorting still happens after a
        // skipped row.
        EXPECT_EQ((*parsed)[0].username, "root");
        EXPECT_EQ((*parsed)[1].username, "ann");
        std::ifstream in(logs.file("app.log"));
        std::stringstream log;
        log << in.rdbuf();
        EXPECT_NE(log.str().find(c.logged), std::string::npos) << log.str();
    }
}

TEST(ParseAccountId, TheWholeRangeOfAccountIds) {
    EXPECT_EQ(parseAccountId("0").value(), 0u);
    EXPECT_EQ(parseAccountId(" 65534 ").value(), 65534u);
    EXPECT_EQ(parseAccountId("4294967294").value(), 4294967294u);
    // 4294967295 is one past the highest accepted id, and 18446744073709551616 is 2^64, which must
    // not wrap round to 0. A sign is a syntax error here, even in "+1".
    struct Case {
        const char* text;
        const char* error;
    } bad[] = {
        {"4294967295", "parse integer \"4294967295\": value out of range"},
        {"18446744073709551616", "parse integer \"18446744073709551616\": value out of range"},
        {"-1", "parse integer \"-1\": invalid syntax"},
        {"+1", "parse integer \"+1\": invalid syntax"},
        {"", "parse integer \"\": invalid syntax"},
        {"1.5", "parse integer \"1.5\": invalid syntax"},
        {"0x10", "parse integer \"0x10\": invalid syntax"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.text);
        auto id = parseAccountId(c.text);
        ASSERT_FALSE(id);
        EXPECT_EQ(id.error().what(), c.error);
    }
}

// Unlike parseAccountId, this accepts one leading sign. Blanks around the number are dropped, but
// "4 2" fails, as does a sign without digits.
TEST(ParseIntValue, ReadsOneDecimal) {
    EXPECT_EQ(parseIntValue(" 42 ").value(), 42);
    EXPECT_EQ(parseIntValue("+7").value(), 7);
    EXPECT_EQ(parseIntValue("-1").value(), -1);
    for (const char* bad : {"", "4 2", "1.5", "0x10", "+-1", "abc", "+"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseIntValue(bad));
    }
}

// Names are split at commas and whitespace and compared whole, ignoring case, so "sudoers" does
// not count as "sudo".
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
    // Blank counts as missing: the shell " " shows as "-" and the name " " as "No full name". The
    // state reads "Admin" although the admin flag is false.
    auto root = account("root", 0, 0, " ", "", " ", "root", false);
    EXPECT_EQ(userDetailsText(root), "UID 0   GID 0   -");
    EXPECT_EQ(userDetailsText(account("n", 4294967294u, 4294967294u, "", "/", "", "", false)),
              "UID 4294967294   GID 4294967294   /");
    EXPECT_EQ(userStateText(root), "Admin   -   No full name");
    for (const char* hit : {"", "docker", "/home/ann", "1000", "ann lee", "bash"}) EXPECT_TRUE(userMatchesQuery(ann, hit)) << hit;
    EXPECT_FALSE(userMatchesQuery(ann, "1001"));  // the gid is not searched
}

TEST(UserRows, FilterKeepsOrderAndSearchesGroupsHomeAndUid) {
    std::vector<UserAccount> all{account("root", 0, 0, "root", "/root", "/bin/bash", "root", false),
                                 account("ann", 1000, 1000, "Ann", "/home/ann", "/bin/bash", "ann,sudo", true),
                                 account("bob", 1001, 1000, "Bob", "/srv/bob", "/bin/sh", "bob,docker", false)};
    // Joins the hits in the order returned, so one string comparison checks both selection and
    // order.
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

// Edit needs an idle page and the right to manage; remove also needs an account other than root.
// The help text depends on the name alone and stays the same while the button is disabled for
// another reason.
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
        // Only the name is set, so nothing but the name can tell the root rows from the others.
        UserAccount a;
        a.username = c.name;
        auto b = userRowButtons(a, c.busy, c.canManage);
        EXPECT_EQ(b.edit, c.edit);
        EXPECT_EQ(b.remove, c.remove);
        // Compares the characters; EXPECT_EQ on two C strings would compare pointers.
        EXPECT_STREQ(b.removeHelp, c.removeHelp);
    }
}

TEST(UserAccountFromForm, TrimsAndKeepsWhatTheDialogDoesNotShow) {
    auto created = userAccountFromForm(nullptr, "  ann ", " Ann Lee ", " ", true);
    EXPECT_EQ(created, account("ann", 0, 0, "Ann Lee", "", "", "", true));

    // The ids, home and group list come from the account being edited. The list still holds "sudo"
    // while the flag is false: the flag carries the wanted state, the list the membership as it
    // was read.
    auto ann = account("ann", 1000, 1001, "Ann", "/home/ann", "/bin/bash", "ann,sudo", true);
    auto edited = userAccountFromForm(&ann, "ann", "Ann B", "/bin/zsh ", false);
    EXPECT_EQ(edited, account("ann", 1000, 1001, "Ann B", "/home/ann", "/bin/zsh", "ann,sudo", false));

    // Both the form and the original account say false here, yet the result must be true.
    auto root = account("root", 0, 0, "root", "/root", "/bin/bash", "root", false);
    auto savedRoot = userAccountFromForm(&root, "root", "root", "/bin/bash", false);
    EXPECT_TRUE(savedRoot.admin) << "root stays an administrator";
}

}  // namespace
}  // namespace vx
