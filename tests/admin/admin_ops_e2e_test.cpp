// The services, cron and process operations over real SSH against the
// throw-away sshd: the user's sessions get the systemctl double first on
// PATH; crontab, ps, kill and sudo are the machine's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "admin/cron/cron_remote.h"
#include "admin/processes/process_kill.h"
#include "admin/processes/processes_remote.h"
#include "admin/services/service_actions.h"
#include "admin/services/services_remote.h"
#include "admin/support/doubles_sshd.h"
#include "admin/support/local_runner.h"
#include "common/text.h"
#include "remote/pool.h"
#include "store/store.h"
#include "support/ssh_test_server.h"

namespace vx {
namespace {

using test::SshTestServer;

// Each test starts its own sshd with a fresh directory, so a service stopped or added in one
// test's state file does not reach the next. The directory is declared before the server and
// therefore outlives it.
class AdminOpsE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root (test sshd, crontab of the test user)";
        // Only the systemctl double: crontab stays the real one.
        state_ = shared_.file("systemctl.state");
        // The path goes into the sessions' environment, so the double and the test body work on
        // the same state file.
        auto s = test::startSshdWithDoubles(shared_, {"systemctl"}, {"VX_SYSTEMCTL_STATE=" + state_});
        ASSERT_TRUE(s) << s.error().what();
        server_ = std::move(*s);
        home_ = std::make_unique<test::TempHome>();
    }
    // Pooled connections are closed while the server still runs. After a skip the pointers are
    // null and the resets do nothing.
    void TearDown() override {
        sharedBackgroundSSH().closeAll();
        home_.reset();
        server_.reset();
    }

    test::TempDir shared_;
    std::string state_;
    std::unique_ptr<SshTestServer> server_;
    std::unique_ptr<test::TempHome> home_;
};

TEST_F(AdminOpsE2E, ServicesLoadActAndEditUnitFile) {
    Server user = server_->userServer(1);
    auto services = loadServices(user);
    ASSERT_TRUE(services) << services.error().what();
    // The double supplies these services, not the machine, so the count is fixed. It is taken
    // before vx-e2e.service is added below.
    ASSERT_EQ(services->size(), 10u);

    Server root = server_->rootServer(2);
    // The double keeps the stop in its state, which is why a second load can show it.
    ASSERT_TRUE(runServiceAction(root, "stop", "cron.service"));
    auto after = loadServices(root);
    ASSERT_TRUE(after);
    for (const auto& s : *after)
        if (s.name == "cron.service") {
            EXPECT_EQ(s.activeState, "inactive");
        }

    // A unit file of the double's, replaced through upload and install.
    std::string unit = shared_.file("vx-e2e.service");
    test::writeFile(unit, "[Service]\nExecStart=/old\n");
    // Sets the mode explicitly, whatever the umask of the test run is.
    chmod(unit.c_str(), 0644);
    // Writes the old records back with one more behind them. Fields are separated by bars, and the
    // fifth is the path of the unit file.
    test::writeFile(state_, test::readFile(state_) + "vx-e2e.service|active|running|enabled|" + unit + "|enabled|E2E\n");
    ServiceInfo svc{"vx-e2e.service", "active", "running", "enabled", unit, "E2E"};
    auto content = readRemoteTextFile(root, unit);
    ASSERT_TRUE(content) << content.error().what();
    EXPECT_EQ(*content, "[Service]\nExecStart=/old\n");
    // The dollar sign and the quotes would change if a shell expanded the text on its way; the
    // comparison below shows they arrive as written.
    auto backup = writeRemoteServiceConfig(root, svc, "[Service]\nExecStart=/new $HOME 'x'\n");
    ASSERT_TRUE(backup) << backup.error().what();
    EXPECT_EQ(test::readFile(unit), "[Service]\nExecStart=/new $HOME 'x'\n");
    // The result is the path of a backup with the old content. It can be read directly because the
    // server shares this machine's file system.
    EXPECT_EQ(test::readFile(*backup), "[Service]\nExecStart=/old\n");
    std::string log = test::readFile(state_ + ".log");
    // systemd uses a changed unit file only after daemon-reload, so the write has to include that
    // call.
    EXPECT_NE(log.find("daemon-reload"), std::string::npos);
}

