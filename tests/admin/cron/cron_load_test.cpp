/*
 * Checks how the raw text of two probes, one for the user's crontab and one for the system files,
 * becomes a sorted list of sources and jobs with a summary text. Most tests hand fixed probe text
 * straight to assembleCronLoad, whose third argument tells three cases apart: no system probe was
 * made, it failed, or it delivered text. The permission tests cover the step that turns the
 * general key "user" into one for the login and decides what is writable. The last two tests go
 * through loadCronEntries with a runner, which also shows how many probes are sent and in which
 * order.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "admin/cron/cron_load.h"
#include "admin/cron/cron_parse.h"
#include "admin/support/local_runner.h"

namespace vx {
namespace {

// The user name and password are what these tests vary, since together they decide whether system
// files can be reached.
Server serverFor(const char* user, const char* password) {
    Server s;
    s.host = "web1";
    s.username = user;
    s.password = password;
    return s;
}

// The blank line before the end marker comes from a line break that is put in front of it, so that
// a crontab without a final line break cannot swallow the marker.
const char* kUserProbe =
    "__TARNVELLE_SOURCE__|user|User Crontab\n"
    "0 5 * * * /home/deploy/backup\n"
    "# 30 2 * * 0 /home/deploy/weekly\n"
    "\n__TARNVELLE_ENDSOURCE__\n";

// The files come in neither alphabetical nor reverse order, and "Zeta" has a capital, so the order
// expected later has to come from sorting without regard to case.
const char* kSystemProbe =
    "__TARNVELLE_SOURCE__|file:/etc/crontab|/etc/crontab\n"
    "17 * * * * root cd / && run-parts --report /etc/cron.hourly\n"
    "\n__TARNVELLE_ENDSOURCE__\n"
    "__TARNVELLE_SOURCE__|file:/etc/cron.d/Zeta|/etc/cron.d/Zeta\n"
    "@reboot root /z\n"
    "\n__TARNVELLE_ENDSOURCE__\n"
    "__TARNVELLE_SOURCE__|file:/etc/cron.d/alpha|/etc/cron.d/alpha\n"
    "*/5 * * * * www-data php /srv/cron.php\n"
    "1 1 * * * www-data /one\n"
    "\n__TARNVELLE_ENDSOURCE__\n";

