/*
 * Edits a file mode through a grid of check boxes and an octal field that mirror each other. A
 * change on either side becomes a mode number and passes through showMode(), which updates the
 * other side and the text label. syncing_ keeps the updates made there from being taken for user
 * clicks. Apply parses the octal field once more and gives that mode to the callback.
 */
#include "files/page/permissions_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "files/remote_entry.h"
#include "files/remote_ops_text.h"
#include "ui/dialog_buttons.h"
#include "ui/form_problem.h"
#include "ui/qt_text.h"

namespace vx {

// Maps a grid cell to its mode bit. In the special row, columns 0, 1 and 2 give 04000, 02000 and
// 01000.
uint32_t PermissionsDialog::bitOf(int row, int column) {
    // The special row holds set-user-id, set-group-id and sticky.
    if (row == 3) return 04000u >> column;
    // Owner is the highest group of three bits and read the highest bit in a group. Row 0, column
    // 0 shifts by 8 and gives 0400; row 1, column 1 shifts by 4 and gives 020.
    return 1u << ((2 - row) * 3 + (2 - column));
}

PermissionsDialog::PermissionsDialog(QWidget* parent, const QString& path, uint32_t mode, bool folder,
                                     std::function<void(uint32_t, bool)> onAccept)
    : QDialog(parent) {
    setObjectName("permissionsDialog");
    setWindowTitle("Permissions");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);

    auto* what = new QLabel(path);
    what->setObjectName("permissionsPath");
    what->setWordWrap(true);
    what->setTextFormat(Qt::PlainText);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(18);
    const char* columns[3] = {"Read", "Write", "Execute"};
    const char* rows[4] = {"Owner", "Group", "Others", "Special"};
    const char* special[3] = {"Set user ID", "Set group ID", "Sticky"};
    for (int c = 0; c < 3; ++c) grid->addWidget(new QLabel(columns[c]), 0, c + 1, Qt::AlignCenter);
    for (int r = 0; r < 4; ++r) {
        grid->addWidget(new QLabel(rows[r]), r + 1, 0);
        for (int c = 0; c < 3; ++c) {
            auto* b = new QCheckBox(r == 3 ? special[c] : "");
            b->setObjectName(QString("permission_%1_%2").arg(r).arg(c));
            boxes_[r][c] = b;
            grid->addWidget(b, r + 1, c + 1, r == 3 ? Qt::AlignLeft : Qt::AlignCenter);
            QObject::connect(b, &QCheckBox::toggled, this, [this] { onBoxToggled(); });
        }
    }

    octal_ = new QLineEdit;
    octal_->setObjectName("permissionsOctal");
    octal_->setMaxLength(4);
    // Empty and short texts are allowed so the field can be cleared and retyped; whether Apply is
    // enabled depends on parseOctalMode().
    octal_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-7]{0,4}"), octal_));
    octal_->setFixedWidth(octal_->fontMetrics().horizontalAdvance("00000") + 16);
    text_ = new QLabel;
    text_->setObjectName("permissionsText");
    text_->setProperty("role", "muted");
    auto* octalRow = new QHBoxLayout;
    octalRow->addWidget(new QLabel("Octal"));
    octalRow->addWidget(octal_);
    octalRow->addSpacing(12);
    octalRow->addWidget(text_);
    octalRow->addStretch(1);
    QObject::connect(octal_, &QLineEdit::textEdited, this, [this](const QString& t) { onOctalEdited(t); });

    problem_ = newFormProblemLabel("permissionsProblem");
    auto* box = new QVBoxLayout(this);
    box->addWidget(problem_);
    box->addWidget(what);
    box->addLayout(grid);
    box->addLayout(octalRow);
    if (folder) {
        recursive_ = new QCheckBox("Apply to everything inside this folder too (links are left alone)");
        recursive_->setObjectName("permissionsRecursive");
        box->addWidget(recursive_);
    }
    auto [buttons, apply] = newAcceptCancelButtons(this, "Apply", false);
    ok_ = apply;
    ok_->setObjectName("permissionsApply");
    box->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, [this, onAccept = std::move(onAccept)] {
        auto parsed = parseOctalMode(octal_->text().toStdString());
        if (!parsed) return showFormProblem(problem_, q(parsed.error().message));
        accept();
        // recursive_ exists only for a folder, so for a file the null check yields false.
        if (onAccept) onAccept(*parsed, recursive_ && recursive_->isChecked());
    });
    // This comes last because showMode() writes to the boxes, the field and the label. The mask
    // drops the file type bits: 0100644 becomes 0644.
    showMode(mode & 07777, false);
}

void PermissionsDialog::showMode(uint32_t mode, bool keepOctalText) {
    mode_ = mode;
    // setChecked() emits toggled for each box that changes. Without the flag, onBoxToggled() would
    // compute a mode from a half-updated grid and write it back.
    syncing_ = true;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) boxes_[r][c]->setChecked(mode & bitOf(r, c));
    syncing_ = false;
    // The text is kept while the user types in it, since replacing it would move the cursor.
    // setText() does not emit textEdited, so no loop starts here.
    if (!keepOctalText) octal_->setText(q(octalModeText(mode)));
    text_->setText(q(modeText(mode).substr(1)));
}

void PermissionsDialog::onBoxToggled() {
    if (syncing_) return;
    uint32_t mode = 0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (boxes_[r][c]->isChecked()) mode |= bitOf(r, c);
    showFormProblem(problem_, "");
    // Any set of boxes is a valid mode, so this undoes the disabling left by an unusable octal
    // text, which showMode() then replaces.
    ok_->setEnabled(true);
    showMode(mode, false);
}

void PermissionsDialog::onOctalEdited(const QString& text) {
    auto parsed = parseOctalMode(text.toStdString());
    ok_->setEnabled(parsed.has_value());
    // With unusable text the boxes and mode_ stay at the last valid mode.
    if (!parsed) return;
    showFormProblem(problem_, "");
    showMode(*parsed, true);
}

}  // namespace vx
