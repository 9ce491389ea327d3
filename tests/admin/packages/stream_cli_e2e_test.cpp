// vexarinctl task, apt and update against the throw-away sshd, logged in
// as the unprivileged test user (apt-get through the real sudo, from a
// local file: repository the test builds).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "admin/support/local_apt_repo.h"
#include "admin/support/local_shell.h"
#include "common/text.h"
#include "store/store.h"
#include "support/ssh_test_server.h"

namespace vx {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs the real vexarinctl binary as a child process. Each test gets its own sshd and temporary
// home, and SetUp fills a store there with one server and three task scripts. The tests then judge
// only the exit status and the printed text.
class StreamCliE2E : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also skips the test body, but TearDown still runs; resetting the empty
        // pointers there does nothing.
        if (geteuid() != 0) GTEST_SKIP() << "needs root (test sshd, apt-get)";
        auto s = test::SshTestServer::start();
        ASSERT_TRUE(s) << s.error().what();
        server_ = std::move(*s);
        home_ = std::make_unique<test::TempHome>();
        // The flag directory is created by root, while the script that looks for the flag runs as
        // the test user, who needs access to it.
        std::filesystem::permissions(flagDir_.path(), std::filesystem::perms::all);
        auto store = Store::open();
        ASSERT_TRUE(store) << store.error().what();
        Server u = server_->userServer(0);
        ASSERT_TRUE((*store)->addServer("e2e-box", "", "", u.host, u.username, u.password));
        ASSERT_TRUE((*store)->addTaskScript("Count", "for i in 1 2 3; do echo line $i; done"));
        // Status 4 is neither of vexarinctl's own codes checked below, 1 and 2, so seeing it
        // proves that the script's status came through.
        ASSERT_TRUE((*store)->addTaskScript("Fails", "echo oops\nexit 4"));
        // Prints a line, then waits for the test to answer it.
        ASSERT_TRUE((*store)->addTaskScript(
            "Live", "echo first\ni=0\nwhile [ ! -e " + flag() + " ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
                    "[ -e " + flag() + " ] && echo answered || echo 'not answered'"));
        // The store is closed here, before the first vexarinctl process is started.
        ASSERT_TRUE((*store)->close());
    }
    void TearDown() override {
        home_.reset();
        server_.reset();
    }
    std::string flag() const { return flagDir_.file("go"); }
    // Standard output, then standard error.
    test::ShellRun ctl(const std::string& args) {
        // The status is saved in rc before cat runs, otherwise the caller would see the status of
        // cat. Errors go through a file so that they follow the standard output in a fixed order.
        return test::runLocalScript(shellQuote(VX_CTL) + " " + args + " 2>" + flagDir_.file("err") + "; rc=$?; cat " +
                                    flagDir_.file("err") + "; exit $rc\n");
    }

    std::unique_ptr<test::SshTestServer> server_;
    std::unique_ptr<test::TempHome> home_;
    test::TempDir flagDir_;
};

TEST_F(StreamCliE2E, TaskRunsASavedScript) {
    auto count = ctl("task e2e-box Count");
    EXPECT_EQ(count.exitCode, 0) << count.output;
    EXPECT_EQ(count.output, "line 1\nline 2\nline 3\n");

    // The blanks around the name are trimmed before the lookup, so this finds "Fails".
    auto fails = ctl("task e2e-box ' Fails '");
    EXPECT_EQ(fails.exitCode, 4) << "the script's own status";
    EXPECT_EQ(fails.output, "oops\nvexarinctl task: remote command failed: process exited with status 4\n");

    auto missing = ctl("task e2e-box Nope");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.output, "vexarinctl task: task not found: \"Nope\"\n");
    // A missing argument is a usage error with status 2, unlike the unknown task above, which
    // gives 1.
    EXPECT_EQ(ctl("task e2e-box").exitCode, 2);
}

// The script prints "first" and then polls for the flag up to 400 times, 0.05 seconds apart, so
// about 20 seconds. The flag is created only after the first line has been read here. If output
// were held back until the end, the script would run out of tries and print "not answered".
TEST_F(StreamCliE2E, TaskOutputArrivesWhileItRuns) {
    FILE* pipe = ::popen((shellQuote(VX_CTL) + " task e2e-box Live 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    // This blocks until a whole line has arrived or the pipe closes.
    ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
    EXPECT_STREQ(line, "first\n");
    test::runLocalScript(": > " + flag() + "\n");
    std::string rest;
    while (std::fgets(line, sizeof line, pipe)) rest += line;
    // pclose() returns the wait status of the child, and 0 means that it exited normally with
    // status 0.
    EXPECT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(rest, "answered\n") << "the first line came before the script's end";
}

TEST_F(StreamCliE2E, AptInstallsAndRemovesThroughSudo) {
    // The package exists only in this local repository, so the test needs no network.
    auto repo = test::LocalAptRepo::create("vexarin-e2e-cli");
    ASSERT_TRUE(repo) << repo.error().what();
    // A version (and an architecture) suffix is an apt-get argument like any name.
    auto install = ctl("apt e2e-box install vexarin-e2e-cli=1.0");
    EXPECT_EQ(install.exitCode, 0) << install.output;
    EXPECT_TRUE(contains(install.output, "Setting up vexarin-e2e-cli (1.0)")) << install.output;
    EXPECT_TRUE((*repo)->installed());
    auto remove = ctl("apt e2e-box remove vexarin-e2e-cli:all");
    EXPECT_EQ(remove.exitCode, 0) << remove.output;
    EXPECT_FALSE((*repo)->installed());

    // An option in place of the name never reaches apt-get (the blank keeps
    // vexarinctl's own option parsing away from it).
    auto bad = ctl("apt e2e-box install ' -o=APT::Get::Trivial-Only=1'");
    // Status 1 and the message come from the name check. The message quotes the name without the
    // leading blank, so the check sees the trimmed text.
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(contains(bad.output, "vexarinctl apt: invalid package name \"-o=APT::Get::Trivial-Only=1\""))
        << bad.output;
    // An unknown action is a usage error, so the package name is not the problem here.
    EXPECT_EQ(ctl("apt e2e-box purge vexarin-e2e-cli").exitCode, 2);
}

TEST_F(StreamCliE2E, UpdateFailureIsReported) {
    // The bad option is tried before the apt source is broken, so the two failures cannot be
    // confused.
    EXPECT_EQ(ctl("update e2e-box --bogus").exitCode, 2);
    test::BrokenAptSource broken;
    auto update = ctl("update e2e-box");
    // 100 is the status of apt-get itself, passed on as the status of vexarinctl.
    EXPECT_EQ(update.exitCode, 100) << update.output;
    EXPECT_TRUE(contains(update.output, "/nonexistent/vexarin-e2e")) << update.output;
    EXPECT_TRUE(contains(update.output, "vexarinctl update: remote command failed: process exited with status 100"))
        << update.output;
}

}  // namespace
}  // namespace vx
