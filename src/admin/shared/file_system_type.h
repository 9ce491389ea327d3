// Which mounts are disks a person cares about: file systems that hold
// data, not the kernel's pseudo file systems (proc, cgroup, tmpfs, devtmpfs
// and the like) or read-only package images, which df lists too.
#pragma once

#include <cstdint>
#include <string_view>

namespace vx {

// `type` as df -T prints it (empty where df cannot tell, then the source
// decides, as busybox names pseudo file systems by source).
bool isDataFileSystem(std::string_view type, std::string_view source, uint64_t sizeBytes);

}  // namespace vx
