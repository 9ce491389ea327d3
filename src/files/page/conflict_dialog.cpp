/*
 * Asks what to do about one existing target in a modal dialog built entirely on the stack frame of
 * askConflictChoice. Each answer button stores its choice in a local and accepts the dialog, so
 * control comes back with the answer, or with nothing when no answer button was clicked.
 */
#include "files/page/conflict_dialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "files/remote_entry.h"
#include "files/transfer_progress.h"
#include "ui/qt_text.h"

namespace vx {

std::optional<ConflictChoice> askConflictChoice(QWidget* parent, const TransferItem& item,
                                                const ExistingTarget& existing, size_t conflicts, bool& applyToAll) {
    QDialog dialog(parent);
    dialog.setObjectName("transferConflictDialog");
    dialog.setWindowTitle("File Exists");
    auto* text = new QLabel;
    text->setWordWrap(true);
    // File names go into this text, so one that looks like markup must be shown literally.
    text->setTextFormat(Qt::PlainText);
    std::string what = existing.isFolder ? "A folder" : "A file";
    std::string message = what + " named \"" + remoteBaseName(item.target) + "\" already exists in " +
                          remoteDirName(item.target) + ".";
    if (!existing.isFolder)
        message += "\nExisting: " + humanSize(existing.size) + ", modified " +
                   formatModified(std::chrono::system_clock::from_time_t(existing.mtime)) +
                   "\nNew: " + humanSize(item.size) + ", modified " +
                   formatModified(std::chrono::system_clock::from_time_t(item.mtime));
    if (conflicts > 1) message += "\n\n" + std::to_string(conflicts) + " items of this transfer already exist.";
    text->setText(q(message));
    auto* all = new QCheckBox("Apply to all");
    all->setObjectName("conflictApplyToAll");
    all->setChecked(true);
    // With one conflict the box is hidden but still checked, so applyToAll comes back true.
    all->setVisible(conflicts > 1);
    auto* buttons = new QDialogButtonBox;
    std::optional<ConflictChoice> chosen;
    const std::pair<ConflictChoice, const char*> choices[] = {
        {ConflictChoice::Replace, "conflictReplace"},
        {ConflictChoice::Skip, "conflictSkip"},
        {ConflictChoice::ReplaceIfNewer, "conflictReplaceIfNewer"},
        {ConflictChoice::KeepBoth, "conflictKeepBoth"},
    };
    for (const auto& [choice, name] : choices) {
        auto* b = buttons->addButton(conflictChoiceText(choice), QDialogButtonBox::AcceptRole);
        b->setObjectName(name);
        // The choice is copied into the lambda because the click comes after the loop; chosen and
        // dialog can be references since exec returns before either goes out of scope.
        QObject::connect(b, &QPushButton::clicked, &dialog, [&dialog, &chosen, choice = choice] {
            chosen = choice;
            dialog.accept();
        });
    }
    buttons->addButton("Cancel", QDialogButtonBox::RejectRole)->setObjectName("conflictCancel");
    // Cancel, Escape and closing the window all leave chosen empty.
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* box = new QVBoxLayout(&dialog);
    box->addWidget(text);
    box->addWidget(all);
    box->addWidget(buttons);
    dialog.exec();
    // Written after a cancel too, so it means something only together with a returned choice.
    applyToAll = all->isChecked();
    return chosen;
}

}  // namespace vx
