// Uploading several local files into one remote folder, as the drop
// uploads of the file and SSH pages do: the total is measured before the
// first byte is sent, the files go one after another, and progress covers
// the whole batch.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "files/remote_fs.h"

namespace vx {

// (message, bytes of the batch written, bytes of the batch in all); on the
// uploading thread.
using BatchProgress = std::function<void(const std::string& message, int64_t written, int64_t total)>;

// The local files' combined size, each read afresh; 1 when they are all
// empty. "stat local file NAME: cause" for a file that cannot be examined
// (or is a folder).
Result<int64_t> localBatchSize(const std::vector<std::string>& localPaths);

// Uploads the files in order into `remoteDir` (an existing remote file of
// the same name is replaced, see RemoteFSClient::uploadFile). Stops at the
// first failure: files sent before it stay, later ones are not sent. A stop
// request ends the running file with ErrorCode::Cancelled and leaves its
// remote target as it was. On success: "Uploaded N file(s) to DIR.".
Result<std::string> uploadLocalFiles(RemoteFSClient& client, const std::vector<std::string>& localPaths,
                                     std::string_view remoteDir, const BatchProgress& progress = {},
                                     std::stop_token stop = {});

// "Uploaded N file(s) to DIR."
std::string uploadedFilesMessage(size_t count, std::string_view remoteDir);

}  // namespace vx
