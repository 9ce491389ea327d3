/*
 * Shows the runner's queue and turns button clicks into calls on the runner. The timer and the
 * button handlers all lead to refresh(), which compares the queue's version with the last one
 * drawn, updates the model, and then sets the folding, labels, bar and buttons. The panel keeps no
 * transfer state of its own beyond the model's snapshot, that version and whether the queue is
 * unfolded. The runner is held by reference and read on each tick, so it must outlive the panel.
 */
#include "files/page/transfer_queue_panel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "common/text.h"
#include "files/page/transfer_queue_model.h"
#include "files/page/transfer_runner.h"
#include "files/remote_entry.h"
#include "files/transfer_progress.h"
#include "ui/placeholder.h"
#include "ui/qt_text.h"

namespace vx {
namespace {

// "12 of 40 files  |  3.0 MiB / 9.1 MiB  |  1.2 MiB/s  |  0:05 left"
std::string totalsText(const TransferTotals& t, const TransferRate& rate) {
    // Skipped and cancelled items leave the count, failed ones stay: 45 items with 3 skipped and 2
    // cancelled read as "of 40".
    size_t counted = t.items - t.skipped - t.cancelled;
    std::string s = strprintf("%zu of %zu files  |  %s / %s", t.done, counted, humanSize(t.bytesDone).c_str(),
                              humanSize(t.bytes).c_str());
    if (rate.bytesPerSecond > 0)
        s += "  |  " + humanTransferRate(rate.bytesPerSecond) + "  |  " + formatTransferETA(rate.secondsLeft) + " left";
    return s;
}

QPushButton* button(const char* text, const char* name) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    return b;
}

}  // namespace

TransferQueuePanel::TransferQueuePanel(TransferRunner& runner, QWidget* parent) : QWidget(parent), runner_(runner) {
    setObjectName("transferQueuePanel");
    model_ = new TransferQueueModel(this);
    table_ = new QTableView;
    table_->setObjectName("transferQueueTable");
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->setWordWrap(false);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->horizontalHeader()->setSectionResizeMode(TransferQueueModel::Name, QHeaderView::Interactive);
    table_->setColumnWidth(TransferQueueModel::Name, 240);
    table_->setColumnWidth(TransferQueueModel::Progress, 170);
    // Room for a few rows however the splitter was dragged.
    table_->setMinimumHeight(table_->horizontalHeader()->sizeHint().height() +
                             5 * table_->verticalHeader()->defaultSectionSize());

    totals_ = new QLabel("No transfers yet. Upload with the buttons above or by dropping files on the window.");
    totals_->setObjectName("transferTotals");
    summary_ = new QLabel;
    summary_->setObjectName("transferSummary");
    summary_->setTextFormat(Qt::PlainText);
    bar_ = new QProgressBar;
    bar_->setObjectName("transferTotalBar");
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setMaximumHeight(8);

    cancel_ = button("Cancel", "transferCancel");
    retry_ = button("Retry", "transferRetry");
    cancelAll_ = button("Cancel all", "transferCancelAll");
    retryFailed_ = button("Retry failed", "transferRetryFailed");
    clear_ = button("Clear finished", "transferClearFinished");
    // selectedIds() returns a separate list, so the loop does not depend on rows that may change
    // meanwhile. The refresh() after each action shows its effect without waiting for the next
    // tick.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        for (uint64_t id : selectedIds()) runner_.cancel(id);
        refresh();
    });
    connect(retry_, &QPushButton::clicked, this, [this] {
        for (uint64_t id : selectedIds()) runner_.retry(id);
        refresh();
    });
    connect(cancelAll_, &QPushButton::clicked, this, [this] {
        runner_.cancelAll();
        refresh();
    });
    connect(retryFailed_, &QPushButton::clicked, this, [this] {
        runner_.retryFailed();
        refresh();
    });
    connect(clear_, &QPushButton::clicked, this, [this] {
        runner_.clearFinished();
        refresh();
    });
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateRowButtons(); });

    auto* head = new QHBoxLayout;
    head->addWidget(boldLabel("Transfers"));
    head->addWidget(totals_, 1);
    for (auto* b : {cancel_, retry_, cancelAll_, retryFailed_, clear_}) head->addWidget(b);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 4, 0, 0);
    box->setSpacing(4);
    box->addLayout(head);
    box->addWidget(bar_);
    box->addWidget(summary_);
    box->addWidget(table_, 1);

    timer_ = new QTimer(this);
    timer_->setInterval(250);
    connect(timer_, &QTimer::timeout, this, [this] { refresh(); });
    timer_->start();
    // Comes last because refresh() needs the widgets and the layout in place. It runs before
    // setOnShowQueue() can be called, so the callback hears only later changes and not the initial
    // state.
    refresh();
}

