// The small stored records besides Server: bookmarks, task scripts and
// the software catalogue. Plain values, copied freely.
#pragma once

#include <cstdint>
#include <string>

namespace vx {

// A named remote folder of one server. Shell and file bookmarks share the
// layout but live in separate tables (shell_bookmarks, file_bookmarks).
struct Bookmark {
    int64_t id = 0;
    int64_t serverId = 0;
    std::string name;  // label of the bookmark button
    std::string path;  // remote folder

    bool operator==(const Bookmark&) const = default;
};
using ShellBookmark = Bookmark;
using FileBookmark = Bookmark;

// A saved bash script run by the tasks page.
struct TaskScript {
    int64_t id = 0;
    std::string name;
    std::string script;

    bool operator==(const TaskScript&) const = default;
};

// One entry of the software catalogue.
struct SoftwarePackage {
    int64_t id = 0;
    std::string name;         // display name
    std::string packageName;  // name given to the package manager; unique

    bool operator==(const SoftwarePackage&) const = default;
};

}  // namespace vx
