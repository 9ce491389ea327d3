/*
 * Looks up the status label by object name from the widget's top-level window.
 */
#include "ui/window_status.h"

#include <QLabel>
#include <QWidget>

namespace vx {

void showWindowStatus(QWidget* widget, const QString& text) {
    if (!widget) return;
    if (auto* label = widget->window()->findChild<QLabel*>(kWindowStatusName)) label->setText(text);
}

}  // namespace vx
