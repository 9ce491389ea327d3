#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "admin/support/local_shell.h"
#include "admin/system/system_probe.h"
#include "admin/system/system_usage.h"

namespace vx {
namespace {

// Below 1024 the count is written whole, above it with one decimal. The unit is picked before
// rounding: 1048575 is still below 1 MiB, so it reads "1024.0 KiB" and not "1.0 MiB". EiB is the
// last unit a 64-bit count can reach.
TEST(FormatBytes, Units) {
    struct Case {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {512, "512 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {1048575, "1024.0 KiB"},
        {1048576, "1.0 MiB"},
        {6442450944ULL, "6.0 GiB"},
        {1099511627776ULL, "1.0 TiB"},
        {1125899906842624ULL, "1.0 PiB"},
        {1152921504606846976ULL, "1.0 EiB"},
        {UINT64_MAX, "16.0 EiB"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatBytes(c.bytes), c.text) << c.bytes;
}

TEST(ParseUint64, TrimmedDecimalOrZero) {
    EXPECT_EQ(parseUint64(" 18446744073709551615 "), UINT64_MAX);
    EXPECT_EQ(parseUint64("42"), 42u);
    // Anything that is not wholly a decimal number gives 0 instead of the part that could be read:
    // "12 34" is not 12. The fourth value is one more than UINT64_MAX and must give 0 too, not
    // wrap around or stop at the maximum.
    for (const char* bad : {"", "-1", "+1", "18446744073709551616", "1e3", "12 34", "abc"}) EXPECT_EQ(parseUint64(bad), 0u) << bad;
}

TEST(ParseSystemSnapshot, ReadsFactsAndDisks) {
    // The lines end in \r\n, so the exact comparisons below also show that the \r is taken off.
    // Near the end come the lines to survive: a disk line one part short is dropped, one with
    // unreadable sizes is kept with zeros, and unknown keys are passed over, with "host" in lower
    // case counting as unknown.
    const char* output =
        "HOST|web-1\r\n"
        "OS|Debian GNU/Linux 12 (bookworm)\r\n"
        "KERNEL|6.1.0-18-amd64\r\n"
        "ARCH|x86_64\r\n"
        "CPU|Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz\r\n"
        "CPUCOUNT|4\r\n"
        "MEMTOTAL|8589934592\r\n"
        "MEMAVAILABLE|2147483648\r\n"
        "DISK|/dev/sda1|52576092160|12884901888|37001875456|/\r\n"
        "DISK|/dev/sdb1|1000|10|990|/mnt/My Backups\r\n"
        "DISK|tmpfs|0|0|0|/run/user/0|tmpfs\r\n"
        "UPTIME|273912.55\r\n"
        "LOAD|0.52 0.58 0.59\r\n"
        "SWAPTOTAL|2147483648\r\n"
        "SWAPFREE|1610612736\r\n"
        "DISK|/dev/sdc1|1|2|3\r\n"
        "DISK|broken|x|y|z|/srv\r\n"
        "host|ignored\r\n"
        "NOTE|ignored\r\n";
    auto s = parseSystemSnapshot(output);
    ASSERT_TRUE(s) << s.error().what();
    EXPECT_EQ(s->hostname, "web-1");
    EXPECT_EQ(s->osName, "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(s->kernel, "6.1.0-18-amd64");
    EXPECT_EQ(s->architecture, "x86_64");
    EXPECT_EQ(s->cpuModel, "Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz");
    EXPECT_EQ(s->cpuCount, 4);
    EXPECT_EQ(s->memoryTotal, 8589934592u);
    // Used memory is not sent by the probe but is total minus available: 8589934592 - 2147483648 =
    // 6442450944.
    EXPECT_EQ(s->memoryUsed, 6442450944u);
    // The type is an optional last part. Of these lines only the tmpfs one carries it, the others
    // leave it empty.
    const std::vector<SystemDisk> disks = {
        {"/dev/sda1", 52576092160u, 12884901888u, 37001875456u, "/"},
        {"/dev/sdb1", 1000, 10, 990, "/mnt/My Backups"},
        {"tmpfs", 0, 0, 0, "/run/user/0", "tmpfs"},
        {"broken", 0, 0, 0, "/srv"},
    };
    EXPECT_EQ(s->disks, disks);
    // The fraction of 273912.55 is cut off.
    EXPECT_EQ(s->uptimeSeconds, 273912u);
    EXPECT_EQ(s->loadAverage, "0.52 0.58 0.59");
    EXPECT_EQ(s->swapTotal, 2147483648u);
    // Swap works like memory, here with the free amount: 2147483648 - 1610612736 = 536870912.
    EXPECT_EQ(s->swapUsed, 536870912u);
    // 6 GiB of 8 GiB is 0.75, which a double holds exactly, so a plain comparison is enough.
    EXPECT_EQ(usageRatio(s->memoryUsed, s->memoryTotal), 0.75);
    EXPECT_EQ(formatBytes(usageFreeBytes(s->memoryUsed, s->memoryTotal)), "2.0 GiB");
}

TEST(ParseSystemSnapshot, EdgeValues) {
    // The used and cpus values are looked at only for cases that parse. Two rules are easy to miss
    // here: MEMTOTAL has to come before MEMAVAILABLE for a used amount to be worked out, and a
    // kernel version alone does not count as data.
    struct Case {
        const char* name;
        const char* output;
        bool ok;
        uint64_t used;
        int cpus;
    } cases[] = {
        {"available above total leaves used at 0", "MEMTOTAL|100\nMEMAVAILABLE|200\n", true, 0, 0},
        {"available before total leaves used at 0", "MEMAVAILABLE|50\nMEMTOTAL|100\n", true, 0, 0},
        {"no MemAvailable", "MEMTOTAL|100\n", true, 0, 0},
        {"non-numeric counts are 0", "HOST|h\nCPUCOUNT|many\nMEMTOTAL|lots\n", true, 0, 0},
        {"later lines replace", "HOST|a\nHOST|b\nCPUCOUNT|2\nCPUCOUNT| 8 \n", true, 0, 8},
        {"only a disk is enough", "DISK|d|1|1|0|/\n", true, 0, 0},
        {"zero totals and empty names give no data", "HOST|\nOS| \nMEMTOTAL|0\nKERNEL|6.1\n", false, 0, 0},
        {"empty output", "", false, 0, 0},
        {"five-part disk line is skipped", "DISK|d|1|1|0\n", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = parseSystemSnapshot(c.output);
        // This has to stop the case on a mismatch, since the lines after it read either the value
        // or the error.
        ASSERT_EQ(s.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(s->memoryUsed, c.used);
            EXPECT_EQ(s->cpuCount, c.cpus);
        } else {
            EXPECT_EQ(s.error().what(), "no system data returned");
        }
    }
}

TEST(SystemUsage, RatiosTextsAndRing) {
    // A total of 0 gives the ratio 0 instead of a division by zero, and more used than total is
    // held at 1.
    EXPECT_EQ(usageRatio(5, 0), 0);
    EXPECT_EQ(usageRatio(500, 100), 1);
    EXPECT_EQ(usageFreeBytes(0, 0), 0u);
    EXPECT_EQ(formatBytes(usageFreeBytes(0, 0)), "0 B");
    // Free space stops at 0 when used exceeds the total. A plain unsigned 100 - 150 would wrap to
    // a huge number.
    EXPECT_EQ(usageFreeBytes(150, 100), 0u);
    EXPECT_EQ(usagePercentText(0.75), "75%");
    EXPECT_EQ(usagePercentText(0), "0%");

    // 141 x 141: centre (70, 70), radius 69, hole below 35.88.
    EXPECT_EQ(ringPixel(70, 70, 141, 141, 1), RingPixel::Transparent);  // centre
    EXPECT_EQ(ringPixel(0, 0, 141, 141, 1), RingPixel::Transparent);    // corner
    // The used part starts at the bottom and runs counter-clockwise by way of right, top and left.
    // This point is 50 to the right of the centre, between the hole and the rim, and lies exactly
    // on the end of a quarter, which still counts as used.
    EXPECT_EQ(ringPixel(120, 70, 141, 141, 0.25), RingPixel::Used);     // right: a quarter reaches three o'clock
    EXPECT_EQ(ringPixel(70, 20, 141, 141, 0.25), RingPixel::Free);      // top needs half
    EXPECT_EQ(ringPixel(70, 20, 141, 141, 0.5), RingPixel::Used);
    EXPECT_EQ(ringPixel(20, 70, 141, 141, 0.5), RingPixel::Free);  // left needs three quarters
    EXPECT_EQ(ringPixel(20, 70, 141, 141, 0), RingPixel::Free);

    // An empty snapshot still gives complete texts: the host passed in, trimmed, stands in for the
    // missing host name, and a "?" for the kernel.
    SystemSnapshot s;
    EXPECT_EQ(systemStatusText(s, " srv.example "), "Unknown OS on srv.example");
    EXPECT_EQ(systemDetailsText(s), "Kernel ?, 0 CPU core(s), 0 disk(s).");
    s.osName = "Debian";
    s.hostname = "web";
    s.kernel = "6.1";
    s.cpuCount = 2;
    // Three of the four count as disks. The last one has no type and is taken by its /dev source.
    s.disks = {{"/dev/sda1", 10, 1, 9, "/", "ext4"},
               {"tmpfs", 10, 1, 9, "/run", "tmpfs"},
               {"/dev/sdb1", 10, 1, 9, "/srv", "xfs"},
               {"/dev/sdc1", 10, 1, 9, "/data", ""}};
    EXPECT_EQ(systemStatusText(s, "x"), "Debian on web");
    EXPECT_EQ(systemDetailsText(s), "Kernel 6.1, 2 CPU core(s), 3 disk(s).") << "tmpfs is no disk";
    // The title is the mount point, two blanks and the source, with "?" and "disk" in place of
    // empty ones.
    EXPECT_EQ(diskCardTitle({"", 0, 0, 0, ""}), "?  disk");
    EXPECT_EQ(diskCardTitle({"/dev/sda1", 0, 0, 0, "/"}), "/  /dev/sda1");
    EXPECT_EQ(diskGridColumns(1), 1);
    EXPECT_EQ(diskGridColumns(3), 2);
}

// The probe on this machine: its own host name, memory and root file system.
TEST(SystemProbeScript, DescribesThisMachine) {
    auto run = test::runLocalScript(systemProbeScript());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    auto s = parseSystemSnapshot(run.output);
    ASSERT_TRUE(s) << s.error().what() << "\n" << run.output;
    // One byte less than the array is offered, so the last zero stays and even a cut-off name is
    // terminated.
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(s->hostname, host);
    EXPECT_FALSE(s->osName.empty());
    EXPECT_FALSE(s->kernel.empty());
    EXPECT_GT(s->cpuCount, 0);
    EXPECT_GT(s->memoryTotal, 0u);
    EXPECT_GT(s->memoryUsed, 0u);
    EXPECT_LT(s->memoryUsed, s->memoryTotal);
    bool root = false;
    // The size and the type are required too, so a root line whose fields were shifted or lost
    // does not pass.
    for (const auto& d : s->disks) root = root || (d.mount == "/" && d.sizeBytes > 0 && !d.type.empty());
    EXPECT_TRUE(root) << run.output;
    EXPECT_GT(s->uptimeSeconds, 0u);
    EXPECT_EQ(splitOn(s->loadAverage, ' ').size(), 3u) << s->loadAverage;
}

// df output with blanks in a mount point and a "|" in a source, from a df
// that prints types with -T (GNU) and from one that refuses -T (busybox).
TEST(SystemProbeScript, KeepsMountPointsWholeWithAndWithoutTypes) {
    // This df prints the type column only when -T is among its arguments, so it serves either
    // call. The "odd" row has no mount point and must not turn up as a disk.
    const char* gnu =
        "#!/bin/sh\n"
        "case \"$*\" in *-T*) t=1 ;; *) t= ;; esac\n"
        "row() { if [ -n \"$t\" ]; then printf '%s %s %s\\n' \"$1\" \"$2\" \"$3\"; else printf '%s %s\\n' \"$1\" \"$3\"; fi; }\n"
        "row Filesystem Type '1-blocks Used Available Capacity Mounted on'\n"
        "row /dev/vda1 ext4 '1000000 400000 600000 40% /'\n"
        "row 'nas|share' nfs4 '2000 1000 1000 50% /mnt/My  Backups'\n"
        "row odd ext4 '1 1 0 100%'\n";
    // Here -T ends in exit code 1 without a listing, so the script has to get its rows from a call
    // without it. The columns are padded with several blanks, while the two blanks inside the
    // mount point have to survive.
    const char* busybox =
        "#!/bin/sh\n"
        "case \"$*\" in *-T*) echo 'df: unrecognized option: T' >&2; exit 1 ;; esac\n"
        "echo 'Filesystem      1-blocks       Used  Available Capacity Mounted on'\n"
        "echo '/dev/vda1     1000000      400000     600000      40% /'\n"
        "echo 'nas|share     2000         1000       1000        50% /mnt/My  Backups'\n"
        "echo 'odd           1            1          0           100%'\n";
    // The "|" in the source comes out as "/", because "|" separates the parts of a probe line and
    // would shift the ones after it.
    struct Case {
        const char* name;
        const char* df;
        std::vector<SystemDisk> disks;
    } cases[] = {
        {"gnu", gnu,
         {{"/dev/vda1", 1000000, 400000, 600000, "/", "ext4"}, {"nas/share", 2000, 1000, 1000, "/mnt/My  Backups", "nfs4"}}},
        {"busybox", busybox,
         {{"/dev/vda1", 1000000, 400000, 600000, "/", ""}, {"nas/share", 2000, 1000, 1000, "/mnt/My  Backups", ""}}},
    };
    for (const auto& c : cases) {
        test::TempDir bin;
        bin.write("df", c.df, true);
        auto run = test::runLocalScript(systemProbeScript(), bin.path());
        auto s = parseSystemSnapshot(run.output);
        ASSERT_TRUE(s) << c.name << "\n" << run.output;
        EXPECT_EQ(s->disks, c.disks) << c.name << "\n" << run.output;
    }
}

}  // namespace
}  // namespace vx
