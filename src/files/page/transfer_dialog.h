// The transfer progress dialog shared by uploads and downloads: a small
// window-modal box with what is being transferred, bytes done and total,
// the rate with the time left, a progress bar and a Cancel button.
//
// Threads: create, show, hide and cancel on the GUI thread; update() from
// any thread (typically the transfer's progress callback): it computes the
// texts on the caller's thread and hands them to the GUI thread without
// waiting. Updates arriving faster than the GUI thread applies them are
// merged (the newest wins), so a fast transfer cannot flood the event queue.
//
// Cancel (the button, Escape, closing the box, or the parent window going
// away) requests a stop on stopToken(); the transfer passes that token to
// RemoteFSClient and ends with ErrorCode::Cancelled. The box stays up,
// saying "Cancelling...", until its owner hides it.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace vx {

class TransferProgressDialog : public std::enable_shared_from_this<TransferProgressDialog> {
public:
    // What the box shows; kept after the box is gone (tests, screenshots).
    struct Shown {
        QString message;
        QString stats;
        QString rate;
        double fraction = 0;
        bool visible = false;
    };

    // newTransferProgressDialog: not shown yet; `parent` is the window the
    // box is modal to.
    static std::shared_ptr<TransferProgressDialog> create(QWidget* parent, const QString& title,
                                                          const QString& message);
    ~TransferProgressDialog();

    void show();
    // Hides and releases the box; it cannot be shown again.
    void hide();
    void update(const std::string& message, int64_t written, int64_t total);

    // The Cancel button's action.
    void cancel();
    bool cancelRequested() const { return stop_.stop_requested(); }
    std::stop_token stopToken() const { return stop_.get_token(); }

    Shown shown() const;
    QDialog* dialog() const { return dialog_; }  // null once hidden
    QPushButton* cancelButton() const;

private:
    TransferProgressDialog() = default;
    void applyPending();

    QPointer<QDialog> dialog_;
    QLabel* message_ = nullptr;
    QLabel* stats_ = nullptr;
    QLabel* rate_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* cancel_ = nullptr;
    std::chrono::steady_clock::time_point startedAt_;
    std::stop_source stop_;

    mutable std::mutex mu_;  // guards the fields below
    Shown pending_;
    bool posted_ = false;
    Shown shown_;
};

inline std::shared_ptr<TransferProgressDialog> newTransferProgressDialog(QWidget* parent, const QString& title,
                                                                        const QString& message) {
    return TransferProgressDialog::create(parent, title, message);
}

}  // namespace vx
