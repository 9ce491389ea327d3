/*
 * Builds the step texts that name an operation in its errors, checks for paths that must not be
 * touched, and runs the file operations over SFTP. An operation cleans its path, works through the
 * client, and wraps a failure in the step text of the item concerned. Recursive work keeps its
 * pending folders in a vector instead of calling itself, so a deep tree does not deepen the call
 * stack. A failure halfway leaves the earlier changes in place.
 */
#include "files/remote_ops.h"

#include <vector>

#include "common/text.h"

namespace vx {

std::string makeFolderStep(const std::string& path, const std::string& label) {
    return "create folder " + path + " on " + label;
}
std::string renameStep(const std::string& from, const std::string& to, const std::string& label) {
    return "rename " + from + " to " + to + " on " + label;
}
std::string removeStep(const std::string& path, const std::string& label) { return "delete " + path + " on " + label; }
std::string changeModeStep(const std::string& path, const std::string& label) {
    return "change permissions of " + path + " on " + label;
}

// Matches the bare cause or one at the end of a wrapped text: "delete /a on web: permission
// denied" counts, while a path that merely contains the words does not.
bool isPermissionDenied(const Error& error) {
    return error.message == "permission denied" || error.message.ends_with(": permission denied");
}

Status checkRemovable(const std::string& path, const std::string& label) {
    if (cleanRemotePath(path) == "/") return fail(ErrorCode::Validation, removeStep("/", label) + ": the root folder cannot be deleted");
    return {};
}

Status checkRenamable(const std::string& from, const std::string& to, const std::string& label) {
    // Both are cleaned first because the comparisons below are plain text. Equal paths pass here;
    // rename() then refuses them, as the target exists.
    const std::string a = cleanRemotePath(from), b = cleanRemotePath(to);
    if (a == "/") return fail(ErrorCode::Validation, renameStep(a, b, label) + ": the root folder cannot be moved");
    // The slash keeps siblings apart: /srv/a to /srv/a/b is refused, /srv/a to /srv/ab is allowed.
    if (b.starts_with(a + "/"))
        return fail(ErrorCode::Validation, renameStep(a, b, label) + ": a folder cannot move into itself");
    return {};
}

namespace {

Error alreadyExists() { return Error(ErrorCode::Validation, "already exists"); }

class SftpFileOps : public RemoteFileOps {
public:
    explicit SftpFileOps(RemoteFSClient& client) : c_(client), label_(client.server().userLabel()) {}

    bool elevated() const override { return false; }

    Status makeFolder(const std::string& raw) override {
        const std::string path = cleanRemotePath(raw);
        if (auto made = c_.makeDirectory(path); !made) {
            // OpenSSH's server answers a plain "failure" for EEXIST.
            return std::unexpected(exists(path) ? alreadyExists().wrap(makeFolderStep(path, label_))
                                                : made.error().wrap(makeFolderStep(path, label_)));
        }
        return {};
    }

    Status rename(const std::string& rawFrom, const std::string& rawTo) override {
        const std::string from = cleanRemotePath(rawFrom), to = cleanRemotePath(rawTo);
        VX_TRY_VOID(checkRenamable(from, to, label_));
        const std::string step = renameStep(from, to, label_);
        // Looked up before the target, so that a missing source is reported as such even when the
        // target exists.
        if (auto src = c_.lstat(from); !src) return std::unexpected(src.error().wrap(step));
        if (exists(to)) return std::unexpected(alreadyExists().wrap(step));
        // A target may appear after the check above, so a failed rename looks again before it
        // settles on the cause.
        if (auto moved = c_.renamePath(from, to); !moved)
            return std::unexpected(exists(to) ? alreadyExists().wrap(step) : moved.error().wrap(step));
        return {};
    }

    Result<TreeCount> count(const std::string& raw) override {
        const std::string path = cleanRemotePath(raw);
        auto info = c_.lstat(path);
        if (!info) return std::unexpected(info.error().wrap("read " + path + " on " + label_));
        TreeCount n;
        if (!info->isDir()) {
            n.others = 1;
            return n;
        }
        // With /a holding b/ and f, and b holding g: popping /a counts one folder and f and queues
        // b; popping b counts the second folder and g, so the result is 2 folders and 2 others.
        std::vector<std::string> folders{path};
        while (!folders.empty()) {
            std::string dir = std::move(folders.back());
            folders.pop_back();
            // Counted before the read, so a folder that cannot be listed is still in the total;
            // only its contents are missing.
            ++n.folders;
            auto children = c_.readFolder(dir);
            if (!children) {
                n.complete = false;
                continue;
            }
            for (const auto& child : *children) {
                if (child.isDir())
                    folders.push_back(joinRemotePath(dir, child.name));
                else
                    ++n.others;
            }
        }
        return n;
    }

