/*
 * Builds the row of transfer buttons and opens the local file choosers. The buttons only call the
 * actions they were given; connecting an action to chooseLocalPaths is up to the caller. A chooser
 * delivers its paths through a callback, either later from the dialog's signals or at once from an
 * installed interceptor, which is one setting for the whole process.
 */
#include "files/page/transfer_toolbar.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QWidget>

#include "ui/icons.h"
#include "ui/tooltip.h"

namespace vx {
namespace {

// A function-local static is built on first use, so it does not depend on the initialization order
// of other files. It starts empty, which means real dialogs.
LocalPickInterceptor& interceptor() {
    static LocalPickInterceptor fn;
    return fn;
}

}  // namespace

void setLocalPickInterceptor(LocalPickInterceptor fn) { interceptor() = std::move(fn); }

TransferToolbar buildTransferToolbar(QWidget* window, const TransferToolbarActions& actions) {
    TransferToolbar bar;
    // Created without a parent: the caller places it. The layout below makes the buttons children
    // of root, so they are deleted with it.
    bar.root = new QWidget;
    bar.root->setObjectName("transferToolbar");
    bar.uploadFiles = newTooltipButtonWithIcon(window, "Upload files…", appIcon(AppIcon::ContentAdd),
                                               "Upload local files into the folder shown.", actions.uploadFiles);
    bar.uploadFiles->setObjectName("uploadFiles");
    bar.uploadFolder = newTooltipButtonWithIcon(window, "Upload folder…", yellowFolderIcon(),
                                                "Upload a local folder and everything in it into the folder shown.",
                                                actions.uploadFolder);
    bar.uploadFolder->setObjectName("uploadFolder");
    bar.download = newTooltipButtonWithIcon(window, "Download…", appIcon(AppIcon::Download),
                                            "Download the selected files and folders into a local folder.",
                                            actions.download);
    bar.download->setObjectName("downloadSelection");
    auto* row = new QHBoxLayout(bar.root);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(bar.uploadFiles);
    row->addWidget(bar.uploadFolder);
    row->addWidget(bar.download);
    // Takes up the spare width, which keeps the buttons together at the start of the row.
    row->addStretch(1);
    return bar;
}

void chooseLocalPaths(QWidget* parent, LocalPick what, LocalPickAnswer answer) {
    if (interceptor()) {
        // Here the answer runs before chooseLocalPaths returns, so a caller must have its state
        // ready before the call.
        answer(interceptor()(what));
        return;
    }
    auto* dialog = new QFileDialog(parent);
    // Nobody keeps the pointer; the dialog deletes itself once closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setDirectory(QDir::homePath());
    switch (what) {
    case LocalPick::Files:
        dialog->setWindowTitle("Upload Files");
        dialog->setFileMode(QFileDialog::ExistingFiles);
        break;
    case LocalPick::UploadFolder:
        dialog->setWindowTitle("Upload Folder");
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        break;
    case LocalPick::DownloadFolder:
        dialog->setWindowTitle("Download Into Folder");
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        break;
    }
    // Shared by both handlers, which outlive this function. The finished signal also fires after a
    // successful pick, so without the flag the caller would get a second, empty answer.
    auto chosen = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [answer, chosen](const QStringList& files) {
        *chosen = true;
        std::vector<std::string> paths;
        for (const QString& f : files) paths.push_back(f.toStdString());
        answer(std::move(paths));
    });
    QObject::connect(dialog, &QDialog::finished, dialog, [answer, chosen](int) {
        if (!*chosen) answer({});
    });
    dialog->open();
}

}  // namespace vx
