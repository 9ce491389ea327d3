#include "app/passphrase_prompt.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "remote/remote_cancel.h"

namespace vx {

PassphraseDialog::PassphraseDialog(const PassphraseRequest& request, QWidget* parent) : QDialog(parent) {
    setObjectName("passphraseDialog");
    setWindowTitle("Key Passphrase");
    question_ = new QLabel(QString("Enter the passphrase for the key %1").arg(QString::fromStdString(request.keyName)));
    question_->setWordWrap(true);
    question_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    wrong_ = new QLabel("Wrong passphrase, try again.");
    wrong_->setObjectName("passphraseWrong");
    wrong_->setVisible(request.previousWrong);
    passphrase_ = new QLineEdit();
    passphrase_->setObjectName("passphraseEdit");
    passphrase_->setEchoMode(QLineEdit::Password);
    auto* buttons = new QDialogButtonBox();
    unlock_ = buttons->addButton("Unlock", QDialogButtonBox::AcceptRole);
    skip_ = buttons->addButton("Skip This Key", QDialogButtonBox::RejectRole);
    unlock_->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* box = new QVBoxLayout(this);
    box->addWidget(question_);
    box->addWidget(wrong_);
    box->addWidget(passphrase_);
    box->addWidget(buttons);
    setMinimumWidth(420);
}

namespace {

// One question between a waiting thread and the GUI thread. Shared, since
// either side may outlive the other (the waiter gives up at exit).
struct Question {
    std::mutex mu;
    std::condition_variable answered;
    bool done = false;
    std::optional<std::string> answer;

    void finish(std::optional<std::string> a) {
        {
            std::lock_guard lock(mu);
            if (done) return;
            done = true;
            answer = std::move(a);
        }
        answered.notify_all();
    }
};

// How often a waiting dial and an open dialog look at the exit's switch.
constexpr int kCancelCheckMs = 100;

// Opens the dialog for `q` (GUI thread); it answers `q` when it closes,
// and closes itself when the app starts closing.
void showDialog(const PassphraseRequest& request, const std::shared_ptr<Question>& q) {
    auto* dialog = new PassphraseDialog(request, QApplication::activeWindow());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, q](int result) {
        QString text = dialog->passphrase()->text();
        dialog->passphrase()->clear();
        if (result == QDialog::Accepted) q->finish(text.toStdString());
        else q->finish(std::nullopt);
        text.fill(QChar(' '));
    });
    QObject::connect(dialog, &QObject::destroyed, [q] { q->finish(std::nullopt); });
    auto* watch = new QTimer(dialog);
    QObject::connect(watch, &QTimer::timeout, dialog, [dialog] {
        if (remoteWorkCancelled()) dialog->reject();
    });
    watch->start(kCancelCheckMs);
    dialog->open();
}

class GuiPassphraseSource : public PassphraseSource {
public:
    std::optional<std::string> ask(const PassphraseRequest& request) override {
        auto* app = QCoreApplication::instance();
        if (!app || remoteWorkCancelled()) return std::nullopt;
        auto q = std::make_shared<Question>();
        if (QThread::currentThread() == app->thread()) {
            // Not expected (dials run in the background), but waiting here
            // would block the very loop that shows the dialog.
            PassphraseDialog dialog(request, QApplication::activeWindow());
            if (dialog.exec() != QDialog::Accepted) return std::nullopt;
            return dialog.passphrase()->text().toStdString();
        }
        QMetaObject::invokeMethod(app, [request, q] { showDialog(request, q); }, Qt::QueuedConnection);
        std::unique_lock lock(q->mu);
        while (!q->done) {
            if (remoteWorkCancelled()) return std::nullopt;
            q->answered.wait_for(lock, std::chrono::milliseconds(kCancelCheckMs));
        }
        return std::move(q->answer);
    }
};

}  // namespace

std::shared_ptr<PassphraseSource> makeGuiPassphraseSource() { return std::make_shared<GuiPassphraseSource>(); }

}  // namespace vx
