/*
 * Checks the way from the probe's text to a loaded inventory, without a view. Tables cover the
 * pure parts: the parser, the state predicates and the action labels. loadServices then runs its
 * real probe script through a local runner, against a systemctl double or a tiny script in its
 * place, and once through a fake runner that only answers with an error. Throughout, a load gives
 * either a sorted list or an error with a message, and never a partial list beside an error.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "admin/services/services.h"
#include "admin/support/local_runner.h"

namespace vx {
namespace {

// The list in want is compared only when wantError is null, so error cases leave it empty.
struct ParseCase {
    const char* name;
    const char* output;
    std::vector<ServiceInfo> want;
    const char* wantError;  // nullptr for success
};

TEST(ParseServicesOutput, Table) {
    // A service line has seven pieces: the marker, written in capitals, and six fields. "masked||"
    // still makes seven, with two of them empty, while a line that ends after "enabled" makes five
    // and is dropped. In the sorting case A.service comes before a2.service because "." sorts
    // before "2".
    const ParseCase cases[] = {
        {"empty output", "", {}, nullptr},
        {"one service",
         "SERVICE|ssh.service|active|running|enabled|/lib/systemd/system/ssh.service|OpenBSD Secure Shell server\n",
         {{"ssh.service", "active", "running", "enabled", "/lib/systemd/system/ssh.service",
           "OpenBSD Secure Shell server"}},
         nullptr},
        {"CR LF, blanks around the line and between fields",
         "\r\n   SERVICE| cron.service |active|running |enabled|/lib/systemd/system/cron.service|Regular daemon  \r\n",
         {{"cron.service", "active", "running", "enabled", "/lib/systemd/system/cron.service", "Regular daemon"}},
         nullptr},
        {"the description keeps further bars (the seventh piece takes the rest)",
         "SERVICE|a.service|active|running|enabled|/x|left|right\n",
         {{"a.service", "active", "running", "enabled", "/x", "left|right"}},
         nullptr},
        {"empty path and description",
         "SERVICE|avahi-daemon.service|inactive|dead|masked||\n",
         {{"avahi-daemon.service", "inactive", "dead", "masked", "", ""}},
         nullptr},
        {"too few fields are skipped, unknown lines ignored",
         "SERVICE|short.service|active|running|enabled\nhello world\nSERVICE|\nservice|lower.service|a|b|c|d|e\n",
         {},
         nullptr},
        {"sorted by lower-cased name",
         "SERVICE|b.service|||||\nSERVICE|A.service|||||\nSERVICE|a2.service|||||\n",
         {{"A.service", "", "", "", "", ""}, {"a2.service", "", "", "", "", ""}, {"b.service", "", "", "", "", ""}},
         nullptr},
        {"error line alone", "ERROR:systemctl not found\n", {}, "systemctl not found"},
        {"error after services fails the whole parse",
         "SERVICE|ssh.service|active|running|enabled|/p|d\n  ERROR: permission denied  \r\n", {}, "permission denied"},
    };
    // got holds either a list or an error, so the ASSERTs guard the reads below them. A case of
    // the wrong kind therefore ends the whole table, while a wrong text or list lets it go on.
    for (const auto& c : cases) {
        auto got = parseServicesOutput(c.output);
        if (c.wantError) {
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error().message, c.wantError) << c.name;
        } else {
            ASSERT_TRUE(got) << c.name << ": " << got.error().message;
            EXPECT_EQ(*got, c.want) << c.name;
        }
    }
}

TEST(ServicePredicates, Table) {
    // Active and stopped are not opposites: activating, deactivating and an empty state are
    // neither, so code must not derive one from the other. Enabled is wider than its name: static,
    // alias and enabled-runtime count, but masked and indirect do not.
    struct Case { const char* active; const char* fileState; bool isActive, isStopped, isEnabled; } cases[] = {
        {"active", "enabled", true, false, true},
        {" Active ", "ENABLED-RUNTIME", true, false, true},
        {"inactive", "disabled", false, true, false},
        {"Failed", "static", false, true, true},
        {"dead", "alias", false, true, true},
        {"activating", "masked", false, false, false},
        {"deactivating", "indirect", false, false, false},
        {"", "", false, false, false},
    };
    for (const auto& c : cases) {
        ServiceInfo s{"x.service", c.active, "", c.fileState, "", ""};
        EXPECT_EQ(isServiceActive(s), c.isActive) << c.active;
        EXPECT_EQ(isServiceStopped(s), c.isStopped) << c.active;
        EXPECT_EQ(isServiceEnabled(s), c.isEnabled) << c.fileState;
    }
}

TEST(ServiceActionLabel, Table) {
    // Case and outer blanks are ignored. An action without a word of its own, here "reload" or an
    // empty one, gets "Updating".
    struct Case { const char* action; const char* want; } cases[] = {
        {"start", "Starting"}, {" Start ", "Starting"}, {"STOP", "Stopping"},
        {"restart", "Restarting"}, {"reload", "Updating"}, {"", "Updating"},
    };
    for (const auto& c : cases) EXPECT_EQ(serviceActionLabel(c.action), c.want) << c.action;
}

// The probe script against the systemctl double: aliases collapse into
// their target, templates are skipped, "|" in a description becomes "/".
TEST(LoadServices, ProbeAgainstSystemctlDouble) {
    test::TempDir dir;
    test::LocalRunner runner;
    // The test writes no state of its own, so the ten units expected below are those the double
    // supplies.
    runner.env["VX_SYSTEMCTL_STATE"] = dir.file("state");
    auto got = loadServices(runner);
    ASSERT_TRUE(got) << got.error().message;
    // The whole inventory has to come from a single script call, so loading costs one trip however
    // many units there are.
    ASSERT_EQ(runner.calls.size(), 1u);
    EXPECT_EQ(runner.calls[0].kind, "script");
    EXPECT_EQ(runner.calls[0].text, servicesProbeScript());

    std::vector<std::string> names;
    for (const auto& s : *got) names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"apparmor.service", "apt-daily.service", "avahi-daemon.service",
                                               "backup-agent.service", "cron.service", "e2scrub_reap.service",
                                               "nginx.service", "rsync.service", "ssh.service",
                                               "systemd-journald.service"}));
    // A miss gives a blank ServiceInfo, whose path is empty too. The check on avahi-daemon's empty
    // path therefore means something only together with the list of names above.
    auto find = [&](const std::string& n) {
        for (const auto& s : *got)
            if (s.name == n) return s;
        return ServiceInfo{};
    };
    EXPECT_EQ(find("backup-agent.service"),
              (ServiceInfo{"backup-agent.service", "activating", "start", "disabled",
                           "/etc/systemd/system/backup-agent.service", "Backup agent / nightly copies"}));
    EXPECT_EQ(find("avahi-daemon.service").fragmentPath, "");
    EXPECT_EQ(find("ssh.service").unitFileState, "enabled");
}

// Every unit's six properties come from one "systemctl show" over all
// units: a process start per property and unit made big servers slow.
TEST(LoadServices, WholeInventoryInTwoSystemctlCalls) {
    test::TempDir dir;
    test::LocalRunner runner;
    runner.env["VX_SYSTEMCTL_STATE"] = dir.file("state");
    auto got = loadServices(runner);
    ASSERT_TRUE(got) << got.error().message;
    // The size is checked first, since a load that found nothing could also get by with few calls.
    ASSERT_EQ(got->size(), 10u);
    auto log = test::readFile(dir.file("state.log"));
    // The double writes a line to its log for each call, so counting line ends counts calls. With
    // ten units, one call per unit would already give at least ten.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
}

// A systemctl that cannot reach systemd (a container, a chroot) is an
// error carrying its own words, not an empty inventory.
TEST(LoadServices, SystemctlThatCannotReachSystemdIsAnError) {
    // The first script answers the listing and fails everything else, so the error comes from the
    // second step, after a good first one. Several lines of error output are joined with a blank.
    // Without any output the exit status takes their place, so "exit 4" reads "exit status 4".
    struct Case {
        const char* name;
        const char* systemctl;
        const char* want;
    } cases[] = {
        {"show fails, as without systemd as PID 1",
         "case $1 in list-unit-files) echo 'ssh.service enabled enabled' ;;\n"
         "*) echo \"System has not been booted with systemd as init system (PID 1). Can't operate.\" >&2\n"
         "   echo 'Failed to connect to bus: Host is down' >&2; exit 1 ;; esac\n",
         "systemctl failed: System has not been booted with systemd as init system (PID 1). Can't operate. "
         "Failed to connect to bus: Host is down"},
        {"listing fails", "echo 'Failed to connect to bus: No such file or directory' >&2; exit 1\n",
         "systemctl failed: Failed to connect to bus: No such file or directory"},
        {"fails without a word", "exit 4\n", "systemctl failed: exit status 4"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        dir.write("systemctl", std::string("#!/bin/sh\n") + c.systemctl, true);
        test::LocalRunner runner;
        // The test's directory comes first, so its systemctl hides an installed one, while the
        // system directories still supply the other commands.
        runner.path = dir.path() + ":/usr/bin:/bin";
        auto got = loadServices(runner);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error().message, c.want) << c.name;
    }
}

TEST(LoadServices, MissingSystemctlIsAnError) {
    test::LocalRunner runner;
    // No systemctl can be found on this path. The message then lacks the "systemctl failed:" that
    // introduces the words of a command that did run.
    runner.path = "/nonexistent";
    auto got = loadServices(runner);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "systemctl not found");
}

TEST(LoadServices, RunnerErrorIsReturnedUnchanged) {
    test::FakeRunner runner;
    runner.replies.push_back(fail(ErrorCode::Connect, "connect to a@b: refused"));
    auto got = loadServices(runner);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "connect to a@b: refused");
    // The kind must survive as well as the text: an error wrapped anew could keep its words and
    // lose the Connect code.
    EXPECT_TRUE(got.error().is(ErrorCode::Connect));
}

}  // namespace
}  // namespace vx
