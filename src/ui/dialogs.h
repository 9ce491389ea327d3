// Error dialogs. They are window-modal but never block the caller (no
// nested event loop), so a page action can show one and return. Tests
// install an interceptor that receives the texts instead of a dialog.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace vx {

struct Error;

void showErrorDialog(QWidget* parent, const QString& text);
void showErrorDialog(QWidget* parent, const Error& error);
void showInfoDialog(QWidget* parent, const QString& title, const QString& text);

// Asks a yes/no question; `onConfirm` runs on the GUI thread if the user
// agrees. Not blocking either.
void showConfirmDialog(QWidget* parent, const QString& title, const QString& text, std::function<void()> onConfirm);

// While set, dialogs are not shown; the interceptor gets their text.
using DialogInterceptor = std::function<void(const QString& title, const QString& text)>;
void setDialogInterceptor(DialogInterceptor interceptor);
// While set, confirmations are answered by the interceptor.
using ConfirmInterceptor = std::function<bool(const QString& title, const QString& text)>;
void setConfirmInterceptor(ConfirmInterceptor interceptor);

}  // namespace vx