    Result<int64_t> remove(const std::string& raw, bool recursive) override {
        const std::string path = cleanRemotePath(raw);
        VX_TRY_VOID(checkRemovable(path, label_));
        auto info = c_.lstat(path);
        if (!info) return std::unexpected(info.error().wrap(removeStep(path, label_)));
        // lstat() describes a link itself, so a link to a folder takes this branch and is removed
        // as a file.
        if (!info->isDir()) {
            VX_TRY_VOID(removeOne(path, false));
            return 1;
        }
        if (!recursive) {
            auto children = c_.readFolder(path);
            // A failed listing is no obstacle here: the removal is tried anyway and the server's
            // answer decides.
            if (children && !children->empty())
                return fail(ErrorCode::Validation, removeStep(path, label_) + ": folder is not empty");
            VX_TRY_VOID(removeOne(path, true));
            return 1;
        }
        return removeTree(path);
    }

    Result<int64_t> changeMode(const std::string& raw, uint32_t mode, bool recursive) override {
        const std::string path = cleanRemotePath(raw);
        auto info = c_.lstat(path);
        if (!info) return std::unexpected(info.error().wrap(changeModeStep(path, label_)));
        // Setting a mode follows links: a link must never pass the change on.
        if (info->isLink())
            return fail(ErrorCode::Validation,
                        changeModeStep(path, label_) + ": a symbolic link has no permissions of its own");
        VX_TRY_VOID(setOne(path, mode));
        // Starts at one for `path` itself: a folder with two files and a link gives 3.
        int64_t done = 1;
        if (!recursive || !info->isDir()) return done;
        std::vector<std::string> folders{path};
        while (!folders.empty()) {
            std::string dir = std::move(folders.back());
            folders.pop_back();
            auto children = c_.readFolder(dir);
            // Unlike in count(), an unreadable folder ends the work, since the items below it
            // would silently keep their old mode.
            if (!children) return std::unexpected(children.error().wrap(changeModeStep(dir, label_)));
            for (const auto& child : *children) {
                if (child.isLink()) continue;
                const std::string p = joinRemotePath(dir, child.name);
                VX_TRY_VOID(setOne(p, mode));
                ++done;
                if (child.isDir()) folders.push_back(p);
            }
        }
        return done;
    }

private:
    // Uses lstat(), so a dangling link counts as existing. Any failed lookup reads as absent, not
    // just a missing file.
    bool exists(const std::string& path) { return c_.lstat(path).has_value(); }

    Status removeOne(const std::string& path, bool folder) {
        auto gone = folder ? c_.removeDirectory(path) : c_.removeFile(path);
        if (gone) return {};
        // OpenSSH's server answers a plain "failure" for ENOTEMPTY.
        if (folder && !isPermissionDenied(gone.error())) {
            // Reached only when the refusal was not a denial: that one keeps its own wording,
            // which isPermissionDenied() has to find at the end of the text.
            auto children = c_.readFolder(path);
            if (children && !children->empty())
                return fail(ErrorCode::Validation, removeStep(path, label_) + ": folder is not empty");
        }
        return std::unexpected(gone.error().wrap(removeStep(path, label_)));
    }

    Status setOne(const std::string& path, uint32_t mode) {
        if (auto set = c_.setPermissions(path, mode); !set)
            return std::unexpected(set.error().wrap(changeModeStep(path, label_)));
        return {};
    }

    // Depth first: a folder's files go as soon as it is read, the folder
    // itself once everything below it is gone. Stops at the first item
    // that cannot be deleted and names it.
    Result<int64_t> removeTree(const std::string& root) {
        // `read` tells the two visits to a folder apart: the first lists it, the second, when
        // everything pushed above it is gone, deletes it.
        struct Frame {
            std::string path;
            bool read = false;
        };
        // With /a holding b/ and f: f goes at once, then b is listed and deleted, then /a, and the
        // result is 3.
        std::vector<Frame> stack{{root}};
        int64_t removed = 0;
        while (!stack.empty()) {
            if (stack.back().read) {
                VX_TRY_VOID(removeOne(stack.back().path, true));
                ++removed;
                stack.pop_back();
                continue;
            }
            stack.back().read = true;
            // A copy, because push_back() below can move the frames and leave a reference
            // dangling.
            const std::string dir = stack.back().path;
            auto children = c_.readFolder(dir);
            if (!children) return std::unexpected(children.error().wrap(removeStep(dir, label_)));
            for (const auto& child : *children) {
                const std::string p = joinRemotePath(dir, child.name);
                if (child.isDir()) {
                    stack.push_back({p});
                } else {
                    VX_TRY_VOID(removeOne(p, false));
                    ++removed;
                }
            }
        }
        return removed;
    }

    RemoteFSClient& c_;
    std::string label_;
};

}  // namespace

std::unique_ptr<RemoteFileOps> sftpFileOps(RemoteFSClient& client) { return std::make_unique<SftpFileOps>(client); }

}  // namespace vx
