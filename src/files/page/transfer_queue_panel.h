// The "Transfers" panel of the file page: the totals of the queue (files,
// bytes, rate, time left, a progress bar), one row per upload or download
// with its progress, rate, time left and reason, and the actions Cancel
// and Retry (selected rows), Cancel all, Retry failed and Clear finished.
// When the queue has run dry it shows the summary: done, failed, skipped.
// Without any item it folds to its header line.
//
// It redraws from the runner's queue a few times a second while anything
// changed; all on the GUI thread.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;
class QTimer;

namespace vx {

class TransferQueueModel;
class TransferRunner;

class TransferQueuePanel : public QWidget {
public:
    explicit TransferQueuePanel(TransferRunner& runner, QWidget* parent = nullptr);

    // Redraws now (the timer does it otherwise).
    void refresh();
    // Told when the queue gets its first item (true) or is emptied (false),
    // so the page can give the table room again.
    void setOnShowQueue(std::function<void(bool)> fn) { onShowQueue_ = std::move(fn); }

    QLabel* totalsLabel() const { return totals_; }
    QLabel* summaryLabel() const { return summary_; }
    QTableView* table() const { return table_; }
    TransferQueueModel* model() const { return model_; }
    QPushButton* cancelAllButton() const { return cancelAll_; }
    QPushButton* retryFailedButton() const { return retryFailed_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* retryButton() const { return retry_; }

private:
    std::vector<uint64_t> selectedIds() const;
    void updateRowButtons();
    void showQueue(bool hasItems);

    TransferRunner& runner_;
    TransferQueueModel* model_ = nullptr;
    QTableView* table_ = nullptr;
    QLabel* totals_ = nullptr;
    QLabel* summary_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* cancelAll_ = nullptr;
    QPushButton* retryFailed_ = nullptr;
    QPushButton* clear_ = nullptr;
    QTimer* timer_ = nullptr;
    uint64_t shownVersion_ = UINT64_MAX;
    std::optional<bool> shown_;
    std::function<void(bool)> onShowQueue_;
};

}  // namespace vx
