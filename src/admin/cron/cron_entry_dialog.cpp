/*
 * Builds a window-modal form for one cron entry and returns while it is still open. The widgets
 * are created first, then filled from the entry being edited, and the chosen source decides
 * whether the user field is usable. Pressing the accept button collects the fields into a new
 * CronEntry and passes it to onSave, whose result either closes the dialog or fills the problem
 * label. Because the dialog outlives the call, its handlers work on their own copies of the
 * sources and the callback.
 */
#include "admin/cron/cron_entry_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/text.h"
#include "ui/dialog_buttons.h"
#include "ui/dialogs.h"
#include "ui/form_problem.h"
#include "ui/qt_text.h"

namespace vx {

namespace {

// Returns the first source with this label, or null when there is none. The pointer goes into the
// vector passed in and is valid only as long as that vector is.
const CronSource* sourceByLabel(const std::vector<CronSource>& sources, const QString& label) {
    for (const auto& s : sources)
        if (q(s.label) == label) return &s;
    return nullptr;
}

}  // namespace

void showCronEntryDialog(QWidget* window, QObject* lifetime, const std::vector<CronSource>& sources,
                         const std::optional<CronEntry>& editing, std::function<Status(CronEntry)> onSave) {
    auto* dialog = new QDialog(window);
    dialog->setObjectName("cronEntryDialog");
    dialog->setWindowTitle(editing ? "Edit Cron Entry" : "Add Cron Entry");
    // Nobody holds the dialog after this function returns, so it deletes itself on closing, and
    // the widgets its layouts adopted go with it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFixedWidth(620);

    auto* source = new QComboBox;
    source->setObjectName("cronSource");
    for (const auto& s : sources) source->addItem(q(s.label));
    auto* enabled = new QCheckBox("Enabled");
    enabled->setObjectName("cronEnabled");
    enabled->setChecked(true);
    auto* schedule = new QLineEdit;
    schedule->setObjectName("cronSchedule");
    schedule->setPlaceholderText("*/5 * * * * or @daily");
    auto* user = new QLineEdit;
    user->setObjectName("cronUser");
    user->setPlaceholderText("root");
    auto* command = new QPlainTextEdit;
    command->setObjectName("cronCommand");
    command->setPlaceholderText("/usr/bin/python3 /opt/job.py");
    // Wrapping is visual only; toPlainText() returns the command without the breaks seen on
    // screen.
    command->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    command->setTabChangesFocus(true);
    // Five text lines, the frame above and below, and 12 pixels more: a line spacing of 16 and a
    // frame of 1 give 80 + 2 + 12 = 94.
    command->setFixedHeight(command->fontMetrics().lineSpacing() * 5 + 2 * command->frameWidth() + 12);
    auto* help = new QLabel("Use a five-field cron schedule or an @daily style macro.");
    help->setWordWrap(true);

    // The user column exists only in system files.
    auto applySource = [sources, user](const QString& label) {
        const CronSource* s = sourceByLabel(sources, label);
        const bool system = s && s->system;
        user->setEnabled(system);
        // Clearing, not just disabling, keeps a name typed for a system file from being saved with
        // a user crontab.
        if (!system) user->clear();
    };
    QObject::connect(source, &QComboBox::currentTextChanged, dialog, applySource);

    // Index 0 stands when adding, and also when no source has the entry's key.
    int selected = 0;
    if (editing) {
        enabled->setChecked(editing->enabled);
        schedule->setText(q(editing->schedule));
        user->setText(q(editing->user));
        command->setPlainText(q(editing->command));
        for (size_t i = 0; i < sources.size(); ++i)
            if (sources[i].key == editing->sourceKey) {
                selected = static_cast<int>(i);
                break;
            }
    }
    source->setCurrentIndex(selected);
    // Called by hand because setCurrentIndex() sends no signal when the index is already current,
    // as with index 0 after the items were added. It has to follow the setText() on the user
    // field, so that the text is cleared for a source without that column.
    applySource(source->currentText());
    source->setEnabled(!editing);  // an entry never moves to another source

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow("Source", source);
    form->addRow("Enabled", enabled);
    form->addRow("Schedule", schedule);
    form->addRow("User", user);
    form->addRow("Command", command);
    form->addRow(help);
    auto* buttons = newAcceptCancelButtons(dialog, "Save").box;
    auto* problem = newFormProblemLabel("cronEntryProblem");
    auto* box = new QVBoxLayout(dialog);
    box->addWidget(problem);
    box->addLayout(form);
    box->addWidget(buttons);

    // The [=] capture copies `sources`, which is a reference to the caller's vector and may be
    // gone by the time the button is pressed.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog,
                     [=, onSave = std::move(onSave)] {
                         const CronSource* s = sourceByLabel(sources, source->currentText());
                         // Only what the form shows is filled in. The line number is not, so
                         // saving an edit also needs the loaded entry, which updateCronEntry()
                         // takes separately.
                         CronEntry e;
                         if (s) {
                             e.sourceKey = s->key;
                             e.sourceLabel = s->label;
                             e.system = s->system;
                         }
                         e.enabled = enabled->isChecked();
                         e.schedule = trim(schedule->text().toStdString());
                         e.user = trim(user->text().toStdString());
                         e.command = trim(command->toPlainText().toStdString());
                         // Without a source there is no key to write to, so onSave is not called.
                         if (!s) return showFormProblem(problem, "select a cron source");
                         if (auto saved = onSave(std::move(e)); !saved)
                             return showFormProblem(problem, QString::fromStdString(saved.error().message));
                         dialog->accept();
                     });
    // With the dialog as receiver, Qt drops this connection if the dialog is destroyed first.
    QObject::connect(lifetime, &QObject::destroyed, dialog, &QDialog::reject);
    dialog->adjustSize();
    dialog->open();
    schedule->setFocus();
}

}  // namespace vx
