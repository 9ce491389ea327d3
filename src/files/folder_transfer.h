// Uploads and downloads of many files, and of whole folders: a plan (the
// folders to make, one item per file, what is skipped and why, which
// targets exist), then a run that keeps several files in flight at once,
// each worker on a transfer channel of its own, all on one connection.
// A folder of small files is then bound by round trips per file divided
// by the number of channels, not by the sum of them.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "common/error.h"
#include "files/remote_fs.h"
#include "files/transfer_conflicts.h"
#include "files/transfer_queue.h"

namespace vx {

struct TransferPlan {
    TransferDirection direction = TransferDirection::Upload;
    // Folders to create on the target side, parents first.
    std::vector<std::string> folders;
    std::vector<TransferItem> files;
    // What is not transferred (links to folders, special files, unreadable
    // folders), with the reason.
    std::vector<std::pair<TransferItem, std::string>> skipped;
    // Targets of `files` that exist, by target path.
    std::map<std::string, ExistingTarget> existing;
};

// The target of copying a folder or file named `sourceName` to `requested`
// as cp -r does: an existing folder receives it under its own name, a
// missing path becomes the copy (its parent must exist). Errors: "PATH is
// not a folder" when an existing file stands in the way of a folder copy.
// `resuming` an interrupted copy finds the copy the first run made: the
// folder's entry of that name when there is one, else the folder itself
// (which the first run, given a missing target, made as the copy).
Result<std::string> remoteCopyTarget(RemoteFSClient& client, const std::string& requested,
                                     const std::string& sourceName, bool sourceIsFolder, bool resuming = false);
Result<std::string> localCopyTarget(const std::string& requested, const std::string& sourceName, bool sourceIsFolder,
                                    bool resuming = false);

// The local folder (walked without crossing into linked folders) copied to
// `remoteTarget`. Errors: "read local folder NAME: cause" for the folder
// itself; unreadable subfolders are skipped items.
Result<TransferPlan> planFolderUpload(RemoteFSClient& client, const std::string& localFolder,
                                      const std::string& remoteTarget);
// Local files (and folders, as folder copies) into the remote folder `remoteDir`.
Result<TransferPlan> planUploads(RemoteFSClient& client, const std::vector<std::string>& localPaths,
                                 const std::string& remoteDir);
// The remote folder copied to `localTarget`; links are skipped items.
Result<TransferPlan> planFolderDownload(RemoteFSClient& client, const std::string& remoteFolder,
                                        const std::string& localTarget);
// Remote files and folders into the local folder `localDir`.
Result<TransferPlan> planDownloads(RemoteFSClient& client, const std::vector<RemoteEntry>& entries,
                                   const std::string& localDir);

// Applies `choice` to every item whose target exists. KeepBoth picks
// names that are neither existing nor chosen for another item.
void applyConflictChoice(TransferPlan& plan, ConflictChoice choice);
// The same with a choice per item, asked in plan order (a dialog whose
// "Apply to all" answers the rest). A chooser that gives nothing stops:
// the result is false and the plan must not be run.
using ConflictChooser = std::function<std::optional<ConflictChoice>(const TransferItem& item,
                                                                    const ExistingTarget& existing)>;
bool applyConflictChoices(TransferPlan& plan, const ConflictChooser& choose);
// How many items have an existing target.
size_t conflictCount(const TransferPlan& plan);

// Adds the plan's items (transferred and skipped) to the queue.
void enqueuePlan(const TransferPlan& plan, TransferQueue& queue);

struct RunOptions {
    int channels = 6;  // files in flight at once; the connection allows 7 channels besides the SFTP client's
    std::stop_token stop;  // stops taking new items; running ones see their own tokens
};

// Makes the plan's folders (remote ones over one channel in one round
// trip, local ones with their parents). The first failure.
Status createPlanFolders(RemoteFSClient& client, const TransferPlan& plan);

// Runs queued items until none is left, `options.channels` at a time,
// and returns when all have ended. Every item ends done, failed (with the
// reason) or cancelled; a large file's failed try keeps its partial file,
// and a retried item continues it.
void runTransferQueue(RemoteFSClient& client, TransferQueue& queue, const RunOptions& options = {});

}  // namespace vx
