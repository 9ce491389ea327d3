/*
 * Sorts mounts by type, source and size into data file systems and the rest, each disk landing in
 * exactly one list.
 */
#include "admin/system/file_system_kind.h"

#include "admin/shared/file_system_type.h"

namespace vx {

bool isRealFileSystem(const SystemDisk& disk) { return isDataFileSystem(disk.type, disk.source, disk.sizeBytes); }

DiskGroups groupDisks(const std::vector<SystemDisk>& disks) {
    DiskGroups groups;
    for (const auto& d : disks) (isRealFileSystem(d) ? groups.real : groups.other).push_back(d);
    return groups;
}

}  // namespace vx
