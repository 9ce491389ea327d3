// Which mounts are disks a person cares about: file systems that hold
// data, not the kernel's pseudo file systems (proc, cgroup, tmpfs, devtmpfs
// and the like) or read-only package images, which df lists too and which
// would otherwise fill the page with big, meaningless charts.
#pragma once

#include <string>
#include <vector>

#include "admin/shared/quantities.h"
#include "admin/system/system_probe.h"

namespace vx {

bool isRealFileSystem(const SystemDisk& disk);

// The real disks and the rest, each in df's order.
struct DiskGroups {
    std::vector<SystemDisk> real;
    std::vector<SystemDisk> other;
};
DiskGroups groupDisks(const std::vector<SystemDisk>& disks);

}  // namespace vx
