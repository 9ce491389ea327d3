/*
 * Decides whether a mounted file system holds data, by ruling out known pseudo types. The type
 * wins when there is one; the source is consulted only when it is empty.
 */
#include "admin/shared/file_system_type.h"

#include <string>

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

bool isDataFileSystem(std::string_view type, std::string_view source, uint64_t sizeBytes) {
    // A file system without any capacity is dropped whatever its type.
    if (sizeBytes == 0) return false;
    const std::string t = toLower(type);
    if (!t.empty()) {
        for (auto pseudo : kPseudoTypes)
            if (t == pseudo) return false;
        // Unknown types count as data, so a tmpfs source with type "ext4" is still listed.
        return true;
    }
    const std::string src = toLower(source);
    for (auto pseudo : kPseudoSources)
        if (src == pseudo) return false;
    return true;
}

}  // namespace vx
