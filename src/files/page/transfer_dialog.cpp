/*
 * Runs a transfer's progress box, taking figures from any thread and showing them on the GUI
 * thread. update() stores the newest texts in pending_ and queues at most one applyPending(),
 * which copies them to shown_ and the labels; posted_ records that a call is queued, and mu_
 * guards all three. Every way of cancelling ends in the stop source, whose token the transfer
 * watches. The box can be destroyed before this object and this object before the box, so
 * callbacks hold weak pointers and dialog_ is checked before widgets are touched.
 */
#include "files/page/transfer_dialog.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "files/transfer_progress.h"
#include "ui/qt_text.h"

namespace vx {
namespace {
// The bar's steps: the fraction 0..1 at a resolution finer than a pixel.
constexpr int kProgressSteps = 1000;

// Escape and the window's close button cancel the transfer instead of
// hiding a box whose transfer still runs.
class TransferBox : public QDialog {
public:
    TransferBox(QWidget* parent, std::function<void()> onCancel) : QDialog(parent), onCancel_(std::move(onCancel)) {}
    // The base class is not called, so the box stays open until hide() takes it down.
    void reject() override { onCancel_(); }

private:
    std::function<void()> onCancel_;
};


}  // namespace

std::shared_ptr<TransferProgressDialog> TransferProgressDialog::create(QWidget* parent, const QString& title,
                                                                       const QString& message) {
    // The constructor is private, so make_shared cannot reach it. The box's callbacks capture a
    // weak pointer because a strong one would keep this object alive for as long as the box
    // exists.
    std::shared_ptr<TransferProgressDialog> self(new TransferProgressDialog);
    std::weak_ptr<TransferProgressDialog> weak = self;
    self->startedAt_ = std::chrono::steady_clock::now();

    auto* box = new TransferBox(parent, [weak] {
        if (auto d = weak.lock()) d->cancel();
    });
    box->setObjectName("transferProgressDialog");
    box->setWindowTitle(title);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    self->dialog_ = box;

    self->message_ = new QLabel(message);
    self->message_->setObjectName("transferMessage");
    self->message_->setWordWrap(true);
    self->stats_ = new QLabel("0 B / 0 B");
    self->stats_->setObjectName("transferStats");
    self->rate_ = new QLabel("0 B/s");
    self->rate_->setObjectName("transferRate");
    self->rate_->setProperty("role", "muted");
    self->progress_ = new QProgressBar;
    self->progress_->setObjectName("transferProgress");
    self->progress_->setRange(0, kProgressSteps);
    self->progress_->setValue(0);
    self->progress_->setTextVisible(false);
    self->cancel_ = new QPushButton("Cancel");
    self->cancel_->setObjectName("transferCancel");
    // Enter in a dialog presses an auto-default button, which here would cancel the transfer.
    self->cancel_->setAutoDefault(false);
    QObject::connect(self->cancel_, &QPushButton::clicked, box, [weak] {
        if (auto d = weak.lock()) d->cancel();
    });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(self->cancel_);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(self->message_);
    layout->addWidget(self->stats_);
    layout->addWidget(self->rate_);
    layout->addWidget(self->progress_);
    layout->addLayout(buttons);
    // 360 wide; the height follows the message, which may wrap to more
    // lines once it names a long file or folder.
    const QMargins m = layout->contentsMargins();
    self->message_->setFixedWidth(360 - m.left() - m.right());
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // A window that goes away takes the box with it: stop the transfer.
    QObject::connect(box, &QObject::destroyed, [weak] {
        if (auto d = weak.lock()) d->stop_.request_stop();
    });

    self->shown_ = Shown{message, self->stats_->text(), self->rate_->text(), 0, false};
    return self;
}

TransferProgressDialog::~TransferProgressDialog() { stop_.request_stop(); }

void TransferProgressDialog::show() {
    if (!dialog_) return;
    dialog_->show();
    std::lock_guard lock(mu_);
    shown_.visible = true;
}

void TransferProgressDialog::hide() {
    // Texts still queued belong to a transfer that has ended.
    {
        std::lock_guard lock(mu_);
        // The set flag makes later update() calls return before queueing anything, and
        // applyPending() returns on the null dialog_ without clearing it.
        posted_ = true;  // nothing more is applied
        shown_.visible = false;
    }
    if (!dialog_) return;
    QDialog* box = dialog_;
    // Cleared before the box is hidden, so anything that runs during the hiding finds no dialog.
    dialog_ = nullptr;
    box->hide();
    box->deleteLater();
}

void TransferProgressDialog::cancel() {
    // Only the first request changes the texts. The new rate text also goes into shown_, from
    // which applyPending() copies it over the rate of later updates.
    if (stop_.stop_requested()) return;
    stop_.request_stop();
    if (!dialog_) return;
    cancel_->setEnabled(false);
    rate_->setText("Cancelling...");
    std::lock_guard lock(mu_);
    shown_.rate = rate_->text();
}

void TransferProgressDialog::update(const std::string& message, int64_t written, int64_t total) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt_).count();
    TransferProgressView view = transferProgressView(written, total, elapsed);
    {
        std::lock_guard lock(mu_);
        // Three updates before the GUI thread gets its turn leave one queued call, which shows the
        // third.
        pending_ = Shown{q(message), q(view.stats), q(view.rate), view.fraction, true};
        if (posted_) return;  // the queued step will take these texts
        posted_ = true;
    }
    std::weak_ptr<TransferProgressDialog> weak = weak_from_this();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak] {
            if (auto d = weak.lock()) d->applyPending();
        },
        Qt::QueuedConnection);
}

void TransferProgressDialog::applyPending() {
    Shown next;
    {
        std::lock_guard lock(mu_);
        if (!dialog_) return;  // hidden: posted_ stays set, nothing more is shown
        posted_ = false;
        next = pending_;
        // update() stores true here whatever the box's state, so the real visibility is carried
        // over.
        next.visible = shown_.visible;
        if (stop_.stop_requested()) next.rate = shown_.rate;  // keep "Cancelling..."
        shown_ = next;
    }
    message_->setText(next.message);
    stats_->setText(next.stats);
    rate_->setText(next.rate);
    // Adding 0.5 rounds to the nearest step: 0.3337 gives 334, where plain truncation gives 333.
    progress_->setValue(static_cast<int>(next.fraction * kProgressSteps + 0.5));
}

TransferProgressDialog::Shown TransferProgressDialog::shown() const {
    std::lock_guard lock(mu_);
    return shown_;
}

// cancel_ is a plain pointer to a child of the box, so dialog_ decides whether it may still be
// handed out.
QPushButton* TransferProgressDialog::cancelButton() const { return dialog_ ? cancel_ : nullptr; }

}  // namespace vx
