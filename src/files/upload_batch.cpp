/*
 * Uploads a list of local files one by one and reports progress as if they were a single transfer.
 * uploadLocalFiles first sums the sizes through localBatchSize, so a missing file or a folder
 * fails the batch before anything is sent. Each file's own progress is then shifted by the bytes
 * of the files before it.
 */
#include "files/upload_batch.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/text.h"
#include "files/remote_entry.h"

namespace vx {
namespace {

std::string localBaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

Result<int64_t> localFileSize(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link counts with the size of the file it points to.
    if (::stat(path.c_str(), &st) != 0)
        return fail(ErrorCode::Io, "stat local file " + localBaseName(path) + ": " + toLower(std::strerror(errno)));
    if (S_ISDIR(st.st_mode)) return fail(ErrorCode::Io, "stat local file " + localBaseName(path) + ": is a directory");
    return static_cast<int64_t>(st.st_size);
}

}  // namespace

std::string uploadedFilesMessage(size_t count, std::string_view remoteDir) {
    return strprintf("Uploaded %zu file(s) to %s.", count, std::string(remoteDir).c_str());
}

Result<int64_t> localBatchSize(const std::vector<std::string>& localPaths) {
    int64_t total = 0;
    for (const auto& path : localPaths) total += VX_TRY(localFileSize(path));
    // At least 1, so that a batch of empty files still has a total to divide by.
    return total > 0 ? total : 1;
}

Result<std::string> uploadLocalFiles(RemoteFSClient& client, const std::vector<std::string>& localPaths,
                                     std::string_view remoteDir, const BatchProgress& progress,
                                     std::stop_token stop) {
    const std::string dir = cleanRemotePath(remoteDir);
    const int64_t total = VX_TRY(localBatchSize(localPaths));
    int64_t finished = 0;
    for (const auto& path : localPaths) {
        // Catches a stop between files; during a file the token in the options does.
        if (stop.stop_requested()) return fail(ErrorCode::Cancelled, "transfer cancelled");
        // The file may have changed since the total was taken.
        const int64_t size = localFileSize(path).value_or(0);
        const std::string message = "Uploading " + localBaseName(path) + " to " + dir;
        // Announces the file before its first byte.
        if (progress) progress(message, finished, total);
        TransferOptions options;
        options.stop = stop;
        // With files of 300 and 700 bytes, the second reports 300 + done of 1000. The lambda
        // refers to locals of this loop pass, so it must not be called after uploadFile returns.
        if (progress)
            options.progress = [&](int64_t done, int64_t) { progress(message, finished + done, total); };
        VX_TRY_VOID(client.uploadFile(path, dir, options));
        finished += size;
    }
    return uploadedFilesMessage(localPaths.size(), dir);
}

}  // namespace vx
