/*
 * Turns a copy of files or folders into a list of single-file transfers and runs it on several
 * threads. The plan functions walk the source, sort what they find into folders, files and skipped
 * items, and record what exists at the target. Conflicts are then settled on the plan,
 * createPlanFolders makes its folders, and enqueuePlan hands its items to a TransferQueue.
 * runTransferQueue starts workers that share the queue and the client, each with a lane of its
 * own. transferOne makes missing parent folders for downloads only, so createPlanFolders comes
 * before the run.
 */
#include "files/folder_transfer.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include "common/text.h"
#include "files/local_download.h"

namespace vx {
namespace {

std::string errnoText(int err) { return toLower(std::strerror(err)); }

// Trailing slashes go first, otherwise "/data/logs/" would give an empty name instead of "logs".
std::string localBase(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.ends_with("/")) p.pop_back();
    size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Avoids a doubled slash, since targets are compared as plain strings when conflicts are looked
// up.
std::string localJoin(const std::string& dir, const std::string& name) {
    return dir.ends_with("/") ? dir + name : dir + "/" + name;
}

TransferItem fileItem(TransferDirection d, std::string source, std::string target, int64_t size, int64_t mtime,
                      uint32_t mode) {
    TransferItem i;
    i.direction = d;
    i.source = std::move(source);
    i.target = std::move(target);
    i.size = size;
    i.mtime = mtime;
    // Keeps the nine permission bits only: 0100644 becomes 0644, and 04755 loses its setuid bit
    // and becomes 0755.
    i.mode = mode & 0777;
    return i;
}

// Size, time and mode are zero because an entry may be skipped before, or because, they could not
// be read.
void skip(TransferPlan& plan, const std::string& source, const std::string& target, std::string why) {
    plan.skipped.emplace_back(fileItem(plan.direction, source, target, 0, 0, 0), std::move(why));
}

// Local names in a stable order, "." and ".." left out; nothing when the
// folder cannot be read (errno says why).
std::optional<std::vector<std::string>> localNames(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return std::nullopt;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(std::move(n));
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

void addLocalEntry(TransferPlan& plan, const std::string& local, const std::string& remote);

// The folder is recorded before its contents, which puts parents ahead of children in
// plan.folders. It also means an unreadable folder is still created at the target, empty, next to
// its skipped item.
void addLocalFolder(TransferPlan& plan, const std::string& local, const std::string& remote) {
    plan.folders.push_back(remote);
    auto names = localNames(local);
    if (!names) return skip(plan, local, remote, "cannot read the folder: " + errnoText(errno));
    for (const auto& n : *names) addLocalEntry(plan, localJoin(local, n), joinRemotePath(remote, n));
}

// Calls addLocalFolder for a real folder, which calls back here for each name, so the two walk the
// tree together. lstat tells whether the entry is a link, stat what it leads to; both are needed
// to tell a folder from a link to one.
void addLocalEntry(TransferPlan& plan, const std::string& local, const std::string& remote) {
    struct stat ls {}, st {};
    if (::lstat(local.c_str(), &ls) != 0) return skip(plan, local, remote, errnoText(errno));
    // A link is followed to a file; a linked folder could loop or leave the tree.
    if (::stat(local.c_str(), &st) != 0) return skip(plan, local, remote, "broken symbolic link");
    if (S_ISDIR(st.st_mode)) {
        if (S_ISLNK(ls.st_mode)) return skip(plan, local, remote, "symbolic link to a folder");
        return addLocalFolder(plan, local, remote);
    }
    if (!S_ISREG(st.st_mode)) return skip(plan, local, remote, "not a regular file");
    // Size, time and mode come from stat, so for a link they are those of the file it points to.
    plan.files.push_back(fileItem(TransferDirection::Upload, local, remote, st.st_size, st.st_mtim.tv_sec, st.st_mode));
}

// What exists below a remote folder, for conflicts.
void collectRemote(RemoteFSClient& client, const std::string& root, std::map<std::string, ExistingTarget>& out) {
    client.walk(root, [&](const std::string& path, const RemoteFileInfo& info) {
        out[path] = ExistingTarget{static_cast<int64_t>(info.size), info.mtime, info.isDir()};
    });
}

// Works depth first like addLocalFolder, but leaves out links to files as well as links to
// folders. A subfolder that cannot be listed becomes a skipped item and the walk goes on.
void addRemoteFolder(RemoteFSClient& client, TransferPlan& plan, const std::string& remote, const std::string& local) {
    plan.folders.push_back(local);
    auto entries = client.listFolder(remote);
    if (!entries) return skip(plan, remote, local, entries.error().what());
    std::sort(entries->begin(), entries->end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const auto& info : *entries) {
        std::string path = joinRemotePath(remote, info.name);
        std::string target = localJoin(local, info.name);
        if (info.isDir()) addRemoteFolder(client, plan, path, target);
        else if (info.isLink()) skip(plan, path, target, "symbolic link");
        else if (!info.isRegular()) skip(plan, path, target, "not a regular file");
        else
            plan.files.push_back(fileItem(TransferDirection::Download, path, target, static_cast<int64_t>(info.size),
                                          info.mtime, info.permissions));
    }
}

// Looks up the planned targets only, so other local names are unknown to plan.existing. lstat
// makes a link at the target, even a dangling one, count as existing.
void collectLocal(TransferPlan& plan) {
    for (const auto& f : plan.files) {
        struct stat st {};
        if (::lstat(f.target.c_str(), &st) == 0)
            plan.existing[f.target] = ExistingTarget{st.st_size, st.st_mtim.tv_sec, S_ISDIR(st.st_mode)};
    }
}

// Appending whole lists keeps parents before children within each merged folder. For a path in
// both maps the entry of `from` wins.
void merge(TransferPlan& into, TransferPlan&& from) {
    for (auto& f : from.folders) into.folders.push_back(std::move(f));
    for (auto& f : from.files) into.files.push_back(std::move(f));
    for (auto& s : from.skipped) into.skipped.push_back(std::move(s));
    for (auto& [k, v] : from.existing) into.existing[k] = v;
}

}  // namespace

Result<std::string> remoteCopyTarget(RemoteFSClient& client, const std::string& requested,
                                     const std::string& sourceName, bool sourceIsFolder, bool resuming) {
    std::string path = cleanRemotePath(requested);
    auto info = client.stat(path);
    if (info && info->isDir()) {
        std::string inside = joinRemotePath(path, sourceName);
        // Say a first run copied "logs" to a missing /srv/new, which then became the copy. On
        // resuming, /srv/new exists but /srv/new/logs does not, so the answer must be /srv/new
        // again and not a second level below it.
        if (resuming && !client.lstat(inside)) return path;
        return inside;
    }
    if (info && sourceIsFolder) return fail(ErrorCode::Validation, path + " is not a folder");
    // A missing path is the normal case of a new copy; any other stat error ends the call, as it
    // leaves open what is there.
    if (!info && !info.error().is(ErrorCode::NotFound)) return std::unexpected(info.error());
    return path;
}

Result<std::string> localCopyTarget(const std::string& requested, const std::string& sourceName, bool sourceIsFolder,
                                    bool resuming) {
    struct stat st {};
    if (::stat(requested.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            std::string inside = localJoin(requested, sourceName);
            struct stat in {};
            if (resuming && ::lstat(inside.c_str(), &in) != 0) return requested;
            return inside;
        }
        if (sourceIsFolder) return fail(ErrorCode::Validation, requested + " is not a folder");
        return requested;
    }
    // errno still comes from the stat above, so no other call may be put between them.
    if (errno != ENOENT) return fail(ErrorCode::Io, "stat local file " + requested + ": " + errnoText(errno));
    std::string path = requested;
    while (path.size() > 1 && path.ends_with("/")) path.pop_back();
    return path;
}

Result<TransferPlan> planFolderUpload(RemoteFSClient& client, const std::string& localFolder,
                                      const std::string& remoteTarget) {
    TransferPlan plan;
    plan.direction = TransferDirection::Upload;
    // This first read only tests the folder: addLocalFolder would turn a failure into a skipped
    // item, while here it must fail the whole plan.
    if (!localNames(localFolder))
        return fail(ErrorCode::Io, "read local folder " + localBase(localFolder) + ": " + errnoText(errno));
    std::string target = cleanRemotePath(remoteTarget);
    addLocalFolder(plan, localFolder, target);
    collectRemote(client, target, plan.existing);
    return plan;
}

Result<TransferPlan> planUploads(RemoteFSClient& client, const std::vector<std::string>& localPaths,
                                 const std::string& remoteDir) {
    TransferPlan plan;
    plan.direction = TransferDirection::Upload;
    std::string dir = cleanRemotePath(remoteDir);
    auto listed = client.listFolder(dir);
    if (!listed) return std::unexpected(listed.error());
    // One listing covers the conflicts of single files; each folder in localPaths gets its own
    // walk in planFolderUpload.
    for (const auto& info : *listed)
        plan.existing[joinRemotePath(dir, info.name)] =
            ExistingTarget{static_cast<int64_t>(info.size), info.mtime, info.isDir()};
    for (const auto& local : localPaths) {
        std::string remote = joinRemotePath(dir, localBase(local));
        struct stat st {};
        // stat follows links, so a link to a folder named directly in localPaths is copied as a
        // folder. The same link found deeper in a tree is skipped by addLocalEntry.
        if (::stat(local.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            auto sub = VX_TRY(planFolderUpload(client, local, remote));
            // The folder itself merges into an existing one: not a conflict.
            plan.existing.erase(remote);
            merge(plan, std::move(sub));
        } else {
            addLocalEntry(plan, local, remote);
        }
    }
    return plan;
}

Result<TransferPlan> planFolderDownload(RemoteFSClient& client, const std::string& remoteFolder,
                                        const std::string& localTarget) {
    TransferPlan plan;
    plan.direction = TransferDirection::Download;
    std::string remote = cleanRemotePath(remoteFolder);
    VX_TRY(client.listFolder(remote));  // the folder itself must be readable
    addRemoteFolder(client, plan, remote, localTarget);
    collectLocal(plan);
    return plan;
}

Result<TransferPlan> planDownloads(RemoteFSClient& client, const std::vector<RemoteEntry>& entries,
                                   const std::string& localDir) {
    TransferPlan plan;
    plan.direction = TransferDirection::Download;
    for (const auto& e : entries) {
        std::string target = localJoin(localDir, e.name);
        if (e.isDir) {
            merge(plan, VX_TRY(planFolderDownload(client, e.path, target)));
            continue;
        }
        auto info = client.lstat(e.path);
        // An entry asked for by name that cannot be read fails the whole plan, unlike an
        // unreadable subfolder inside a tree.
        if (!info) return std::unexpected(info.error());
        if (!info->isRegular()) {
            skip(plan, e.path, target, info->isLink() ? "symbolic link" : "not a regular file");
            continue;
        }
        plan.files.push_back(fileItem(TransferDirection::Download, e.path, target, static_cast<int64_t>(info->size),
                                      info->mtime, info->permissions));
    }
    collectLocal(plan);
    return plan;
}

size_t conflictCount(const TransferPlan& plan) {
    size_t n = 0;
    for (const auto& f : plan.files) n += plan.existing.count(f.target);
    return n;
}

void applyConflictChoice(TransferPlan& plan, ConflictChoice choice) {
    // This chooser always answers, so the call cannot stop halfway and its result needs no check.
    applyConflictChoices(plan, [choice](const TransferItem&, const ExistingTarget&) { return choice; });
}

bool applyConflictChoices(TransferPlan& plan, const ConflictChooser& choose) {
    std::set<std::string> chosen;
    // Starts with the targets of all items, later ones included, so that KeepBoth cannot take a
    // name that an item further down the plan is going to use.
    for (const auto& f : plan.files) chosen.insert(f.target);
    auto taken = [&](const std::string& path) {
        if (chosen.count(path) || plan.existing.count(path)) return true;
        // For uploads plan.existing already holds the remote names found while planning. For
        // downloads it holds planned targets only, so the disk itself is asked.
        if (plan.direction == TransferDirection::Upload) return false;
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0;
    };
    std::vector<TransferItem> kept;
    for (auto& f : plan.files) {
        auto it = plan.existing.find(f.target);
        if (it == plan.existing.end()) {
            kept.push_back(std::move(f));
            continue;
        }
        auto choice = choose(f, it->second);
        // Items handled so far have been moved out of plan.files, which is why the plan is
        // unusable after a stop.
        if (!choice) return false;
        ConflictOutcome out = resolveConflict(*choice, f, it->second, taken);
        if (!out.transfer) {
            plan.skipped.emplace_back(std::move(f), out.reason);
            continue;
        }
        // Reserves the new name, so two items that would both be renamed to it end up with
        // different ones.
        chosen.insert(out.target);
        f.target = out.target;
        kept.push_back(std::move(f));
    }
    plan.files = std::move(kept);
    return true;
}

void enqueuePlan(const TransferPlan& plan, TransferQueue& queue) {
    for (const auto& f : plan.files) queue.add(f);
    for (const auto& [item, why] : plan.skipped) queue.addSkipped(item, why);
}

// Existing local folders are no error, so a download can merge into them. An upload without
// folders returns before opening a lane. After a failure, local folders already made stay.
Status createPlanFolders(RemoteFSClient& client, const TransferPlan& plan) {
    if (plan.direction == TransferDirection::Download) {
        for (const auto& f : plan.folders) {
            std::error_code ec;
            std::filesystem::create_directories(f, ec);
            if (ec) return fail(ErrorCode::Io, "create local folder " + f + ": " + toLower(ec.message()));
        }
        return {};
    }
    if (plan.folders.empty()) return {};
    auto lane = VX_TRY(client.openLane());
    return client.makeFolders(plan.folders, *lane);
}

namespace {

Status transferOne(RemoteFSClient& client, TransferLane& lane, TransferQueue& queue, const TransferItem& item,
                   const std::stop_token& stop) {
    TransferOptions o;
    o.lane = &lane;
    o.stop = stop;
    // The id is copied into the callback; the queue is held by reference and must outlive the
    // transfer.
    o.progress = [&queue, id = item.id](int64_t done, int64_t) { queue.progress(id, done); };
    // For downloads, Keep starts the partial file afresh but leaves it after a failure, so that a
    // later try with item.resume set can continue it.
    o.partial = item.resume ? TransferOptions::Partial::Resume : TransferOptions::Partial::Keep;
    o.keepModified = true;
    if (item.direction == TransferDirection::Upload) {
        o.newFileMode = item.mode;
        return client.uploadFileAs(item.source, item.target, o);
    }
    std::error_code ec;
    // The error is left aside on purpose: if the folder is really missing, opening the local file
    // in downloadToLocalFile fails and reports the cause.
    std::filesystem::create_directories(std::filesystem::path(item.target).parent_path(), ec);
    return downloadToLocalFile(client, item.source, item.target, o);
}

// The lane is opened with the first item, so a worker that finds the queue empty opens none, and
// it is then kept for the items that follow. runStop is looked at between items only; a running
// transfer sees the token that came with its item.
void worker(RemoteFSClient& client, TransferQueue& queue, const std::stop_token& runStop) {
    std::unique_ptr<TransferLane> lane;
    std::optional<Error> laneError;  // the connection is gone: every item fails with it
    while (!runStop.stop_requested()) {
        auto next = queue.takeNext();
        if (!next) return;
        const auto& [item, stop] = *next;
        Status st;
        if (!lane && !laneError) {
            auto opened = client.openLane(stop);
            // Opening listens to this item's token, so a cancel here ends this item alone and the
            // next one tries to open a lane again. Any other error is remembered and fails every
            // further item this worker takes.
            if (opened) lane = std::move(*opened);
            else if (!opened.error().is(ErrorCode::Cancelled)) laneError = opened.error();
            else st = std::unexpected(opened.error());
        }
        if (laneError) st = std::unexpected(*laneError);
        else if (lane) st = transferOne(client, *lane, queue, item, stop);
        // One of the branches above has set st by now: with the lane error, the transfer's result
        // or the cancelled opening. Each item taken is therefore finished exactly once.
        if (st) queue.finish(item.id, TransferState::Done);
        else if (st.error().is(ErrorCode::Cancelled)) queue.finish(item.id, TransferState::Cancelled, "cancelled");
        else queue.finish(item.id, TransferState::Failed, st.error().what());
    }
}

}  // namespace

void runTransferQueue(RemoteFSClient& client, TransferQueue& queue, const RunOptions& options) {
    std::vector<std::jthread> workers;
    // Zero or negative channels still give one worker, otherwise the queue would never be served.
    // The workers call the same queue and client at the same time, so both must allow use from
    // several threads.
    for (int i = 0; i < std::max(1, options.channels); ++i)
        workers.emplace_back([&client, &queue, stop = options.stop] { worker(client, queue, stop); });
    // The workers join here: none outlives the call.
}

}  // namespace vx
