/*
 * Shows a small name and value form and passes the entered texts to the caller's save function.
 * The call returns while the dialog is still open, so the outcome is known only through that
 * function; the dialog accepts only after a successful save.
 */
#include "admin/packages/catalog_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "ui/dialog_buttons.h"
#include "ui/form_problem.h"

namespace vx {

void showCatalogDialog(QWidget* window, QWidget* owner, const CatalogDialogSpec& spec,
                       std::function<Status(const QString& name, const QString& value)> save) {
    auto* dialog = new QDialog(window);
    dialog->setObjectName(spec.objectName);
    dialog->setWindowTitle(spec.title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMinimumWidth(spec.width);

    auto* name = new QLineEdit(spec.name);
    name->setObjectName("catalogName");
    QWidget* valueField = nullptr;
    // The two editor classes read their text through different methods, so this hides from the
    // save handler which one was built.
    std::function<QString()> valueText;
    if (spec.valueRows > 0) {
        auto* edit = new QPlainTextEdit(spec.value);
        edit->setObjectName("catalogValue");
        edit->setPlaceholderText(spec.valuePlaceholder);
        edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        // With 3 rows and a line spacing of 16 pixels the minimum is 3 * 16 + 12 = 60.
        edit->setMinimumHeight(edit->fontMetrics().lineSpacing() * spec.valueRows + 12);
        valueField = edit;
        valueText = [edit] { return edit->toPlainText(); };
    } else {
        auto* edit = new QLineEdit(spec.value);
        edit->setObjectName("catalogValue");
        edit->setPlaceholderText(spec.valuePlaceholder);
        valueField = edit;
        valueText = [edit] { return edit->text(); };
    }
    auto* buttons = newAcceptCancelButtons(dialog, "Save").box;

    auto* form = new QFormLayout(dialog);
    auto* problem = newFormProblemLabel("catalogProblem");
    form->addRow(problem);
    form->addRow("Name", name);
    form->addRow(spec.valueLabel, valueField);
    form->addRow(buttons);

    // Captured by value because this runs after the function has returned, when `spec` may no
    // longer exist.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog, name, valueText, save, problem] {
        auto saved = save(name->text(), valueText());
        // A failed save leaves the dialog open with the entered text, so the user can correct it
        // and try again.
        if (!saved) return showFormProblem(problem, QString::fromStdString(saved.error().message));
        dialog->accept();
    });
    // Closes the dialog along with its owner, so `save` cannot be called later on state that went
    // away with it.
    QObject::connect(owner, &QObject::destroyed, dialog, &QDialog::reject);
    dialog->open();
}

}  // namespace vx
