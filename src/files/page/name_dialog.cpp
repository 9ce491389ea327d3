/*
 * Asks for one name in a window-modal dialog and hands the checked result to a callback. OK leads
 * to submit(), which either shows the refusal and leaves the dialog open or closes it and then
 * calls the callback. The dialog deletes itself on close, so it has to be created with new.
 */
#include "files/page/name_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "files/remote_ops_text.h"
#include "ui/dialog_buttons.h"
#include "ui/form_problem.h"
#include "ui/qt_text.h"

namespace vx {

NameDialog::NameDialog(QWidget* parent, const QString& title, const QString& prompt, const QString& initial,
                       std::function<void(const std::string&)> onAccept)
    : QDialog(parent), onAccept_(std::move(onAccept)) {
    setObjectName("nameDialog");
    setWindowTitle(title);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    auto* label = new QLabel(prompt);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    edit_ = new QLineEdit(initial);
    edit_->setObjectName("nameEdit");
    // Renaming "notes.txt" usually keeps the ending: select the stem.
    const int dot = initial.lastIndexOf('.');
    // For "notes.txt" the last dot is at 5, so "notes" is selected. ".bashrc" gives 0 and a name
    // without a dot gives -1; both select the whole text.
    edit_->setSelection(0, dot > 0 ? dot : static_cast<int>(initial.size()));
    problem_ = newFormProblemLabel("nameProblem");
    auto [buttons, ok] = newAcceptCancelButtons(this, "OK", false);
    ok->setObjectName("nameOk");
    auto* box = new QVBoxLayout(this);
    box->addWidget(problem_);
    box->addWidget(label);
    box->addWidget(edit_);
    box->addWidget(buttons);
    setMinimumWidth(420);
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, [this] { submit(); });
}

void NameDialog::submit() {
    auto name = validateNewName(edit_->text().toStdString());
    if (!name) return showFormProblem(problem_, q(name.error().message));
    // Closing only schedules the deletion, so onAccept_ is still valid on the next line.
    accept();
    if (onAccept_) onAccept_(*name);
}

}  // namespace vx
