/*
 * Asks for a save path and hands the answer to a callback, either from an installed interceptor or
 * from a Qt file dialog. The interceptor lives in one function-local static and is consulted
 * first, so no dialog is built while it is set. Otherwise the dialog opens without blocking, and
 * its two signals together decide which answer the caller gets.
 */
#include "files/page/save_file_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

namespace vx {
namespace {

SaveFileInterceptor& interceptor() {
    static SaveFileInterceptor fn;
    return fn;
}

QString downloadFolder() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return !dir.isEmpty() && QDir(dir).exists() ? dir : QDir::homePath();
}

}  // namespace

void setSaveFileInterceptor(SaveFileInterceptor fn) { interceptor() = std::move(fn); }

void chooseSaveFile(QWidget* parent, const QString& title, const QString& proposedName, SaveFileAnswer answer) {
    if (interceptor()) {
        answer(interceptor()(title, proposedName));
        return;
    }
    auto* dialog = new QFileDialog(parent, title, QDir(downloadFolder()).filePath(proposedName));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // Shared by both handlers, which outlive this call. fileSelected comes before finished, so
    // finished sends an empty answer only when no file was chosen.
    auto chosen = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [answer, chosen](const QString& path) {
        *chosen = true;
        answer(path.isEmpty() ? std::nullopt : std::optional<QString>(path));
    });
    QObject::connect(dialog, &QDialog::finished, dialog, [answer, chosen](int) {
        if (!*chosen) answer(std::nullopt);
    });
    dialog->open();
}

}  // namespace vx
