/*
 * Turns a drop of URLs on a shell view into an upload to the view's server. The drop is first
 * reduced to local files; if none remain the user gets a dialog, otherwise the upload starts and
 * reports back through two callbacks, one writing to the terminal and one opening a dialog.
 */
#include "terminal/shell_drop.h"

#include <filesystem>
#include <system_error>

#include "app/dialogs.h"
#include "files/upload_files.h"
#include "terminal/shell_view.h"
#include "terminal/terminal_widget.h"

namespace vx {

std::vector<std::string> droppedLocalFiles(const QList<QUrl>& items) {
    std::vector<std::string> files;
    for (const QUrl& url : items) {
        if (url.scheme().compare(QStringLiteral("file"), Qt::CaseInsensitive) != 0) continue;
        const std::string path = url.toLocalFile().toStdString();
        if (path.empty()) continue;
        std::error_code ec;
        // The error_code form reports failures without throwing, and status follows symbolic
        // links, so a link to a folder is skipped like the folder itself.
        const auto status = std::filesystem::status(path, ec);
        if (ec || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) continue;
        files.push_back(path);
    }
    return files;
}

void handleShellDrop(ShellView* view, const QList<QUrl>& items) {
    if (!view || items.isEmpty()) return;
    std::vector<std::string> files = droppedLocalFiles(items);
    // A mixed drop uploads its files and leaves out the folders without a message.
    if (files.empty()) {
        showInfoDialog(view->window(), QStringLiteral("Upload Skipped"),
                       QStringLiteral("Drop one or more files onto the SSH page to upload them."));
        return;
    }
    UploadCallbacks callbacks;
    callbacks.context = view;
    TerminalWidget* terminal = view->terminal();
    // feed only puts the message on the screen; nothing is sent to the shell.
    callbacks.onComplete = [terminal](const QString& message) { terminal->feed(message.toStdString() + "\r\n"); };
    callbacks.onDialogComplete = [view](const QString& message) {
        showInfoDialog(view->window(), QStringLiteral("Upload Complete"), message);
    };
    uploadLocalFilesToRemote(view->window(), view->server(), std::move(files), view->currentDirectory(),
                             QStringLiteral("Uploading Files"), std::move(callbacks));
}

}  // namespace vx
