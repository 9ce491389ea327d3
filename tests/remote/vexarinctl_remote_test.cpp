// vexarinctl run / script / check against a throw-away sshd, with the
// server stored in a private data folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/text.h"
#include "store/store.h"
#include "support/ssh_test_server.h"

namespace vx {
namespace {

using CliResult = test::CommandRun;  // err: standard error, where the log lines go too

// `prefix` goes before the program: environment settings, "setsid -w ".
CliResult vexarinctl(const std::string& args, const std::string& input = "", const std::string& prefix = "") {
    // The prefix sits right before the program name, so even with piped input its environment
    // settings reach vexarinctl and not the printf in front of the pipe.
    std::string cmd = prefix + std::string(VX_VEXARINCTL) + " " + args;
    // The input is quoted for the shell and sent by printf '%s', which adds no line end and leaves
    // backslashes alone. Empty input becomes /dev/null, so a command that reads standard input
    // meets its end at once instead of waiting on the test runner's.
    if (!input.empty()) cmd = "printf '%s' " + shellQuote(input) + " | " + cmd;
    else cmd += " </dev/null";
    return test::runCapturing(cmd);
}

// Gives each test its own sshd and one stored record, "box", that points at it. home_ is a member,
// so it exists before SetUp opens the store and is destroyed after server_.
class VexarinctlRemote : public ::testing::Test {
protected:
    void SetUp() override {
        auto s = test::SshTestServer::start();
        ASSERT_TRUE(s) << s.error().what();
        server_ = std::move(*s);
        // Opened without a path, as the program itself would do, so that the separate vexarinctl
        // processes find the same record.
        auto store = Store::open();
        ASSERT_TRUE(store) << store.error().what();
        Server u = server_->userServer(0);
        auto added = (*store)->addServer("box", "", "", u.host, u.username, u.password);
        ASSERT_TRUE(added) << added.error().what();
        label_ = added->userLabel();
        // The test's own handle is closed before a command runs; from here on only the child
        // processes open the database, until the test reads its files.
        ASSERT_TRUE((*store)->close());
    }
    test::TempHome home_;
    std::unique_ptr<test::SshTestServer> server_;
    std::string label_;
};

}  // namespace

TEST_F(VexarinctlRemote, RunPrintsOutputAndExitsWithRemoteStatus) {
    // The single quotes make the remote command one local argument, so the redirection is done by
    // the remote shell and not by the local one.
    auto r = vexarinctl("run box -- 'echo hello; echo err >&2'");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("hello\n"), std::string::npos);
    // The same server named by its label. Status 7 comes from the remote command, and the exact
    // comparison shows that output written before a failing exit still arrives.
    r = vexarinctl("run " + label_ + " -- 'echo partial; exit 7'");
    EXPECT_EQ(r.status, 7) << r.out;
    EXPECT_EQ(r.out, "partial\n");
    // Here the server is named by number and the command is given as separate, unquoted words.
    r = vexarinctl("run 1 -- id -un");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, test::testUser().name + "\n");
    // An unknown server ends with 1, unlike the 255 of a failed connection.
    r = vexarinctl("run nosuch -- true");
    EXPECT_EQ(r.status, 1) << r.err;
}

TEST_F(VexarinctlRemote, RunReportsConnectionFailuresWith255) {
    // Only the sshd goes away; the record stays, so the name is still found and the failure comes
    // from connecting.
    server_->stop();
    auto r = vexarinctl("run box -- true");
    EXPECT_EQ(r.status, 255) << r.out;
    EXPECT_NE(r.err.find("vexarinctl run: connect to " + label_ + ": dial tcp "), std::string::npos) << r.err;
}

