/*
 * Builds a button box whose Cancel rejects the dialog. The box is created without a parent, so the
 * caller has to place it in the dialog's layout, which then takes ownership.
 */
#include "ui/dialog_buttons.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

namespace vx {

DialogButtons newAcceptCancelButtons(QDialog* dialog, const QString& acceptText, bool enterAccepts) {
    auto* box = new QDialogButtonBox;
    QPushButton* accept = box->addButton(acceptText, QDialogButtonBox::AcceptRole);
    if (enterAccepts) accept->setDefault(true);
    box->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return {box, accept};
}

}  // namespace vx
