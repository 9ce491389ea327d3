/*
 * Checks how service actions become shell scripts and what running them does. The first tests
 * compare generated text and the enable/disable choice without running anything. The later ones
 * send actions through a local runner to a systemctl double, then read the double's state file
 * back to see the effect. Failures are covered both before a script runs, for bad input, and
 * after, for a refused unit or refused elevation.
 */
#include <gtest/gtest.h>

#include "admin/services/service_actions.h"
#include "admin/services/services.h"
#include "admin/support/local_runner.h"
#include "common/text.h"

namespace vx {
namespace {

TEST(BuildServiceActionScript, Table) {
    // A bare exit keeps the status of the failed action, so the state query cannot mask it. The
    // query itself ends in "|| true" because is-active and is-enabled return non-zero for a
    // stopped or disabled unit, which is the expected outcome of stop and disable. Action words
    // are trimmed and lower-cased, as " Restart " shows. A quote inside a name closes the string,
    // adds an escaped quote and reopens it, so it's becomes 'it'\''s'.
    struct Case { const char* action; const char* name; const char* want; const char* wantError; } cases[] = {
        {"start", "ssh.service", "systemctl start 'ssh.service' || exit\nsystemctl is-active 'ssh.service' || true\n", nullptr},
        {" Restart ", "nginx.service", "systemctl restart 'nginx.service' || exit\nsystemctl is-active 'nginx.service' || true\n", nullptr},
        {"stop", "it's.service", "systemctl stop 'it'\\''s.service' || exit\nsystemctl is-active 'it'\\''s.service' || true\n", nullptr},
        {"enable", "rsync.service", "systemctl enable 'rsync.service' || exit\nsystemctl is-enabled 'rsync.service' || true\n", nullptr},
        {"disable", "a b;rm -rf /", "systemctl disable 'a b;rm -rf /' || exit\nsystemctl is-enabled 'a b;rm -rf /' || true\n", nullptr},
        {"reload", "ssh.service", nullptr, "unknown service action \"reload\""},
        {"start; reboot", "ssh.service", nullptr, "unknown service action \"start; reboot\""},
        {"start", "", nullptr, "invalid service name \"\""},
        {"stop", "--force", nullptr, "invalid service name \"--force\""},
    };
    for (const auto& c : cases) {
        auto got = buildServiceActionScript(c.action, c.name);
        // Rows with an error have a null want, so the branch must come before any comparison with
        // it.
        if (c.wantError) {
            ASSERT_FALSE(got) << c.action;
            EXPECT_EQ(got.error().message, c.wantError);
        } else {
            ASSERT_TRUE(got) << got.error().message;
            EXPECT_EQ(*got, c.want);
        }
    }
}

TEST(ServiceEnableAction, StaticAndAliasCountAsEnabled) {
    // The result is the action to offer next, the opposite of the current state; an empty state
    // gets "enable".
    struct Case { const char* state; const char* want; } cases[] = {
        {"enabled", "disable"}, {"static", "disable"}, {"alias", "disable"}, {"enabled-runtime", "disable"},
        {"disabled", "enable"}, {"masked", "enable"}, {"", "enable"},
    };
    for (const auto& c : cases) EXPECT_EQ(serviceEnableAction({"x", "", "", c.state, "", ""}), c.want) << c.state;
}

TEST(BuildReadFileScript, QuotesThePath) {
    EXPECT_EQ(buildReadFileScript("/etc/systemd/system/a b'c.service"), "cat '/etc/systemd/system/a b'\\''c.service'\n");
}

// Actions through the systemctl double change its recorded state; the
// inventory read afterwards shows the outcome.
TEST(RunServiceAction, ChangesStateThroughElevatedRunner) {
    test::TempDir dir;
    test::LocalRunner runner;
    // The test does not write this file itself, so find() is called only after an action has run.
    runner.env["VX_SYSTEMCTL_STATE"] = dir.file("state");
    // The double's state line: id|active|sub|unit-file-state|path|preset|description.
    auto find = [&](const std::string& name) {
        for (const auto& line : splitOn(test::readFile(dir.file("state")), '\n')) {
            auto f = splitOn(line, '|');
            // Shorter lines, such as the empty piece after a final newline, are skipped. Field 5,
            // the preset, has no place in ServiceInfo, hence the jump from f[4] to f[6].
            if (f.size() >= 7 && f[0] == name) return ServiceInfo{f[0], f[1], f[2], f[3], f[4], f[6]};
        }
        return ServiceInfo{};
    };
    ASSERT_TRUE(runServiceAction(runner, "start", "rsync.service"));
    EXPECT_EQ(runner.calls.back().kind, "elevated");
    EXPECT_TRUE(isServiceActive(find("rsync.service")));
    ASSERT_TRUE(runServiceAction(runner, "stop", "ssh"));  // systemctl adds ".service" itself
    EXPECT_TRUE(isServiceStopped(find("ssh.service")));

    ServiceInfo rsync = find("rsync.service");
    ASSERT_FALSE(isServiceEnabled(rsync));
    ASSERT_TRUE(toggleServiceEnabled(runner, rsync));
    EXPECT_TRUE(isServiceEnabled(find("rsync.service")));
    // Reads the record again because rsync still holds the state from before the first toggle.
    ASSERT_TRUE(toggleServiceEnabled(runner, find("rsync.service")));
    EXPECT_FALSE(isServiceEnabled(find("rsync.service")));

    // Only the first toggle can satisfy this, since "disable rsync.service" does not contain
    // "enable rsync.service".
    EXPECT_NE(test::readFile(dir.file("state.log")).find("enable rsync.service"), std::string::npos);

    auto all = loadServices(runner);  // the probe reports the outcome
    ASSERT_TRUE(all);
    for (const auto& s : *all)
        if (s.name == "ssh.service") {
            EXPECT_EQ(s.activeState, "inactive");
        }
}

// systemctl refuses an unknown unit: that is the action's failure, in
// systemctl's words, though the state check after it succeeds.
TEST(RunServiceAction, RefusedActionIsAnError) {
    test::TempDir dir;
    test::LocalRunner runner;
    runner.env["VX_SYSTEMCTL_STATE"] = dir.file("state");
    struct Case {
        const char* action;
        const char* words;
    } cases[] = {{"start", "Unit nosuch.service not found."}, {"enable", "Unit file nosuch.service does not exist."}};
    for (const auto& c : cases) {
        auto r = runServiceAction(runner, c.action, "nosuch.service");
        ASSERT_FALSE(r) << c.action;
        EXPECT_NE(std::string(r.error().what()).find(c.words), std::string::npos) << r.error().what();
    }
}

TEST(RunServiceAction, ElevationFailureAndBadInputAreErrors) {
    test::LocalRunner runner;
    runner.refuseElevation = true;
    auto r = runServiceAction(runner, "start", "ssh.service");
    ASSERT_FALSE(r);
    // The runner's error code comes through unchanged in kind, so callers can tell refused
    // elevation from a failed action.
    EXPECT_TRUE(r.error().is(ErrorCode::Auth));

    test::FakeRunner fake;
    // A leading dash would make systemctl read the name as an option. The next line uses a real
    // systemctl verb that is not among the accepted actions.
    EXPECT_FALSE(runServiceAction(fake, "start", "-x"));
    EXPECT_FALSE(runServiceAction(fake, "mask", "ssh.service"));
    EXPECT_TRUE(fake.calls.empty());  // nothing reached the server
}

TEST(ReadRemoteTextFile, ReturnsContentUnchangedOrRunnerError) {
    test::TempDir dir;
    std::string path = dir.file("it's a.service");
    // The carriage return and the blank last line would be lost if the output were trimmed or its
    // line ends normalised.
    test::writeFile(path, "[Unit]\r\nDescription=x\n\n");
    test::LocalRunner runner;
    auto got = readRemoteTextFile(runner, path);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, "[Unit]\r\nDescription=x\n\n");
    EXPECT_EQ(runner.calls.back().kind, "elevated");
    // A failing cat must surface as an error, not as an empty file.
    EXPECT_FALSE(readRemoteTextFile(runner, dir.file("missing")));
}

}  // namespace
}  // namespace vx