TEST_F(AdminOpsE2E, SystemCronThroughSudoAndProcesses) {
    Server user = server_->userServer(4);  // password stored: sudo works
    auto loaded = loadCronEntries(user);
    ASSERT_TRUE(loaded) << loaded.error().what();
    if (std::filesystem::is_regular_file("/etc/crontab")) {
        bool seen = false;
        // One source must meet both conditions: && binds before |=, so a writable source with
        // another key does not count.
        for (const auto& s : loaded->sources) seen |= s.key == "file:/etc/crontab" && s.writable;
        EXPECT_TRUE(seen) << loaded->details;
    }

    auto procs = loadProcesses(user);
    ASSERT_TRUE(procs) << procs.error().what();
    EXPECT_FALSE(procs->empty());

    // A child of the test itself, so waitpid can tell exactly how it ended. The test runs as root
    // and so does the child, which means the test user needs sudo to kill it.
    pid_t child = fork();
    if (child == 0) {
        execl("/bin/sleep", "sleep", "60", nullptr);
        // Reached only if execl fails. _exit skips the exit handlers and buffers copied from the
        // parent, which would otherwise run or print twice.
        _exit(127);
    }
    // A failed fork returns -1, and to kill that means every process it may signal, so the test
    // must stop here.
    ASSERT_GT(child, 0);
    auto killed = killProcess(user, child);
    EXPECT_TRUE(killed) << killed.error().what();
    int status = 0;
    // Also collects the ended child. If the kill had no effect, this waits until sleep ends by
    // itself after 60 seconds, and the check below then fails.
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    Server noPassword = user;
    noPassword.password.clear();
    // PID 1 belongs to root, so the test user cannot signal it without sudo, and the password for
    // that was cleared from the copy.
    EXPECT_FALSE(killProcess(noPassword, 1));  // no root rights: the runner refuses
}


// vexarinctl with a store in the temporary home naming the test sshd twice:
// as the test user with its password and as root with the fixture's key.
class AdminOpsCliE2E : public AdminOpsE2E {
protected:
    void SetUp() override {
        AdminOpsE2E::SetUp();
        // A skip in the base SetUp does not end this function, and server_ would be null below.
        if (IsSkipped()) return;
        auto store = Store::open();
        ASSERT_TRUE(store) << store.error().what();
        Server u = server_->userServer(0);
        ASSERT_TRUE((*store)->addServer("ops-user", "", "", u.host, u.username, u.password));
        Server r = server_->rootServer(0);
        // Root gets its key pair and an empty password, so this entry can log in by key only.
        ASSERT_TRUE((*store)->addServer("ops-root", r.publicKey, r.privateKey, r.host, r.username, ""));
        ASSERT_TRUE((*store)->close());
    }
    // Standard error is merged into the output, because the tests look there for error messages
    // such as the one for an unknown action.
    test::ShellRun ctl(const std::string& args) {
        return test::runLocalScript(shellQuote(VX_CTL) + " " + args + " 2>&1\n");
    }
};

TEST_F(AdminOpsCliE2E, ServicesCronProcessesAndKill) {
    auto services = ctl("services ops-user --json");
    EXPECT_EQ(services.exitCode, 0) << services.output;
    // The text runs from the name into activeState, which ties the state to this very service.
    EXPECT_NE(services.output.find("{\"name\":\"backup-agent.service\",\"activeState\":\"activating\""), std::string::npos)
        << services.output;
    // The slash must come out as it is, not as an escaped \/.
    EXPECT_NE(services.output.find("\"description\":\"Backup agent / nightly copies\""), std::string::npos);

    auto stop = ctl("service ops-root rsync.service start");
    EXPECT_EQ(stop.exitCode, 0) << stop.output;
    EXPECT_NE(stop.output.find("Starting rsync.service: active"), std::string::npos) << stop.output;
    // A real systemctl verb, but not one the command accepts.
    auto bad = ctl("service ops-root rsync.service mask");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.output.find("unknown service action \"mask\""), std::string::npos) << bad.output;

    auto cron = ctl("cron ops-user --json");
    EXPECT_EQ(cron.exitCode, 0) << cron.output;
    EXPECT_NE(cron.output.find("{\"details\":"), std::string::npos) << cron.output;

    auto ps = ctl("ps ops-user --sort pid");
    EXPECT_EQ(ps.exitCode, 0) << ps.output;
    EXPECT_NE(ps.output.find("process(es)"), std::string::npos) << ps.output;
    // The owner follows the PID; the test sshd runs as root.
    EXPECT_TRUE(ps.output.starts_with("    PID USER ")) << ps.output;
    auto byUser = ctl("ps ops-user --sort user --json");
    EXPECT_EQ(byUser.exitCode, 0) << byUser.output;
    EXPECT_NE(byUser.output.find("\"user\":\"root\",\"cpu\":"), std::string::npos) << byUser.output;
    // An unknown sort key is an error and does not fall back to a default order.
    EXPECT_EQ(ctl("ps ops-user --sort bogus").exitCode, 1);

    pid_t child = fork();
    if (child == 0) {
        execl("/bin/sleep", "sleep", "60", nullptr);
        _exit(127);
    }
    // As above, a failed fork must not put -1 on the kill command line.
    ASSERT_GT(child, 0);
    auto kill = ctl("kill ops-user " + std::to_string(child));
    EXPECT_EQ(kill.exitCode, 0) << kill.output;
    int status = 0;
    waitpid(child, &status, 0);
    // Any signal will do here; the test above insists on SIGKILL.
    EXPECT_TRUE(WIFSIGNALED(status));
    // The single quotes keep the local shell from splitting the text, so it arrives as one
    // argument. It has to be refused as a whole, not read as PID 1 up to the semicolon.
    auto badPid = ctl("kill ops-user '1;reboot'");
    EXPECT_EQ(badPid.exitCode, 1);
    EXPECT_NE(badPid.output.find("invalid process id"), std::string::npos) << badPid.output;
}

}  // namespace
}  // namespace vx
