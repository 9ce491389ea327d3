// File operations of the file page and vexarinctl: new folder, rename,
// delete (recursively, with a count), change permissions (recursively).
// Two ways to run them behind one interface: over the browser's SFTP
// client as the login user, or as root through the server's sudo (the
// elevated runner, elevated_ops.h) where the login user lacks the rights.
// Both report the same texts:
//   "create folder PATH on USER@HOST: CAUSE"
//   "rename FROM to TO on USER@HOST: CAUSE"
//   "delete PATH on USER@HOST: CAUSE"
//   "change permissions of PATH on USER@HOST: CAUSE"
// with the causes "already exists", "folder is not empty", "file does not
// exist", "permission denied" or the server's own words. A recursive
// operation names the item it failed on.
//
// Threads: blocking remote work; call from background tasks only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/error.h"
#include "files/remote_fs.h"

namespace vx {

// What a delete would take away: folders (the top one included) and
// everything else. `complete` is false when a folder inside could not be
// read, so there may be more.
struct TreeCount {
    int64_t folders = 0;
    int64_t others = 0;
    bool complete = true;
    int64_t total() const { return folders + others; }
    bool operator==(const TreeCount&) const = default;
};

class RemoteFileOps {
public:
    virtual ~RemoteFileOps() = default;
    // True when the operations run as root through sudo.
    virtual bool elevated() const = 0;

    virtual Status makeFolder(const std::string& path) = 0;
    // Never replaces: an existing target is "already exists".
    virtual Status rename(const std::string& from, const std::string& to) = 0;
    // Counts `path` and, for a folder, everything below it (links are not
    // followed).
    virtual Result<TreeCount> count(const std::string& path) = 0;
    // Deletes `path` (a link itself, never what it points to) and returns
    // the number of items deleted. A folder with entries needs `recursive`,
    // else "folder is not empty".
    virtual Result<int64_t> remove(const std::string& path, bool recursive) = 0;
    // Sets the permission bits (07777) of `path` and, with `recursive`, of
    // everything below it except links; returns the number of items set.
    // A link itself has no permissions of its own and is refused.
    virtual Result<int64_t> changeMode(const std::string& path, uint32_t mode, bool recursive) = 0;
};

// As the login user over `client`, which must outlive the result.
std::unique_ptr<RemoteFileOps> sftpFileOps(RemoteFSClient& client);

// The error is the server's refusal for lack of rights (worth a retry as
// root).
bool isPermissionDenied(const Error& error);

// Checks shared by both ways: "/" cannot be deleted, renamed or moved;
// a folder cannot move into itself.
Status checkRemovable(const std::string& path, const std::string& label);
Status checkRenamable(const std::string& from, const std::string& to, const std::string& label);

// The steps of the error texts above.
std::string makeFolderStep(const std::string& path, const std::string& label);
std::string renameStep(const std::string& from, const std::string& to, const std::string& label);
std::string removeStep(const std::string& path, const std::string& label);
std::string changeModeStep(const std::string& path, const std::string& label);

}  // namespace vx
