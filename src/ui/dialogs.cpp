#include "ui/dialogs.h"

#include <QMessageBox>

#include "common/error.h"

namespace vx {
namespace {

DialogInterceptor& interceptor() {
    static DialogInterceptor fn;
    return fn;
}

ConfirmInterceptor& confirmInterceptor() {
    static ConfirmInterceptor fn;
    return fn;
}

}  // namespace

void setConfirmInterceptor(ConfirmInterceptor fn) { confirmInterceptor() = std::move(fn); }

void showInfoDialog(QWidget* parent, const QString& title, const QString& text) {
    if (interceptor()) {
        interceptor()(title, text);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
}

void showConfirmDialog(QWidget* parent, const QString& title, const QString& text, std::function<void()> onConfirm) {
    if (confirmInterceptor()) {
        if (confirmInterceptor()(title, text) && onConfirm) onConfirm();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->setDefaultButton(QMessageBox::No);
    QObject::connect(box, &QMessageBox::finished, box, [onConfirm = std::move(onConfirm)](int result) {
        if (result == QMessageBox::Yes && onConfirm) onConfirm();
    });
    box->open();
}

void setDialogInterceptor(DialogInterceptor fn) { interceptor() = std::move(fn); }

void showErrorDialog(QWidget* parent, const QString& text) {
    if (interceptor()) {
        interceptor()(QStringLiteral("Error"), text);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
}

void showErrorDialog(QWidget* parent, const Error& error) {
    showErrorDialog(parent, QString::fromStdString(error.message));
}

}  // namespace vx
