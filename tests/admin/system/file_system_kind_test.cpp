// Which mounts the system page shows as disks: df -T of a Debian VM with
// the usual pseudo and helper mounts, and the cases without a type.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "admin/system/file_system_kind.h"

namespace vx {
namespace {

// Turns a saved df -T listing into the structs the page works on, in file order. A fixture that
// cannot be opened gives an empty list, and the comparison of mount points then fails.
std::vector<SystemDisk> readDfFixture(const std::string& name) {
    std::ifstream in(std::string(VX_SYSTEM_FIXTURES) + "/" + name);
    std::string line;
    std::getline(in, line);  // header
    std::vector<SystemDisk> disks;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        SystemDisk d;
        std::string percent;
        // The fields are split at blanks, so a fixture row must not have a blank in its mount
        // point. The percentage is read just to get past it to the mount.
        f >> d.source >> d.type >> d.sizeBytes >> d.usedBytes >> d.availBytes >> percent >> d.mount;
        disks.push_back(d);
    }
    return disks;
}

TEST(FileSystemKind, ADebianVmShowsItsDataFileSystemsOnly) {
    // Both result lists are compared in order, so this also checks that grouping keeps the order
    // in which df listed the mounts.
    const auto groups = groupDisks(readDfFixture("df-debian-vm.txt"));
    std::vector<std::string> real, other;
    for (const auto& d : groups.real) real.push_back(d.mount);
    for (const auto& d : groups.other) other.push_back(d.mount);
    EXPECT_EQ(real, (std::vector<std::string>{"/", "/boot/efi", "/srv/data", "/mnt/shared"}));
    EXPECT_EQ(other, (std::vector<std::string>{"/dev", "/run", "/dev/shm", "/run/lock", "/snap/core20/2015",
                                               "/run/user/1000"}));
}

TEST(FileSystemKind, WithoutATypeTheSourceDecides) {
    // The disk values are source, size, used, available, mount and type, in that order. The first
    // three cases leave the type empty, the last two set it.
    struct Case {
        SystemDisk disk;
        bool real;
    } cases[] = {
        {{"/dev/sda1", 10, 1, 9, "/", ""}, true},
        {{"tmpfs", 10, 1, 9, "/run", ""}, false},
        {{"udev", 10, 0, 10, "/dev", ""}, false},
        {{"/dev/sda1", 0, 0, 0, "/", "ext4"}, false},  // nothing to chart
        {{"overlay", 10, 1, 9, "/", "overlay"}, true},  // a container's root is its disk
    };
    for (const auto& c : cases) EXPECT_EQ(isRealFileSystem(c.disk), c.real) << c.disk.source << " " << c.disk.type;
}

TEST(FileSystemKind, UptimeText) {
    // Seconds are cut off, not rounded: 725 s is 12 min. Once there is a full day the hours are
    // written even when they are 0, so 86460 s gives "1 day, 0 h 1 min".
    EXPECT_EQ(uptimeText(59), "0 min");
    EXPECT_EQ(uptimeText(12 * 60 + 5), "12 min");
    EXPECT_EQ(uptimeText(4 * 3600 + 5 * 60), "4 h 5 min");
    EXPECT_EQ(uptimeText(86400 + 60), "1 day, 0 h 1 min");
    EXPECT_EQ(uptimeText(3 * 86400 + 23 * 3600 + 59 * 60 + 59), "3 days, 23 h 59 min");
}

}  // namespace
}  // namespace vx
