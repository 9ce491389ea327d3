/*
 * Shows an error in a message box, or passes title and text to the interceptor when one is set,
 * and then creates no box.
 */
#include "app/dialogs.h"

#include <QMessageBox>

#include "common/error.h"

namespace vx {
namespace {

DialogInterceptor& interceptor() {
    static DialogInterceptor fn;
    return fn;
}

}  // namespace

void setDialogInterceptor(DialogInterceptor fn) { interceptor() = std::move(fn); }

void showErrorDialog(QWidget* parent, const QString& text) {
    if (interceptor()) {
        interceptor()(QStringLiteral("Error"), text);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // open() returns at once, so the box lives on the heap and deletes itself when closed.
    box->open();
}

void showErrorDialog(QWidget* parent, const Error& error) {
    showErrorDialog(parent, QString::fromStdString(error.message));
}

}  // namespace vx
