/*
 * Uploads a list of local files over a connection of its own while a progress dialog is shown. The
 * GUI thread creates the dialog and packs the closing steps into finish; a background task
 * connects, sends the files and posts the result back, where finish runs. The dialog is held by
 * shared_ptr in both steps and carries progress one way and the stop request the other.
 */
#include "files/page/upload_files.h"

#include <QWidget>

#include "common/logger.h"
#include "files/page/files_tasks.h"
#include "files/page/transfer_dialog.h"
#include "files/remote_entry.h"
#include "files/upload_batch.h"
#include "ui/dialogs.h"
#include "ui/qt_text.h"

namespace vx {
std::shared_ptr<TransferProgressDialog> uploadLocalFilesToRemote(QWidget* parent, const Server& server,
                                                                 std::vector<std::string> localPaths,
                                                                 const std::string& remoteDir, const QString& title,
                                                                 UploadCallbacks callbacks) {
    // The server is captured by value because the connection is opened later, on the task, when
    // the caller's reference may no longer be valid.
    return uploadLocalFilesToRemote(
        parent, [server] { return RemoteFSClient::open(server); }, std::move(localPaths), remoteDir, title,
        std::move(callbacks));
}

std::shared_ptr<TransferProgressDialog> uploadLocalFilesToRemote(QWidget* parent, RemoteFSClientFactory openClient,
                                                                 std::vector<std::string> localPaths,
                                                                 const std::string& remoteDir, const QString& title,
                                                                 UploadCallbacks callbacks) {
    if (localPaths.empty()) return nullptr;
    const std::string dir = cleanRemotePath(remoteDir);
    auto dialog = newTransferProgressDialog(parent, title, q("Preparing upload to " + dir));
    dialog->show();
    appLogf("uploadLocalFilesToRemote: start files=%zu dir=%s", localPaths.size(), dir.c_str());

    // Everything the GUI step needs, shared with the task by value.
    QPointer<QWidget> window(parent);
    // A QPointer is null both when it was never set and when its object has died. Noting now which
    // case applies lets finish tell "no context, always call" from "context gone, stay silent". It
    // must be read before callbacks is moved below.
    const bool hasContext = !callbacks.context.isNull();
    auto finish = [dialog, window, hasContext, callbacks = std::move(callbacks)](Result<std::string> result) {
        // Comes before the context check, so the dialog disappears even if the page has gone.
        dialog->hide();
        // The page that started the upload may be gone.
        if (hasContext && !callbacks.context) return;
        if (!result) {
            if (!result.error().is(ErrorCode::Cancelled)) showErrorDialog(window, result.error());
            if (callbacks.onFailed) callbacks.onFailed(result.error());
            return;
        }
        if (callbacks.onComplete) callbacks.onComplete(q(*result));
        if (callbacks.onDialogComplete) callbacks.onDialogComplete(q(*result));
    };

    runFilesTask([openClient = std::move(openClient), paths = std::move(localPaths), dir, dialog,
                  finish = std::move(finish)]() mutable {
        // Wrapped in a lambda so that a failed connection or a cancellation becomes the result,
        // and the logging and finish below still run.
        Result<std::string> result = [&]() -> Result<std::string> {
            std::stop_token stop = dialog->stopToken();
            auto client = VX_TRY(openClient());
            // Catches a Cancel pressed while the connection was being opened, before any file is
            // started.
            if (stop.stop_requested()) return fail(ErrorCode::Cancelled, "transfer cancelled");
            auto progress = [&dialog](const std::string& message, int64_t written, int64_t total) {
                dialog->update(message, written, total);
            };
            auto uploaded = uploadLocalFiles(*client, paths, dir, progress, stop);
            // Reached whether or not the upload succeeded; the result is returned only after the
            // client is closed.
            client->close();
            return uploaded;
        }();
        if (result)
            appLogf("uploadLocalFilesToRemote: done files=%zu dir=%s", paths.size(), dir.c_str());
        else
            appLogf("uploadLocalFilesToRemote: failed dir=%s err=%s", dir.c_str(), result.error().what().c_str());
        // Moves result away, so the log lines above have to come first.
        postToGui([finish = std::move(finish), result = std::move(result)]() mutable { finish(std::move(result)); });
    });
    return dialog;
}

}  // namespace vx
