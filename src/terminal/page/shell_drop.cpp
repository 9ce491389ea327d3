#include "terminal/page/shell_drop.h"

#include "files/page/dropped_files.h"
#include "files/page/upload_files.h"
#include "terminal/page/shell_view.h"
#include "terminal/page/terminal_widget.h"
#include "ui/dialogs.h"

namespace vx {

void handleShellDrop(ShellView* view, const QList<QUrl>& items) {
    if (!view || items.isEmpty()) return;
    std::vector<std::string> files = droppedLocalFiles(items);
    if (files.empty()) {
        showInfoDialog(view->window(), QStringLiteral("Upload Skipped"),
                       QStringLiteral("Drop one or more files onto the SSH page to upload them."));
        return;
    }
    UploadCallbacks callbacks;
    callbacks.context = view;
    TerminalWidget* terminal = view->terminal();
    callbacks.onComplete = [terminal](const QString& message) { terminal->feed(message.toStdString() + "\r\n"); };
    callbacks.onDialogComplete = [view](const QString& message) {
        showInfoDialog(view->window(), QStringLiteral("Upload Complete"), message);
    };
    uploadLocalFilesToRemote(view->window(), view->server(), std::move(files), view->currentDirectory(),
                             QStringLiteral("Uploading Files"), std::move(callbacks));
}

}  // namespace vx