TEST(CronAccess, Table) {
    // Root needs no password, and its name is matched after trimming and in any case; another user
    // needs a password that is more than blanks.
    struct Case { const char* user; const char* password; bool want; } cases[] = {
        {"root", "", true}, {" ROOT ", "", true}, {"deploy", "secret", true}, {"deploy", "  ", false}, {"deploy", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(cronSystemAccessAvailable(serverFor(c.user, c.password)), c.want) << c.user;
    EXPECT_EQ(cronSourceUserKey(serverFor(" deploy ", "")), "user:deploy");
}

TEST(AssembleCronLoad, UserOnlyWithoutRootRights) {
    // With std::nullopt the system probe was never made, which is not an error: the summary
    // explains what is missing and how to get it.
    auto r = assembleCronLoad(serverFor("deploy", ""), kUserProbe, std::nullopt);
    ASSERT_EQ(r.sources.size(), 1u);
    EXPECT_EQ(r.sources[0], (CronSource{"user:deploy", "User Crontab", true, false}));
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[0].sourceKey, "user:deploy");
    // The second job is the commented line of the probe; it is listed, but as disabled.
    EXPECT_FALSE(r.entries[1].enabled);
    EXPECT_EQ(r.details,
              "2 cron entrie(s) across 1 source(s). Showing the selected user's crontab. Add a password or use root "
              "to manage system cron files.");
}

TEST(AssembleCronLoad, WithSystemFiles) {
    auto r = assembleCronLoad(serverFor("deploy", "pw"), kUserProbe, Result<std::string>(kSystemProbe));
    // Two user jobs, one each from /etc/crontab and Zeta, and two from alpha make six.
    EXPECT_EQ(r.details, "6 cron entrie(s) across 4 source(s).");
    std::vector<std::string> labels;
    for (const auto& s : r.sources) labels.push_back(s.label);
    // The user's crontab leads the sources, then the files follow by label in any case; comparing
    // bytes would put "Zeta" before "alpha".
    EXPECT_EQ(labels, (std::vector<std::string>{"User Crontab", "/etc/cron.d/alpha", "/etc/cron.d/Zeta", "/etc/crontab"}));
    for (const auto& s : r.sources) EXPECT_TRUE(s.writable) << s.label;
    std::vector<std::pair<std::string, int>> order;
    for (const auto& e : r.entries) order.emplace_back(e.sourceLabel, e.lineNumber);
    // Jobs are sorted by label and then by line number, and here the user's crontab gets no
    // special place: "User Crontab" comes last because "/" sorts before "u".
    EXPECT_EQ(order, (std::vector<std::pair<std::string, int>>{{"/etc/cron.d/alpha", 1},
                                                              {"/etc/cron.d/alpha", 2},
                                                              {"/etc/cron.d/Zeta", 1},
                                                              {"/etc/crontab", 1},
                                                              {"User Crontab", 1},
                                                              {"User Crontab", 2}}));
}

TEST(AssembleCronLoad, RefusedSystemProbeKeepsUserCrontab) {
    // A failed system probe costs only the system files. The load as a whole still succeeds, and
    // the summary changes to say so.
    auto r = assembleCronLoad(serverFor("deploy", "wrong"), kUserProbe,
                              Result<std::string>(std::unexpected(Error(ErrorCode::Auth, "sudo: incorrect password"))));
    EXPECT_EQ(r.details, "User crontab loaded. System cron files are unavailable right now.");
    EXPECT_EQ(r.sources.size(), 1u);
    EXPECT_EQ(r.entries.size(), 2u);
}

TEST(AssembleCronLoad, NoHeaderGivesFallbackSource) {
    // An empty probe still yields a writable user source, so a user without a crontab has
    // somewhere to add the first job.
    auto r = assembleCronLoad(serverFor("deploy", ""), "", std::nullopt);
    ASSERT_EQ(r.sources.size(), 1u);
    EXPECT_EQ(r.sources[0], (CronSource{"user:deploy", "User Crontab", true, false}));
    EXPECT_TRUE(r.entries.empty());
    EXPECT_TRUE(r.details.starts_with("0 cron entrie(s) across 1 source(s). Showing"));
}

TEST(AssembleCronLoad, DuplicateKeysCollapseLastWins) {
    // The later label sorts before the first one, so only the order the
    // probe printed them in can make it win.
    std::string sys = std::string(kSystemProbe) + "__TARNVELLE_SOURCE__|file:/etc/crontab|/etc/cron (again)\n\n";
    // The repeated block holds no jobs, so the total stays at six; the job of the first
    // /etc/crontab block is kept although its label is replaced.
    auto r = assembleCronLoad(serverFor("root", ""), kUserProbe, Result<std::string>(sys));
    std::vector<std::string> labels;
    for (const auto& s : r.sources)
        if (s.key == "file:/etc/crontab") labels.push_back(s.label);
    EXPECT_EQ(labels, std::vector<std::string>{"/etc/cron (again)"});
    EXPECT_EQ(r.details, "6 cron entrie(s) across 4 source(s).") << "a repeated source is counted once";
}

TEST(CronPermissions, SystemSourcesNeedRootRights) {
    // The user source starts out not writable and with the bare key "user", as the parser delivers
    // it, so both changes must come from the permission step.
    std::vector<CronSource> in = {{"user", "User Crontab", false, false}, {"file:/etc/crontab", "/etc/crontab", false, true}};
    auto noRoot = applyCronSourcePermissions(in, serverFor("deploy", ""));
    EXPECT_EQ(noRoot[0], (CronSource{"user:deploy", "User Crontab", true, false}));
    EXPECT_FALSE(noRoot[1].writable);
    EXPECT_TRUE(applyCronSourcePermissions(in, serverFor("root", ""))[1].writable);

    std::vector<CronEntry> entries(2);
    entries[0].sourceKey = "user";
    // Set wrongly on purpose: a job of the user's crontab must come out as not being a system job.
    entries[0].system = true;
    entries[1].sourceKey = "file:/etc/crontab";
    entries[1].system = true;
    auto out = applyCronEntryPermissions(entries, serverFor("deploy", ""));
    EXPECT_EQ(out[0].sourceKey, "user:deploy");
    EXPECT_FALSE(out[0].system);
    EXPECT_EQ(out[1].sourceKey, "file:/etc/crontab");
    EXPECT_TRUE(out[1].system);
}

// Both probes run for real: the user probe against the crontab double, the
// system probe against this machine's /etc/crontab and /etc/cron.d.
TEST(LoadCronEntries, ProbesRunInAShell) {
    test::TempDir dir;
    test::writeFile(dir.file("tab"), "MAILTO=x\n0 5 * * * /bin/backup");  // no final line break
    // The runner records each call, which lets the test check the kind and order of the two
    // probes.
    test::LocalRunner runner;
    runner.env["VX_CRONTAB_FILE"] = dir.file("tab");
    auto r = loadCronEntries(serverFor("root", ""), runner);
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(runner.calls.size(), 2u);
    EXPECT_EQ(runner.calls[0].kind, "script");
    EXPECT_EQ(runner.calls[1].kind, "elevated");

    // The expected count is taken from this machine, because its cron files are not under the
    // test's control: the user's crontab, /etc/crontab if present, and each regular file in
    // /etc/cron.d whose name does not start with a dot.
    size_t wantSources = 1 + std::filesystem::is_regular_file("/etc/crontab");
    if (std::filesystem::is_directory("/etc/cron.d"))
        for (const auto& f : std::filesystem::directory_iterator("/etc/cron.d"))
            wantSources += f.is_regular_file() && f.path().filename().string()[0] != '.';
    EXPECT_EQ(r->sources.size(), wantSources);
    bool found = false;
    for (const auto& e : r->entries)
        if (e.sourceKey == "user:root") {
            EXPECT_EQ(e.lineNumber, 2);
            EXPECT_EQ(e.command, "/bin/backup");
            found = true;
        }
    EXPECT_TRUE(found);
}

TEST(LoadCronEntries, UserWithoutCrontabAndFailingProbe) {
    test::TempDir dir;
    test::LocalRunner runner;
    // This path is never created, so it stands for a user who has no crontab; the load must give
    // an empty list, not an error.
    runner.env["VX_CRONTAB_FILE"] = dir.file("none");
    auto r = loadCronEntries(serverFor("deploy", ""), runner);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(runner.calls.size(), 1u);  // no system probe without root rights
    EXPECT_EQ(r->sources.size(), 1u);
    EXPECT_TRUE(r->entries.empty());

    test::FakeRunner fake;
    // Unlike a refused system probe, a failing user probe ends the load, and its message reaches
    // the caller unchanged.
    fake.replies.push_back(fail(ErrorCode::Connect, "connect to deploy@web1: refused"));
    auto failed = loadCronEntries(serverFor("deploy", "pw"), fake);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "connect to deploy@web1: refused");
}

}  // namespace
}  // namespace vx
