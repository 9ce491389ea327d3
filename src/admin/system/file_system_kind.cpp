#include "admin/system/file_system_kind.h"

#include <string_view>

#include "common/text.h"

namespace vx {
namespace {

constexpr std::string_view kPseudoTypes[] = {
    "tmpfs",  "devtmpfs",  "ramfs",   "proc",     "sysfs",      "cgroup",      "cgroup2", "devpts",
    "mqueue", "hugetlbfs", "debugfs", "tracefs",  "securityfs", "pstore",      "bpf",     "configfs",
    "fusectl", "efivarfs", "autofs",  "binfmt_misc", "nsfs",    "rpc_pipefs",  "nfsd",    "squashfs",
    "fuse.lxcfs", "none",
};

// Sources df names where it prints no type (busybox).
constexpr std::string_view kPseudoSources[] = {"tmpfs", "devtmpfs", "udev", "none", "shm", "cgroup"};

}  // namespace

bool isRealFileSystem(const SystemDisk& disk) {
    if (disk.sizeBytes == 0) return false;
    const std::string type = toLower(disk.type);
    if (!type.empty()) {
        for (auto pseudo : kPseudoTypes)
            if (type == pseudo) return false;
        return true;
    }
    const std::string source = toLower(disk.source);
    for (auto pseudo : kPseudoSources)
        if (source == pseudo) return false;
    return true;
}

DiskGroups groupDisks(const std::vector<SystemDisk>& disks) {
    DiskGroups groups;
    for (const auto& d : disks) (isRealFileSystem(d) ? groups.real : groups.other).push_back(d);
    return groups;
}

std::string uptimeText(uint64_t seconds) {
    // Spelled out: "4:05" reads as minutes and seconds as easily as hours.
    const auto days = static_cast<unsigned long long>(seconds / 86400);
    const auto hours = static_cast<unsigned long long>(seconds % 86400 / 3600);
    const auto minutes = static_cast<unsigned long long>(seconds % 3600 / 60);
    if (days == 0 && hours == 0) return strprintf("%llu min", minutes);
    const std::string clock = strprintf("%llu h %llu min", hours, minutes);
    if (days == 0) return clock;
    return strprintf("%llu day%s, %s", days, days == 1 ? "" : "s", clock.c_str());
}

}  // namespace vx
