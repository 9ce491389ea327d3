// Cron reading and editing over real SSH against the throw-away sshd with
// the machine's own crontab, sudo and /etc/cron.d: the test user's crontab
// as the user, a system file through sudo with the stored password.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "admin/cron/cron_e2e_support.h"
#include "admin/cron/cron_remote.h"
#include "admin/support/local_runner.h"
#include "remote/pool.h"
#include "support/ssh_test_server.h"

namespace vx {
namespace {

using test::SshTestServer;

class CronE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root (test sshd, crontab of the test user, /etc/cron.d)";
        auto s = SshTestServer::start();
        ASSERT_TRUE(s) << s.error().what();
        server_ = std::move(*s);
        home_ = std::make_unique<test::TempHome>();
    }
    void TearDown() override {
        sharedBackgroundSSH().closeAll();
        home_.reset();
        server_.reset();
    }

    CronLoadResult load(const Server& server) {
        auto r = loadCronEntries(server);
        EXPECT_TRUE(r) << r.error().what();
        return r ? *r : CronLoadResult{};
    }
    static std::vector<CronEntry> entriesOf(const CronLoadResult& r, const std::string& key) {
        std::vector<CronEntry> out;
        for (const auto& e : r.entries)
            if (e.sourceKey == key) out.push_back(e);
        return out;
    }
    static const CronSource* sourceOf(const CronLoadResult& r, const std::string& key) {
        for (const auto& s : r.sources)
            if (s.key == key) return &s;
        return nullptr;
    }

    std::unique_ptr<SshTestServer> server_;
    std::unique_ptr<test::TempHome> home_;
};

TEST_F(CronE2E, UserCrontabRoundTripWithBackups) {
    const std::string original = "MAILTO=\"\"\n# keep this note\n0 5 * * * /bin/true nightly\n";
    test::TestUserCrontab table(original);
    Server user = server_->userServer(1);
    const std::string key = "user:" + test::testUser().name;

    CronLoadResult r = load(user);
    ASSERT_NE(sourceOf(r, key), nullptr);
    EXPECT_TRUE(sourceOf(r, key)->writable);
    auto entries = entriesOf(r, key);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].lineNumber, 3);
    EXPECT_EQ(entries[0].rawLine, "0 5 * * * /bin/true nightly");

    // Add: a command full of shell syntax arrives as typed.
    CronEntry added;
    added.sourceKey = key;
    added.sourceLabel = "User Crontab";
    added.schedule = "*/5 * * * *";
    added.command = "echo 'vx e2e' \"$HOME\" `id` > /dev/null";
    ASSERT_TRUE(addCronEntry(user, added));
    EXPECT_EQ(table.read(), original + "*/5 * * * * echo 'vx e2e' \"$HOME\" `id` > /dev/null\n");
    auto backups = table.backups();
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(backups[0], original);

    // Edit the loaded job: schedule and command change in place.
    CronEntry edited = entries[0];
    edited.schedule = "30 4 * * 1-5";
    edited.command = "/bin/true weekdays";
    ASSERT_TRUE(updateCronEntry(user, entries[0], edited));
    EXPECT_EQ(table.read(), "MAILTO=\"\"\n# keep this note\n30 4 * * 1-5 /bin/true weekdays\n"
                            "*/5 * * * * echo 'vx e2e' \"$HOME\" `id` > /dev/null\n");

    // Disable and enable it again, each time from a fresh load.
    r = load(user);
    entries = entriesOf(r, key);
    ASSERT_EQ(entries.size(), 2u);
    CronEntry off = entries[0];
    off.enabled = false;
    ASSERT_TRUE(updateCronEntry(user, entries[0], off));
    EXPECT_NE(table.read().find("\n# 30 4 * * 1-5 /bin/true weekdays\n"), std::string::npos) << table.read();
    r = load(user);
    entries = entriesOf(r, key);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FALSE(entries[0].enabled);
    CronEntry on = entries[0];
    on.enabled = true;
    ASSERT_TRUE(updateCronEntry(user, entries[0], on));
    EXPECT_NE(table.read().find("\n30 4 * * 1-5 /bin/true weekdays\n"), std::string::npos) << table.read();

    // Delete both jobs; the note and the setting stay.
    r = load(user);
    for (const auto& e : entriesOf(r, key)) ASSERT_TRUE(deleteCronEntry(user, e));
    EXPECT_EQ(table.read(), "MAILTO=\"\"\n# keep this note\n");
    EXPECT_FALSE(table.backups().empty());
    EXPECT_TRUE(entriesOf(load(user), key).empty());
}

TEST_F(CronE2E, ConcurrentChangeOfTheUserCrontabIsDetected) {
    test::TestUserCrontab table("0 5 * * * /bin/true a\n15 5 * * * /bin/true b\n");
    Server user = server_->userServer(2);
    const std::string key = "user:" + test::testUser().name;
    auto entries = entriesOf(load(user), key);
    ASSERT_EQ(entries.size(), 2u);

    // Someone changes the second job between our load and our edit.
    const std::string theirs = "0 5 * * * /bin/true a\n15 6 * * * /bin/true b --theirs\n";
    table.install(theirs);
    CronEntry mine = entries[1];
    mine.command = "/bin/true b --mine";
    auto r = updateCronEntry(user, entries[1], mine);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "cron entry no longer matches User Crontab; refresh the scheduler and try again");
    EXPECT_EQ(table.read(), theirs);
    EXPECT_TRUE(table.backups().empty()) << "nothing is written, not even a backup";

    // A line moved by an insertion above it is still found by its text.
    table.install("# inserted\n" + theirs);
    auto del = deleteCronEntry(user, entries[0]);
    ASSERT_TRUE(del) << del.error().what();
    EXPECT_EQ(table.read(), "# inserted\n15 6 * * * /bin/true b --theirs\n");
}