TEST_F(VexarinctlRemote, ScriptBufferedStreamedAndElevated) {
    auto r = vexarinctl("script box", "echo one\necho two\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "one\ntwo\n");
    // Exact output matters here: a sudo prompt or any other extra text mixed into the result would
    // fail the comparison.
    r = vexarinctl("script box --elevated", "id -u\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "0\n");
    // tr turns 10000 zero bytes into 10000 letters with no line end, so the comparison shows that
    // streaming neither drops nor adds a byte, and status 3 still comes through after it.
    r = vexarinctl("script box --stream", "head -c 10000 /dev/zero | tr '\\0' z\nexit 3\n");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, std::string(10000, 'z'));
    r = vexarinctl("script box --stream --elevated", "id -un\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "root\n");
}

// A passphrase-protected key file answered through SSH_ASKPASS, with no
// terminal (setsid), by OpenSSH's rules: the right answer logs in after
// one question, a wrong one is refused after three, askpass can be turned
// off. The passphrase is never stored nor logged.
TEST_F(VexarinctlRemote, PassphraseKeyFileThroughAskpass) {
    // Both phrases contain "Pass-Marker", so one search finds either of them in the error output,
    // the database files or the log. Their spaces also put the quoting to use.
    const std::string right = "Pass-Marker right 1", wrong = "Pass-Marker wrong";
    const std::string askpass = home_.home() + "/askpass.sh", asked = home_.home() + "/asked.txt";
    struct Case {
        const char* name;
        const char* keygen;
        const char* env;
        bool answerRight;
        // How often the askpass script must have been run, counted as lines in asked.txt.
        int questions;
        const char* error;  // nullptr: logs in
    } cases[] = {
        {"ed25519, askpass forced", "-t ed25519", "SSH_ASKPASS_REQUIRE=force", true, 1, nullptr},
        {"rsa, askpass forced", "-t rsa -b 3072", "SSH_ASKPASS_REQUIRE=force", true, 1, nullptr},
        {"pem rsa, no terminal but a display", "-t rsa -b 2048 -m PEM", "DISPLAY=:99", true, 1, nullptr},
        {"wrong passphrase", "-t ed25519", "SSH_ASKPASS_REQUIRE=force", false, 3, "wrong passphrase"},
        {"askpass turned off", "-t ed25519", "SSH_ASKPASS_REQUIRE=never DISPLAY=:99", true, 0, "no passphrase given"},
    };
    // Numbers the key files from 1 in table order, so the wrong-passphrase case, the fourth, uses
    // key4, the name expected in the log after the loop.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = home_.home() + "/key" + std::to_string(++n);
        ASSERT_TRUE(test::runLocal("ssh-keygen -q " + std::string(c.keygen) + " -N " + shellQuote(right) + " -f " + key));
        // The key is authorised in the failing cases too, so a refusal there comes from the key
        // staying locked and not from the server rejecting it.
        ASSERT_TRUE(server_->authorizeKey(test::testUser().name, trim(test::readTextFile(key + ".pub"))));
        {
            // The script appends the question it gets as its first argument to asked.txt, then
            // prints the answer. The block closes the file before it is run; Linux refuses to
            // execute a file that is still open for writing.
            std::ofstream script(askpass);
            script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " << asked << "\nprintf '%s\\n' "
                   << shellQuote(c.answerRight ? right : wrong) << "\n";
        }
        std::filesystem::permissions(askpass, std::filesystem::perms::owner_all);
        // The script only appends, so questions left from the previous case would be counted
        // again.
        std::filesystem::remove(asked);
        // The record keeps only the path, and no password to fall back on.
        auto edit = vexarinctl("servers edit 1 --password-stdin --key-file " + key);
        ASSERT_EQ(edit.status, 0) << edit.err;

        // DISPLAY is removed first and set again only by the cases that name it, so the tester's
        // desktop has no influence. With -w, setsid waits for the program and passes on its exit
        // status.
        auto r = vexarinctl("run box -- id -un", "", "env -u DISPLAY SSH_ASKPASS=" + askpass + " " + c.env + " setsid -w ");
        auto questions = splitLines(test::readTextFile(asked));
        if (!questions.empty() && questions.back().empty()) questions.pop_back();  // after the last line end
        ASSERT_EQ(static_cast<int>(questions.size()), c.questions) << r.err << test::readTextFile(asked);
        // Only the repeated questions carry the "Wrong passphrase" lead: three questions mean one
        // plain and two with it.
        for (size_t i = 0; i < questions.size(); ++i)
            EXPECT_EQ(questions[i], std::string(i ? "Wrong passphrase, try again. " : "") + "Enter passphrase for key '" +
                                        key + "': ");
        if (c.error) {
            EXPECT_EQ(r.status, 255) << r.out;
            EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("key" + std::to_string(n)), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, test::testUser().name + "\n");
        }
        EXPECT_EQ(r.err.find("Pass-Marker"), std::string::npos) << r.err;
    }
    // A recent write may still be only in the write-ahead log, so the files beside the database
    // are searched too. The check for empty text keeps a wrong path from passing as "nothing
    // found".
    std::string stored;
    for (const char* f : {"/servers.db", "/servers.db-wal", "/servers.db-shm"})
        stored += test::readTextFile(home_.dataDir() + f);
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.find("Pass-Marker"), std::string::npos);
    std::string log = test::readTextFile(home_.dataDir() + "/tarnvelle.log");
    EXPECT_NE(log.find("keyUnlock: wrong passphrase key=" + home_.home() + "/key4 attempt=3"), std::string::npos) << log;
    EXPECT_EQ(log.find("Pass-Marker"), std::string::npos);
}

TEST_F(VexarinctlRemote, CheckReportsPing) {
    auto r = vexarinctl("check box");
    EXPECT_EQ(r.status, 0) << r.out;
    // The measured time differs from run to run, so only the text before it is compared.
    EXPECT_TRUE(startsWith(r.out, "ok " + label_ + " ping=")) << r.out;
    server_->stop();
    r = vexarinctl("check box");
    EXPECT_EQ(r.status, 255) << r.err;
}

}  // namespace vx
