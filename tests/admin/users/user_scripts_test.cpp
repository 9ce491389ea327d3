#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "admin/support/local_shell.h"
#include "admin/users/user_scripts.h"
#include "admin/users/users.h"

namespace vx {
namespace {

// Several tests compare against this whole sentence, so a change to the program's message has to
// be made here as well.
const char* kNameRule =
    "username must start with a lowercase letter or underscore and use only lowercase letters, numbers, "
    "underscores, or dashes";

// The first broken rule is the one reported, in the order name, shell, password. The case with the
// name "Ann", the shell "bash" and no password breaks all three and must get the name message.
// With a valid name the same input gets the shell message.
TEST(ValidateUserAccount, RulesInOrder) {
    struct Case {
        bool creating;
        const char* password;
        const char* name;
        const char* shell;
        const char* error;  // nullptr: valid
    } cases[] = {
        {true, "pw", "ann", "/bin/bash", nullptr},
        {true, "pw", "_svc-1", "", nullptr},          // empty shell counts as /bin/bash
        {true, "pw", "host$", "/bin/sh", nullptr},    // machine accounts end in $
        {false, "", "ann", "/bin/bash", nullptr},     // an edit may keep the password
        {false, "   ", "ann", "/bin/bash", nullptr},  // blanks are set as typed
        {true, "pw", "Ann", "/bin/bash", kNameRule},
        {true, "pw", "1ann", "/bin/bash", kNameRule},
        {true, "pw", "-r", "/bin/bash", kNameRule},
        {true, "pw", "an n", "/bin/bash", kNameRule},
        {true, "pw", "ann$x", "/bin/bash", kNameRule},
        {true, "pw", "$", "/bin/bash", kNameRule},
        {true, "pw", "", "/bin/bash", kNameRule},
        {true, "pw", "a'b", "/bin/bash", kNameRule},
        {true, "", "Ann", "bash", kNameRule},
        {true, "pw", "ann", "bash", "shell must be an absolute path"},
        {true, "", "ann", "bash", "shell must be an absolute path"},
        {true, "", "ann", "/bin/bash", "password is required for new users"},
        {true, " \t", "ann", "/bin/bash", "password is required for new users"},
        {true, "pw\nroot:x", "ann", "/bin/bash", "password must not contain line breaks or NUL characters"},
        {false, "pw\r", "ann", "/bin/bash", "password must not contain line breaks or NUL characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.shell);
        UserAccount a;
        a.username = c.name;
        a.shell = c.shell;
        // A password of blanks is refused for a new account but accepted for an edit, so the
        // creating flag matters beyond the empty password.
        auto r = validateUserAccount(c.creating, c.password, a);
        if (!c.error) {
            EXPECT_TRUE(r) << r.error().what();
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().what(), c.error);
            // The kind of error is checked besides the text, so callers can tell bad input from a
            // failed command.
            EXPECT_TRUE(r.error().is(ErrorCode::Validation));
        }
    }
}

TEST(CanManageUsers, RootLoginOrStoredPassword) {
    auto srv = [](const char* user, const char* pw) {
        Server s;
        s.username = user;
        s.password = pw;
        return s;
    };
    // The login name is compared trimmed and without regard to case, but as a whole: "rooter" is
    // not root. A password of blanks counts as none.
    EXPECT_TRUE(canManageUsers(srv(" ROOT ", "")));
    EXPECT_TRUE(canManageUsers(srv("ann", "pw")));
    EXPECT_FALSE(canManageUsers(srv("ann", "  ")));
    EXPECT_FALSE(canManageUsers(srv("rooter", "")));
}

TEST(UserScripts, RefuseBeforeBuilding) {
    UserAccount root;
    root.username = "root";
    // The builders return an error in place of a script, so for these inputs there is nothing that
    // could be run.
    EXPECT_EQ(deleteUserScript(root).error().what(), "root account cannot be deleted");
    EXPECT_EQ(deleteUserScript(UserAccount{}).error().what(), "username is required");
    UserAccount bad;
    bad.username = "Bad";
    EXPECT_EQ(createUserScript(bad, "pw").error().what(), kNameRule);
    UserAccount loaded;
    loaded.username = "ann";
    UserAccount changed = loaded;
    changed.shell = "zsh";
    // The loaded account is fine here, the new shell is not: an update validates the values it is
    // about to set.
    EXPECT_EQ(updateUserScript(loaded, changed, "").error().what(), "shell must be an absolute path");
}

TEST(UserScripts, DefaultsAndFlags) {
    EXPECT_EQ(defaultUserShell("  "), "/bin/bash");
    EXPECT_EQ(defaultUserShell(" /bin/zsh "), "/bin/zsh");
    // These are C strings, so their characters are compared and not their addresses.
    EXPECT_STREQ(boolToShellFlag(true), "1");
    EXPECT_STREQ(boolToShellFlag(false), "0");
}

// Stand-ins for the account tools: each logs its arguments (one per line,
// framed) and chpasswd its standard input, so a test can see exactly what
// every external command received.
class UserScriptStubs : public ::testing::Test {
protected:
    void SetUp() override {
        std::string log = shellQuote(bin_.file("calls.log"));
        // Writes one line for each call, such as "userdel [-r] [--] [ann]". The brackets show
        // where an argument begins and ends, so an empty one or one with blanks can be told apart.
        // The braces send the whole line through a single redirection.
        std::string logArgs = "{ printf '%s' \"$(basename \"$0\")\"; for a in \"$@\"; do printf ' [%s]' \"$a\"; done; echo; } >>" + log + "\n";
        for (const char* tool : {"useradd", "usermod", "gpasswd", "userdel"})
            bin_.write(tool, "#!/bin/sh\n" + logArgs, true);
        // chpasswd gets its input on standard input, which is copied to the log behind "stdin=".
        // That lets a test prove that a password came this way and not as an argument.
        bin_.write("chpasswd", "#!/bin/sh\n" + logArgs + "printf 'stdin=' >>" + log + "; cat >>" + log + "\n", true);
        // `id` finds the names listed in existing.txt; getent knows the groups in groups.txt.
        bin_.write("id", "#!/bin/sh\ngrep -qxF -- \"$1\" " + shellQuote(bin_.file("existing.txt")) + "\n", true);
        // grep compares whole lines literally (-x and -F), so a name is found only if it is listed
        // exactly. A request for any database other than group fails.
        bin_.write("getent", "#!/bin/sh\n[ \"$1\" = group ] && grep -qxF -- \"$2\" " + shellQuote(bin_.file("groups.txt")) + "\n", true);
        // The starting point for each test: root is the one account, and both admin groups exist.
        // Tests that need something else overwrite the files.
        bin_.write("existing.txt", "root\n");
        bin_.write("groups.txt", "sudo\nwheel\n");
    }
    test::ShellRun run(const std::string& script) { return test::runLocalScript(script, bin_.path()); }
    // Reads the log from disk on each call. When no tool has run there is no log yet and the
    // result is empty, which some tests expect.
    std::string calls() {
        std::ifstream in(bin_.file("calls.log"));
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // googletest builds a new fixture for each test, so each one gets its own folder and starts
    // with an empty log.
    test::TempDir bin_;
};

TEST_F(UserScriptStubs, CreatePassesThePasswordOnlyOnStandardInput) {
    // Holds quotes, a variable, a command substitution, a semicolon and a colon, all of which the
    // shell would act on if the script did not quote them.
    const std::string password = "it's a \"secret\" $HOME `id` ; x:y";
    // The values are name, user id, group id, full name, home, shell, groups and the admin flag.
    // The empty shell turns into /bin/bash in the expected call, and the ids are not passed on.
    UserAccount a{"ann", 0, 0, "Ann O'Neil, Room 1", "", "", "", true};
    auto script = createUserScript(a, password);
    ASSERT_TRUE(script) << script.error().what();
    auto r = run(*script);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The order matters, since the password and the group can be set only once the account exists.
    // Both admin groups are there, yet the account joins just sudo.
    EXPECT_EQ(calls(),
              "useradd [-m] [-s] [/bin/bash] [-c] [Ann O'Neil, Room 1] [ann]\n"
              "chpasswd\n"
              "stdin=ann:" + password + "\n"
              "usermod [-aG] [sudo] [ann]\n");
}

TEST_F(UserScriptStubs, CreateWithoutFullNameOrAdminAndWheelOnly) {
    bin_.write("groups.txt", "wheel\n");
    // An empty full name leaves out -c altogether, and without the admin flag no group call
    // follows, although wheel exists.
    auto r = run(*createUserScript({"bob", 0, 0, "", "", "/bin/sh", "", false}, "pw"));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(calls(), "useradd [-m] [-s] [/bin/sh] [bob]\nchpasswd\nstdin=bob:pw\n");
}

TEST_F(UserScriptStubs, CreateRefusesAnExistingName) {
    bin_.write("existing.txt", "ann\n");
    auto r = run(*createUserScript({"ann", 0, 0, "", "", "", "", false}, "pw"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output, "user already exists: ann\n");
    // The name is looked up before any tool runs, so a refused create leaves nothing behind that
    // would have to be undone.
    EXPECT_EQ(calls(), "");
}

TEST_F(UserScriptStubs, UpdateKeepsNameResetsAdminGroupsAndKeepsEmptyPassword) {
    UserAccount loaded{"ann", 1000, 1000, "Ann", "/home/ann", "/bin/bash", "ann,sudo,wheel", true};
    UserAccount changed = loaded;
    // The script has to address the account by its loaded name. This name must not appear in any
    // call.
    changed.username = "ignored";
    changed.fullName = "Ann Lee";
    changed.shell = "";
    auto r = run(*updateUserScript(loaded, changed, ""));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The account leaves both admin groups first and then joins one, so the outcome does not
    // depend on its earlier groups. There is no chpasswd line because an empty password means keep
    // the old one.
    EXPECT_EQ(calls(),
              "usermod [-c] [Ann Lee] [-s] [/bin/bash] [ann]\n"
              "gpasswd [-d] [ann] [sudo]\n"
              "gpasswd [-d] [ann] [wheel]\n"
              "usermod [-aG] [sudo] [ann]\n");
}

TEST_F(UserScriptStubs, UpdateSetsABlankPasswordAsTypedAndDropsAdmin) {
    UserAccount loaded{"ann", 1000, 1000, "", "/home/ann", "/bin/bash", "ann,sudo", true};
    UserAccount changed = loaded;
    changed.admin = false;
    bin_.write("groups.txt", "sudo\n");
    // Two blanks are a password and not an empty field, so chpasswd runs and gets both of them.
    auto r = run(*updateUserScript(loaded, changed, "  "));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The empty [] clears the full name, unlike in a create, where -c is left out. wheel is
    // missing from groups.txt, so there is no attempt to remove the account from it.
    EXPECT_EQ(calls(),
              "usermod [-c] [] [-s] [/bin/bash] [ann]\n"
              "chpasswd\nstdin=ann:  \n"
              "gpasswd [-d] [ann] [sudo]\n");
}

TEST_F(UserScriptStubs, RootAlwaysStaysAdministrator) {
    UserAccount root{"root", 0, 0, "root", "/root", "/bin/bash", "root", false};
    // The flag is false in both accounts and root is added to sudo all the same. Only that line is
    // looked for, so the other calls may change without breaking this test.
    auto r = run(*updateUserScript(root, root, ""));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(calls().find("usermod [-aG] [sudo] [root]\n"), std::string::npos) << calls();
}

// userdel as a stand-in: logs its arguments, says `complaint` on standard
// error and exits `status`; with `removes`, the account goes first, as the
// real userdel removes the account before its home folder.
std::string userdelStub(const std::string& dir, const char* status, const char* complaint, bool removes) {
    return "#!/bin/sh\n{ printf 'userdel'; for a in \"$@\"; do printf ' [%s]' \"$a\"; done; echo; } >>" +
           shellQuote(dir + "/calls.log") + "\n" +
           (removes ? "sed -i '/^ann$/d' " + shellQuote(dir + "/existing.txt") + "\n" : "") +
           "[ -z " + shellQuote(complaint) + " ] || echo " + shellQuote(complaint) + " >&2\nexit " + status + "\n";
}

TEST_F(UserScriptStubs, DeleteFallsBackToTheAccountAlone) {
    bin_.write("existing.txt", "root\nann\n");
    // -r refuses without removing anything; the account alone then goes.
    bin_.write("userdel", "#!/bin/sh\n[ \"$1\" = -r ] && exec " + shellQuote(bin_.file("refuse")) + " \"$@\"\nexec " +
                              shellQuote(bin_.file("remove")) + " \"$@\"\n", true);
    // The userdel written above only passes the call on: with -r to this stub, which fails and
    // leaves the account, and otherwise to the next one, which removes it.
    bin_.write("refuse", userdelStub(bin_.path(), "1", "userdel: cannot remove home", false), true);
    bin_.write("remove", userdelStub(bin_.path(), "0", "", true), true);
    auto r = run(*deleteUserScript({"ann", 1000, 1000, "", "", "", "", false}));
    // The run counts as a success although the first userdel ended with 1, because the second
    // removed the account. What the first one said is kept for the user.
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(calls(), "userdel [-r] [--] [ann]\nuserdel [--] [ann]\n");
    EXPECT_EQ(parseUserDeleteOutput(r.output).said, std::vector<std::string>{"userdel: cannot remove home"});
}

// Success or failure is whether the account is still there afterwards,
// not userdel's exit status.
TEST_F(UserScriptStubs, DeleteOutcomeFollowsTheAccount) {
    // In the second case userdel ends with 12, but the account is gone, so the script succeeds and
    // does not try again. In the third the account stays, both forms are tried, and the complaint
    // is printed once without the SAID prefix.
    struct Case {
        const char* name;
        const char* status;
        const char* complaint;
        bool removes;
        int exitCode;
        const char* calls;
        const char* output;
    } cases[] = {
        {"clean", "0", "", true, 0, "userdel [-r] [--] [ann]\n", ""},
        {"account gone, home failed", "12", "userdel: error removing directory /home/ann", true, 0,
         "userdel [-r] [--] [ann]\n", "SAID|userdel: error removing directory /home/ann\n"},
        {"account stays", "8", "userdel: user ann is currently used by process 7", false, 1,
         "userdel [-r] [--] [ann]\nuserdel [--] [ann]\n", "userdel: user ann is currently used by process 7\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The stub of the round before may have deleted ann and has added to the log, so both
        // files are set back for each case.
        bin_.write("existing.txt", "root\nann\n");
        bin_.write("calls.log", "");
        bin_.write("userdel", userdelStub(bin_.path(), c.status, c.complaint, c.removes), true);
        auto r = run(*deleteUserScript({"ann", 1000, 1000, "", "", "", "", false}));
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        EXPECT_EQ(calls(), c.calls);
        EXPECT_EQ(r.output, c.output);
    }
}

TEST(UserDeleteOutcome, ReadAndToldAsAWarning) {
    // The outcome holds the home folder left behind, the mail spool left behind and the lines
    // userdel said. An empty path means that nothing was left.
    struct Case {
        const char* name;
        const char* output;
        UserDeleteOutcome outcome;
        const char* warning;
    } cases[] = {
        {"clean", "", {}, ""},
        {"home folder left", "SAID|userdel: error removing directory /home/ann\r\nHOME LEFT|/home/ann\n",
         {"/home/ann", "", {"userdel: error removing directory /home/ann"}},
         "User ann was deleted, but its home folder /home/ann was left in place. userdel said: userdel: error "
         "removing directory /home/ann"},
        {"mail spool left", "SAID|userdel: warning: can't remove /var/mail/ann: Operation not permitted\n"
                            "MAIL LEFT|/var/mail/ann\n",
         {"", "/var/mail/ann", {"userdel: warning: can't remove /var/mail/ann: Operation not permitted"}},
         "User ann was deleted, but its mail spool /var/mail/ann was left in place. userdel said: userdel: "
         "warning: can't remove /var/mail/ann: Operation not permitted"},
        {"both left, two complaints, blank ones dropped",
         "SAID|one\nSAID|\nSAID|two\nHOME LEFT|/srv/a b\nMAIL LEFT|/var/mail/ann\nnoise\n",
         {"/srv/a b", "/var/mail/ann", {"one", "two"}},
         "User ann was deleted, but its home folder /srv/a b and its mail spool /var/mail/ann were left in place. "
         "userdel said: one; two"},
        {"nothing left but a complaint", "SAID|userdel: group ann not removed\n",
         {"", "", {"userdel: group ann not removed"}},
         "User ann was deleted, but userdel reported a problem. userdel said: userdel: group ann not removed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Line ends with \r, empty SAID lines and lines without a known key must not reach the
        // outcome: "noise" is dropped, as is the blank line between "one" and "two".
        auto outcome = parseUserDeleteOutput(c.output);
        EXPECT_EQ(outcome, c.outcome);
        // An outcome with nothing in it gives an empty warning, so a clean delete has nothing to
        // report. Several complaints are joined with "; ".
        EXPECT_EQ(userDeleteWarning("ann", outcome), c.warning);
    }
}

// The probe with a stand-in account database: values are made safe for the
// line format, and a last entry without its line feed is not lost.
TEST_F(UserScriptStubs, ProbeSanitisesValuesAndKeepsTheLastLine) {
    // Besides a normal root entry this database has a full name with a "|" and a tab, an entry
    // without a name and a last line without a line feed.
    bin_.write("getent",
               "#!/bin/sh\n[ \"$1\" = passwd ] || exit 2\n"
               "printf 'root:x:0:0:root:/root:/bin/bash\\n'\n"
               "printf 'ann:x:1000:1000:Ann | Lee,\\tRoom 1,,:/home/ann:/bin/sh\\n'\n"
               "printf ':x:5:5:no name:/:/bin/sh\\n'\n"
               "printf 'last:x:1001:1001::/home/last:'\n",
               true);
    // The script passes the account name as the second argument. The group names come back
    // separated by blanks, one of them with a "|" in it.
    bin_.write("id", "#!/bin/sh\ncase \"$2\" in ann) echo 'ann sudo a|b';; *) echo \"$2\";; esac\n", true);
    auto r = run(userAccountsProbeScript());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // In the values "|" becomes "/" and the tab a blank, so each line keeps its eight parts. The
    // entry without a name is left out, and the empty shell of the last one stays as an empty
    // part.
    EXPECT_EQ(r.output,
              "USER|root|0|0|root|/root|/bin/bash|root\n"
              "USER|ann|1000|1000|Ann / Lee, Room 1,,|/home/ann|/bin/sh|ann,sudo,a/b\n"
              "USER|last|1001|1001||/home/last||last\n");
    // Feeding the real output to the parser checks that both sides agree on the format. The full
    // name ends at the first comma, so "Ann / Lee, Room 1,," becomes "Ann / Lee", and the sudo
    // group makes ann an administrator.
    auto parsed = parseUserAccountsOutput(r.output);
    ASSERT_TRUE(parsed) << parsed.error().what();
    ASSERT_EQ(parsed->size(), 3u);
    EXPECT_EQ((*parsed)[1].fullName, "Ann / Lee");
    EXPECT_TRUE((*parsed)[1].admin);
}

}  // namespace
}  // namespace vx