TEST_F(CronE2E, SystemFileThroughSudo) {
    test::CronDFile file("SHELL=/bin/sh\n# 0 3 * * * root /bin/true disabled\n17 * * * * root /bin/true hourly\n");
    Server user = server_->userServer(3);  // password stored: sudo with it

    CronLoadResult r = load(user);
    const CronSource* source = sourceOf(r, file.key());
    ASSERT_NE(source, nullptr) << r.details;
    EXPECT_TRUE(source->writable);
    EXPECT_TRUE(source->system);
    EXPECT_EQ(source->label, file.path());
    auto entries = entriesOf(r, file.key());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FALSE(entries[0].enabled);
    EXPECT_EQ(entries[0].lineNumber, 2);
    EXPECT_EQ(entries[1].user, "root");
    EXPECT_EQ(entries[1].schedule, "17 * * * *");

    // Add, enable the disabled job, delete the hourly one.
    CronEntry added;
    added.sourceKey = file.key();
    added.sourceLabel = file.path();
    added.system = true;
    added.schedule = "@reboot";
    added.user = "nobody";
    added.command = "/bin/true 'quoted' $PATH";
    ASSERT_TRUE(addCronEntry(user, added));
    CronEntry on = entries[0];
    on.enabled = true;
    ASSERT_TRUE(updateCronEntry(user, entries[0], on));
    ASSERT_TRUE(deleteCronEntry(user, entries[1]));
    EXPECT_EQ(file.read(), "SHELL=/bin/sh\n0 3 * * * root /bin/true disabled\n@reboot nobody /bin/true 'quoted' $PATH\n");
    struct stat st {};
    ASSERT_EQ(stat(file.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_uid, 0u);

    // The backups lie in /etc/cron.d.bak, where no cron daemon reads them,
    // so they are no sources either: nothing but the file is in cron.d.
    auto backups = file.backups();
    ASSERT_FALSE(backups.empty());
    EXPECT_EQ(test::readFile(backups.front()),
              "SHELL=/bin/sh\n# 0 3 * * * root /bin/true disabled\n17 * * * * root /bin/true hourly\n");
    r = load(user);
    EXPECT_EQ(sourceOf(r, "file:" + backups.front()), nullptr);
    for (const auto& f : std::filesystem::directory_iterator("/etc/cron.d"))
        EXPECT_FALSE(f.path().string().starts_with(file.path() + ".bak")) << f.path();

    // Changed behind our back: the delete is refused, the file stays.
    entries = entriesOf(r, file.key());
    ASSERT_EQ(entries.size(), 2u);
    file.write("SHELL=/bin/sh\n0 3 * * * root /bin/true changed\n");
    auto stale = deleteCronEntry(user, entries[0]);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().message,
              "cron entry no longer matches " + file.path() + "; refresh the scheduler and try again");
    EXPECT_EQ(file.read(), "SHELL=/bin/sh\n0 3 * * * root /bin/true changed\n");
}

TEST_F(CronE2E, RootLoginWritesSystemFilesDirectly) {
    test::CronDFile file("@daily root /bin/true\n");
    Server root = server_->rootServer(4);
    CronLoadResult r = load(root);
    const CronSource* source = sourceOf(r, file.key());
    ASSERT_NE(source, nullptr) << r.details;
    EXPECT_TRUE(source->writable);
    ASSERT_NE(sourceOf(r, "user:root"), nullptr);
    auto entries = entriesOf(r, file.key());
    ASSERT_EQ(entries.size(), 1u);
    CronEntry off = entries[0];
    off.enabled = false;
    ASSERT_TRUE(updateCronEntry(root, entries[0], off));
    EXPECT_EQ(file.read(), "# @daily root /bin/true\n");
}

// Sudo refuses a wrong stored password: the user crontab is still shown.
TEST_F(CronE2E, RefusedSudoLeavesTheUserCrontabAlone) {
    test::TestUserCrontab table("@hourly /bin/true\n");
    test::CronDFile file("@daily root /bin/true\n");
    // Log in with the fixture's key so the stored password only meets sudo.
    ASSERT_TRUE(server_->authorizeKey(test::testUser().name, test::readFile(server_->dir() + "/root_key.pub")));
    Server user = server_->rootServer(5);
    user.username = test::testUser().name;
    user.password = "not the password";
    CronLoadResult r = load(user);
    EXPECT_EQ(r.details, "User crontab loaded. System cron files are unavailable right now.");
    ASSERT_EQ(r.sources.size(), 1u);
    EXPECT_EQ(r.sources[0].key, "user:" + test::testUser().name);
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].command, "/bin/true");
}

}  // namespace
}  // namespace vx
