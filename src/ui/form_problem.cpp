/*
 * Makes a form's problem label, hidden and without a parent until it is put in a layout, and shows
 * it only while its text is not empty.
 */
#include "ui/form_problem.h"

#include "ui/theme.h"

namespace vx {

QLabel* newFormProblemLabel(const QString& objectName) {
    auto* label = new QLabel;
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setStyleSheet(QString("color: %1; font-weight: 600;").arg(colors::kError.name()));
    label->hide();
    return label;
}

void showFormProblem(QLabel* label, const QString& text) {
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

}  // namespace vx
