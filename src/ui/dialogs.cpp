/*
 * Opens message boxes without blocking, so an answer arrives through a callback rather than a
 * return value. Each entry point first looks for an installed interceptor, which receives the
 * title and text in place of a box. Information and error dialogs share one; confirmations have
 * their own, whose return value serves as the answer.
 */
#include "ui/dialogs.h"

#include <QMessageBox>

#include "common/error.h"
#include "ui/icons.h"

namespace vx {
namespace {

// Starts out empty. The setter assigns through this reference, and an empty function brings the
// real boxes back.
DialogInterceptor& interceptor() {
    static DialogInterceptor fn;
    return fn;
}

ConfirmInterceptor& confirmInterceptor() {
    static ConfirmInterceptor fn;
    return fn;
}

// A message box with the app's own icon in place of the platform's, whose
// look does not match the theme; non-blocking, deleted when closed.
QMessageBox* newMessageBox(AppIcon icon, const QString& title, const QString& text, QMessageBox::StandardButtons buttons,
                           QWidget* parent) {
    auto* box = new QMessageBox(QMessageBox::NoIcon, title, text, buttons, parent);
    box->setIconPixmap(appIcon(icon).pixmap(48, 48));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    return box;
}

}  // namespace

void setConfirmInterceptor(ConfirmInterceptor fn) { confirmInterceptor() = std::move(fn); }

void showInfoDialog(QWidget* parent, const QString& title, const QString& text) {
    if (interceptor()) {
        interceptor()(title, text);
        return;
    }
    // The icon hangs on the exact title: "Warning" gets the warning sign, any other wording the
    // information one.
    const AppIcon icon = title == QStringLiteral("Warning") ? AppIcon::Warning : AppIcon::Info;
    newMessageBox(icon, title, text, QMessageBox::Ok, parent)->open();
}

void showConfirmDialog(QWidget* parent, const QString& title, const QString& text, std::function<void()> onConfirm) {
    if (confirmInterceptor()) {
        // Here onConfirm runs before showConfirmDialog() returns; with a real box it runs later,
        // when the user answers.
        if (confirmInterceptor()(title, text) && onConfirm) onConfirm();
        return;
    }
    auto* box = newMessageBox(AppIcon::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    // Enter on a freshly opened box declines, so a change needs a deliberate Yes.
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
    newMessageBox(AppIcon::ErrorSign, QStringLiteral("Error"), text, QMessageBox::Ok, parent)->open();
}

// Shows only `message`, and goes through the text overload so the interceptor sees these errors
// too.
void showErrorDialog(QWidget* parent, const Error& error) {
    showErrorDialog(parent, QString::fromStdString(error.message));
}

}  // namespace vx
