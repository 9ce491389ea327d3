// Downloads into a local file without ever leaving a partial file under
// the final name: the bytes go to a hidden temporary file in the target
// folder, which is renamed over the target only when the download is
// complete and flushed, and removed on any failure or cancellation.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"
#include "files/remote_fs.h"

namespace vx {

// "create local file NAME: cause" when the temporary file cannot be made,
// the client's download errors, "write local file NAME: cause" and
// "rename local file NAME: cause".
Status downloadToLocalFile(RemoteFSClient& client, std::string_view remotePath, const std::string& localPath,
                           const TransferOptions& options = {});

}  // namespace vx
