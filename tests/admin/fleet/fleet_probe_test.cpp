// The fleet probe's parser over real outputs (this machine, a container
// without systemd; a systemd box with failed units and a reboot pending;
// the same box clean with a stale update count) and the edge cases, and
// the script itself run by the local shell.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "admin/fleet/fleet_probe.h"
#include "admin/support/local_runner.h"
#include "admin/support/local_shell.h"
#include "common/text.h"

namespace vx {
namespace {

std::string fixture(const std::string& name) { return test::readFile(std::string(VX_FLEET_FIXTURES) + "/" + name); }

using S = FleetUpdates::State;

struct Expected {
    std::string hostname, osName, kernel;
    uint64_t uptime;
    std::string load;
    int cpus;
    std::optional<int> memoryPercent;
    std::optional<std::string> fullestMount;
    int fullestPercent;
    FleetUpdates updates;
    bool reboot;
    std::vector<std::string> rebootPackages;
    bool systemd;
    std::vector<std::string> failed;
};

struct Case {
    const char* name;
    std::string output;
    Expected want;
};

TEST(ParseFleetFacts, RealAndEdgeOutputs) {
    const Case cases[] = {
        {"this machine: no systemd, pseudo file systems, counted updates", fixture("debian-container-no-systemd.txt"),
         {"vm", "Debian GNU/Linux 12 (bookworm)", "6.18.44-fc-v2633", 26027, "22.04 10.66 5.31", 2, 8, "/", 24,
          {S::Fresh, 154, 114}, false, {}, false, {}}},
        {"systemd box: two failed units, reboot required, nothing to update", fixture("systemd-box-failed-units.txt"),
         {"wt28fleet", "Debian GNU/Linux 12 (bookworm)", "6.18.44-fc-v2633", 26029, "22.04 10.66 5.31", 2, 9, "/", 24,
          {S::Fresh, 0, 0}, true, {"linux-image-6.1.0-30-amd64", "libc6"}, true,
          {"vx-broken.service", "vx-crashy.service"}}},
        {"systemd box: clean, count older than dpkg's status", fixture("systemd-box-clean-stale.txt"),
         {"wt28fleet", "Debian GNU/Linux 12 (bookworm)", "6.18.44-fc-v2633", 26031, "22.04 10.85 5.40", 2, 8, "/", 24,
          {S::Stale, 0, 0}, false, {}, true, {}}},
        {"CR LF, lines in any order, a full disk, bullets and bars",
         "SYSTEMD|1\r\nFAILED|a.service\r\nMEMAVAILABLE|250\r\nMEMTOTAL|1000\r\nHOST|db-1\r\n"
         "DISK|/dev/sda1|100|95|5|/var/lib/my data|ext4\r\nDISK|/dev/sda2|100|10|90|/|xfs\r\n"
         "DISK|tmpfs|100|100|0|/run|tmpfs\r\nUPDATES|7||fresh\r\nREBOOT|1\r\n",
         {"db-1", "", "", 0, "", 0, 75, "/var/lib/my data", 95, {S::Fresh, 7, std::nullopt}, true, {}, true,
          {"a.service"}}},
        {"no apt-get, no memory available line, df without types",
         "HOST|alpine\nOS|Alpine Linux v3.19\nMEMTOTAL|2048\nDISK|/dev/vda|1000|333|667|/\nDISK|tmpfs|10|10|0|/dev/shm\n"
         "REBOOT|0\nSYSTEMD|0\nunknown|line\n\n",
         {"alpine", "Alpine Linux v3.19", "", 0, "", 0, 0, "/", 34, {S::None, std::nullopt, std::nullopt}, false, {}, false, {}}},
        {"a failed count and an unwritable cache",
         "HOST|h\nUPDATES|-|-|fresh\n", {"h", "", "", 0, "", 0, std::nullopt, std::nullopt, 0,
                                         {S::Unavailable, std::nullopt, std::nullopt}, false, {}, false, {}}},
        {"no cache folder", "HOST|h\nUPDATES|||unavailable\n",
         {"h", "", "", 0, "", 0, std::nullopt, std::nullopt, 0, {S::Unavailable, std::nullopt, std::nullopt}, false, {}, false, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = parseFleetFacts(c.output);
        ASSERT_TRUE(f) << f.error().what();
        const Expected& w = c.want;
        EXPECT_EQ(f->hostname, w.hostname);
        EXPECT_EQ(f->osName, w.osName);
        EXPECT_EQ(f->kernel, w.kernel);
        EXPECT_EQ(f->uptimeSeconds, w.uptime);
        EXPECT_EQ(f->loadAverage, w.load);
        EXPECT_EQ(f->cpuCount, w.cpus);
        EXPECT_EQ(memoryPercent(*f), w.memoryPercent);
        ASSERT_EQ(f->fullestDisk.has_value(), w.fullestMount.has_value());
        if (w.fullestMount) {
            EXPECT_EQ(f->fullestDisk->mount, *w.fullestMount);
            EXPECT_EQ(f->fullestDisk->percent, w.fullestPercent);
        }
        EXPECT_EQ(f->updates, w.updates);
        EXPECT_EQ(f->rebootRequired, w.reboot);
        EXPECT_EQ(f->rebootPackages, w.rebootPackages);
        EXPECT_EQ(f->hasSystemd, w.systemd);
        EXPECT_EQ(f->failedUnits, w.failed);
    }
}

TEST(ParseFleetFacts, NothingUsableIsAnError) {
    for (const char* output : {"", "\r\n\r\n", "bash: sh: not found\n", "DISK|/dev/sda|1|1|0|/|ext4\nREBOOT|1\n"}) {
        auto f = parseFleetFacts(output);
        ASSERT_FALSE(f) << output;
        EXPECT_EQ(f.error().what(), "no fleet data returned");
        EXPECT_TRUE(f.error().is(ErrorCode::Remote));
    }
}

TEST(LoadOneMinute, FirstNumberOrNothing) {
    struct {
        const char* load;
        std::optional<double> want;
    } cases[] = {{"0.52 0.58 0.59", 0.52}, {"12.00 1 1", 12.0}, {"", std::nullopt}, {"high 1 1", std::nullopt}};
    for (const auto& c : cases) {
        FleetFacts f;
        f.loadAverage = c.load;
        EXPECT_EQ(loadOneMinute(f), c.want) << c.load;
    }
}

// The script under the local shell, as the server's "sh" runs it: it
// ends at once (the update count goes to the background), prints every
// fact, and its output parses.
TEST(FleetProbeScript, RunsHereAndParses) {
    namespace fs = std::filesystem;
    test::TempDir cache;
    const std::vector<std::string> env = {"XDG_CACHE_HOME=" + cache.path()};
    auto run = test::runLocalScript(fleetProbeScript(), "", env);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const char* key : {"HOST|", "OS|", "KERNEL|", "UPTIME|", "LOAD|", "MEMTOTAL|", "DISK|", "REBOOT|", "SYSTEMD|"})
        EXPECT_NE(run.output.find(key), std::string::npos) << key << "\n" << run.output;
    auto f = parseFleetFacts(run.output);
    ASSERT_TRUE(f) << run.output;
    EXPECT_GT(f->memoryTotal, 0u);
    EXPECT_TRUE(f->fullestDisk);
    EXPECT_EQ(f->updates.state, S::Counting) << "a fresh cache has no count yet";

    // The background count lands in the cache and later probes read it.
    // Package tests may change dpkg's status meanwhile, which rightly makes
    // a count stale again: probe until one is fresh.
    auto probeUpdates = [&] {
        auto facts = parseFleetFacts(test::runLocalScript(fleetProbeScript(), "", env).output);
        EXPECT_TRUE(facts);
        return facts ? facts->updates : FleetUpdates{};
    };
    auto untilFresh = [&] {
        FleetUpdates u;
        for (int i = 0; i < 180 && u.state != S::Fresh; ++i) {
            ::usleep(500 * 1000);
            u = probeUpdates();
        }
        return u;
    };
    // The recount publishes its count first and drops its lock just after,
    // a separate command that a loaded machine may start a moment later.
    const auto lock = cache.file("vexarin/updates.lock");
    auto lockGone = [&] {
        for (int i = 0; i < 100 && fs::exists(lock); ++i) ::usleep(50 * 1000);
        return !fs::exists(lock);
    };
    FleetUpdates later = untilFresh();
    ASSERT_EQ(later.state, S::Fresh);
    EXPECT_TRUE(later.total && later.security && *later.security <= *later.total);
    EXPECT_TRUE(lockGone()) << "no count is left running behind the test";

    // A count that began before dpkg's status last changed is stale: still
    // shown, and counted again.
    const fs::path count = cache.file("vexarin/updates");
    fs::last_write_time(count, fs::last_write_time("/var/lib/dpkg/status") - std::chrono::hours(1));
    FleetUpdates stale = probeUpdates();
    EXPECT_EQ(stale.state, S::Stale);
    EXPECT_EQ(stale.total, later.total);
    EXPECT_EQ(untilFresh().state, S::Fresh);
    EXPECT_TRUE(lockGone());
    for (const auto& e : fs::directory_iterator(cache.file("vexarin")))
        EXPECT_EQ(e.path().filename(), "updates") << "the recount leaves only its count behind";
}

// os-release is shell syntax; the script reads it without a shell and must
// read it as one would. Each file is put in place of /etc/os-release in a
// mount namespace of its own, and the OS line compared with what sourcing
// the same file in sh gives.
TEST(FleetProbeScript, ReadsOsReleaseAsTheShellDoes) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root (mount namespace)";
    test::TempDir dir;
    dir.write("probe.sh", fleetProbeScript());
    const char* files[] = {
        "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n",
        "NAME=\"Only A Name\"\nID=x\n",
        "PRETTY_NAME='Single \"quoted\" $x'\n",
        "PRETTY_NAME=Bare\n",
        "PRETTY_NAME=\"Esc \\\"q\\\" \\$HOME \\`b\\` \\\\ \\n end\"\n",
        "PRETTY_NAME=\"Pipe | in it\"\n",
        "PRETTY_NAME=\"\"\nNAME=Fallback\n",
        "ID=none\n",
    };
    for (const char* text : files) {
        dir.write("os-release", text);
        const std::string f = shellQuote(dir.file("os-release"));
        auto probe = test::runLocalScript("unshare -m sh -c " +
                                          shellQuote("mount --bind " + f + " /etc/os-release && sh " +
                                                     shellQuote(dir.file("probe.sh"))) +
                                          " 2>&1", "", {"XDG_CACHE_HOME=" + dir.path()});
        auto sourced = test::runLocalScript(". " + f + "; printf '%s' \"${PRETTY_NAME:-${NAME:-unknown}}\"");
        auto facts = parseFleetFacts(probe.output);
        ASSERT_TRUE(facts) << probe.output;
        std::string want = sourced.output;
        std::replace(want.begin(), want.end(), '|', '/');
        EXPECT_EQ(facts->osName, want) << text;
    }
}

}  // namespace
}  // namespace vx
