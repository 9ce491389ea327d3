// The accept-and-Cancel row of the app's own dialogs, Cancel wired to
// reject the dialog. The caller handles acceptance (the box's `accepted`,
// or the accept button's `clicked`), which may keep the dialog open with a
// problem shown.
#pragma once

#include <QString>

class QDialog;
class QDialogButtonBox;
class QPushButton;

namespace vx {

struct DialogButtons {
    QDialogButtonBox* box;
    QPushButton* accept;
};

// `enterAccepts`: Enter presses the accept button (the dialog's default
// one). Off where Enter has a use of its own, such as a text editor.
DialogButtons newAcceptCancelButtons(QDialog* dialog, const QString& acceptText, bool enterAccepts = true);

}  // namespace vx
