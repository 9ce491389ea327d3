// Uploading local files into a remote folder from any page, with the
// transfer progress dialog: uploadLocalFilesToRemote. The file page uses
// it for files dropped on the window, the SSH page for files dropped on
// the terminal (into the shell's current folder).
//
// The call returns at once (GUI thread). The upload runs on a background
// task over a RemoteFSClient of its own, opened for this upload and closed
// when it ends, so it outlives the page that started it. The dialog stays
// up until the upload ends; its Cancel stops the running file (the remote
// file keeps its old contents, no temporary file is left) and sends no
// further files.
#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "files/remote_fs.h"
#include "store/server.h"

class QObject;
class QWidget;

namespace vx {

class TransferProgressDialog;

// Opens the client an upload uses; called on the upload's task.
using RemoteFSClientFactory = std::function<Result<std::unique_ptr<RemoteFSClient>>()>;

struct UploadCallbacks {
    // On success, with "Uploaded N file(s) to DIR.": onComplete first, then
    // onDialogComplete.
    std::function<void(const QString& message)> onComplete;
    std::function<void(const QString& message)> onDialogComplete;
    // On failure, after the error dialog, or on cancellation (the error's
    // code is ErrorCode::Cancelled; no dialog is shown then).
    std::function<void(const Error& error)> onFailed;
    // The callbacks run only while this object exists (e.g. the page that
    // started the upload); without one they always run.
    QPointer<QObject> context;
};

// Uploads `localPaths` in order into `remoteDir` of `server`. Nothing
// happens for an empty list (the result is null). Otherwise the progress
// dialog, titled `title`, says "Preparing upload to DIR" and then
// "Uploading NAME to DIR" with the batch's bytes, rate and time left.
// Failures (connect, a local file that cannot be examined, a transfer)
// hide the dialog and show the error in an error dialog on `parent`.
// The result is the dialog, for callers that want to watch or cancel it.
std::shared_ptr<TransferProgressDialog> uploadLocalFilesToRemote(QWidget* parent, const Server& server,
                                                                 std::vector<std::string> localPaths,
                                                                 const std::string& remoteDir, const QString& title,
                                                                 UploadCallbacks callbacks = {});

// The same over a client from `openClient` (which the upload closes).
std::shared_ptr<TransferProgressDialog> uploadLocalFilesToRemote(QWidget* parent, RemoteFSClientFactory openClient,
                                                                 std::vector<std::string> localPaths,
                                                                 const std::string& remoteDir, const QString& title,
                                                                 UploadCallbacks callbacks = {});

}  // namespace vx
