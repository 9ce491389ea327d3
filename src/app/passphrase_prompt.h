// The app's answer to a key's passphrase question: a small modal dialog
// naming the key. Dials run on background threads, so the question is
// posted to the GUI thread and the dialling thread waits for the answer;
// it stops waiting (and the dialog closes) when the app starts closing,
// so the exit never waits for a dialog nobody will answer.
#pragma once

#include <QDialog>

#include <memory>

#include "remote/passphrase_source.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace vx {

class PassphraseDialog : public QDialog {
    Q_OBJECT

public:
    PassphraseDialog(const PassphraseRequest& request, QWidget* parent = nullptr);

    QLabel* question() const { return question_; }
    QLabel* wrongNotice() const { return wrong_; }
    QLineEdit* passphrase() const { return passphrase_; }
    QPushButton* unlockButton() const { return unlock_; }
    QPushButton* skipButton() const { return skip_; }

private:
    QLabel* question_;
    QLabel* wrong_;
    QLineEdit* passphrase_;
    QPushButton* unlock_;
    QPushButton* skip_;
};

// Asks through PassphraseDialog on the GUI thread of the running
// application, from any thread.
std::shared_ptr<PassphraseSource> makeGuiPassphraseSource();

}  // namespace vx
