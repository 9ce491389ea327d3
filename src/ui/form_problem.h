// The line at the top of a form that says why it was not accepted. A form
// with a problem stays open with everything typed still in it; the user
// fixes the field and presses the button again.
#pragma once

#include <QLabel>
#include <QString>

namespace vx {

// Hidden until a problem is shown; word-wrapped, in the theme's error colour.
QLabel* newFormProblemLabel(const QString& objectName);
// Shows `text` (an empty text hides the line).
void showFormProblem(QLabel* label, const QString& text);

}  // namespace vx