// Cancel and Retry act on the selected rows, so they are offered only when
// a selected row can be cancelled (queued or running) or tried again.
void TransferQueuePanel::updateRowButtons() {
    bool cancellable = false, retryable = false;
    for (const QModelIndex& i : table_->selectionModel()->selectedRows()) {
        if (i.row() >= static_cast<int>(model_->items().size())) continue;
        TransferState s = model_->items()[static_cast<size_t>(i.row())].state;
        // One matching row is enough: a running and a failed row selected together enable both
        // buttons. The click then passes all selected ids, including those in other states.
        cancellable |= s == TransferState::Queued || s == TransferState::Running;
        retryable |= s == TransferState::Failed || s == TransferState::Cancelled;
    }
    cancel_->setEnabled(cancellable);
    retry_->setEnabled(retryable);
}

// An empty queue is only its header line, so the folder gets the room.
void TransferQueuePanel::showQueue(bool hasItems) {
    // shown_ starts empty, so the first call goes through for either value; after that only a
    // change does.
    if (shown_ == std::optional(hasItems)) return;
    shown_ = hasItems;
    for (QWidget* w : std::initializer_list<QWidget*>{table_, bar_, summary_}) w->setVisible(hasItems);
    // Drops the cached size, so that sizeHint() below is measured without the widgets just hidden.
    // That height becomes the maximum, and QWIDGETSIZE_MAX lifts the limit again.
    layout()->invalidate();
    setMaximumHeight(hasItems ? QWIDGETSIZE_MAX : sizeHint().height());
    if (onShowQueue_) onShowQueue_(hasItems);
}

// An id stays with its item, whereas a row number may name another item after a refresh.
std::vector<uint64_t> TransferQueuePanel::selectedIds() const {
    std::vector<uint64_t> ids;
    for (const QModelIndex& i : table_->selectionModel()->selectedRows())
        if (i.row() < static_cast<int>(model_->items().size())) ids.push_back(model_->items()[static_cast<size_t>(i.row())].id);
    return ids;
}

void TransferQueuePanel::refresh() {
    const TransferQueue& queue = runner_.queue();
    TransferTotals t = queue.totals();
    const bool busy = !t.finished();
    // Rates move while anything runs, so a busy queue redraws every tick.
    uint64_t version = queue.version();
    // The switch from busy to idle is drawn only if the queue's version changed with it, and the
    // summary depends on that. shownVersion_ starts at UINT64_MAX, which makes the first call draw
    // for any other version.
    if (version == shownVersion_ && !busy) return;
    shownVersion_ = version;
    model_->refresh(queue);
    showQueue(t.items > 0);
    // A selected row may have changed state, and a model reset clears the selection without a
    // selectionChanged signal, so the buttons are worked out again here.
    updateRowButtons();
    if (t.items == 0) {
        summary_->clear();
        bar_->setValue(0);
    } else {
        totals_->setText(q(totalsText(t, queue.totalRate())));
        // 3 of 8 MiB gives 375 on the bar's scale of 1000. A total of 0 bytes would divide by zero
        // and shows 0 instead.
        bar_->setValue(t.bytes > 0 ? static_cast<int>(1000.0 * static_cast<double>(t.bytesDone) / static_cast<double>(t.bytes)) : 0);
        summary_->setText(busy ? QString() : q("Finished: " + transferSummaryText(t)));
        summary_->setProperty("role", t.failed ? "error" : "muted");
    }
    cancelAll_->setEnabled(busy);
    retryFailed_->setEnabled(t.failed > 0);
    // Failed and cancelled items do not count here; Retry still applies to them.
    clear_->setEnabled(t.done + t.skipped > 0);
}

}  // namespace vx
