/*
 * Turns a drop on the terminal page into an upload. The target is the view's recorded folder;
 * without one, a background task asks the server with pwd and the upload starts from the function
 * it posts back. Both paths end in uploadInto, which ties the upload's messages to the view's
 * terminal and window.
 */
#include "terminal/page/shell_drop.h"

#include <QPointer>

#include "common/text.h"
#include "files/page/dropped_files.h"
#include "files/page/files_tasks.h"
#include "files/page/upload_files.h"
#include "remote/runners.h"
#include "terminal/page/shell_view.h"
#include "terminal/page/terminal_widget.h"
#include "ui/dialogs.h"

namespace vx {
namespace {

void uploadInto(ShellView* view, std::vector<std::string> files, const std::string& dir) {
    UploadCallbacks callbacks;
    callbacks.context = view;
    TerminalWidget* terminal = view->terminal();
    // The carriage return puts whatever the terminal prints next at the left edge; a line feed
    // alone only moves down.
    callbacks.onComplete = [terminal](const QString& message) { terminal->feed(message.toStdString() + "\r\n"); };
    callbacks.onDialogComplete = [view](const QString& message) {
        showInfoDialog(view->window(), QStringLiteral("Upload Complete"), message);
    };
    uploadLocalFilesToRemote(view->window(), view->server(), std::move(files), dir, QStringLiteral("Uploading Files"),
                             std::move(callbacks));
}

}  // namespace

void handleShellDrop(ShellView* view, const QList<QUrl>& items) {
    if (!view || items.isEmpty()) return;
    std::vector<std::string> files = droppedLocalFiles(items);
    if (files.empty()) {
        showInfoDialog(view->window(), QStringLiteral("Upload Skipped"),
                       QStringLiteral("Drop one or more files onto the SSH page to upload them."));
        return;
    }
    const std::string dir = view->currentDirectory();
    // currentDirectory() also answers "." for a blank record, so that case asks the server too.
    if (dir != ".") return uploadInto(view, std::move(files), dir);
    // The shell's folder is not known yet (the shell is still opening):
    // the login user's home folder, which a fresh login starts in.
    const QPointer<QObject> guard(view);
    // The server record is copied here because setServer() may replace the view's own while the
    // task runs.
    runFilesTask([guard, view, server = view->server(), files = std::move(files)]() mutable {
        RemoteOutput home = runRemoteCommand(server, "pwd");
        postToGui(guard, [view, home = std::move(home), files = std::move(files)]() mutable {
            // pwd ends its output with a newline, which would otherwise become part of the target
            // path.
            const std::string path = trim(home.stdoutText);
            if (!home.ok()) return showErrorDialog(view->window(), home.error());
            if (path.empty()) return showErrorDialog(view->window(), QStringLiteral("the login user's home folder is unknown"));
            uploadInto(view, std::move(files), path);
        });
    });
}

}  // namespace vx
