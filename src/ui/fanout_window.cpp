/*
 * Shows one run over many servers while it happens, and offers its results for copying, saving and
 * another try. start() hands the run to a background job, whose callbacks reach the window as
 * calls queued on the application object, so the model and widgets are touched on the GUI thread
 * only. News of a server goes to onResult(), streamed text through the shared batch to
 * takeOutput(), and the end to onFinished(). The selected server is remembered by result index in
 * shownResult_, because its row can move, and shownBytes_ records how much of its output is on
 * screen.
 */
#include "ui/fanout_window.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "common/text.h"
#include "remote/fanout_report.h"
#include "ui/app_activity.h"
#include "ui/background_work.h"
#include "ui/dialogs.h"
#include "ui/fanout_model.h"
#include "ui/fanout_output_batch.h"
#include "ui/icons.h"
#include "ui/placeholder.h"
#include "ui/qt_text.h"
#include "ui/shell_style.h"
#include "ui/theme.h"
#include "ui/tooltip.h"

namespace vx {
namespace {

// The limit is counted in milliseconds, so 30000 prints as "30 s" and 1500 as "1.5 s".
QString jobLine(const FanOutJob& job, const FanOutOptions& options, size_t servers) {
    QString line = QStringLiteral("on %1 server%2 · %3 at a time · %4 s limit per server")
                       .arg(servers)
                       .arg(servers == 1 ? "" : "s")
                       .arg(options.parallel)
                       .arg(options.timeout.count() / 1000.0, 0, 'g', 4);
    return job.elevated ? line + QStringLiteral(" · as root") : line;
}

// What "Run again on failed" takes: every server that did not exit 0.
bool failedRun(const FanOutResult& r) { return r.state != FanOutState::Exited || r.exitStatus != 0; }

}  // namespace

// The Qt::Window flag makes this a separate window even with a parent, which still owns it.
FanOutWindow::FanOutWindow(std::vector<Server> servers, FanOutJob job, FanOutOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window),
      job_(std::move(job)),
      options_(options),
      pendingOutput_(std::make_shared<FanOutOutputBatch>()) {
    setObjectName("fanOutWindow");
    setWindowTitle(QStringLiteral("Run on %1 servers: %2").arg(servers.size()).arg(q(job_.title)));
    model_ = new FanOutResultsModel(this);
    // The servers move into the model here. From now on its results are the window's only server
    // list, and start() and runAgainOnFailed() read it back from there.
    std::vector<FanOutResult> waiting;
    for (auto& s : servers) waiting.push_back(FanOutResult{.server = std::move(s)});
    model_->setResults(std::move(waiting));

    auto* title = boldLabel(q("$ " + job_.title));
    title->setObjectName("fanOutTitle");
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* subtitle = new QLabel(jobLine(job_, options_, model_->results().size()));
    subtitle->setProperty("role", "muted");
    status_ = new QLabel();
    status_->setObjectName("fanOutStatus");

    stop_ = newTooltipButton(this, "Stop", "Stop the servers that have not finished.", [this] { stop(); });
    stop_->setObjectName("fanOutStop");
    stop_->setImportance(Importance::Warning);
    again_ = newTooltipButton(this, "Run again on failed",
                              "Run the same again on the servers that did not exit 0, in a new window.",
                              [this] { runAgainOnFailed(); });
    again_->setObjectName("fanOutRunAgain");
    again_->hide();
    // The report is built at the click, so during a run it also covers servers that have not
    // finished.
    auto* copy = newTooltipButton(this, "Copy all", "Copy every server's result as text.", [this] {
        QApplication::clipboard()->setText(reportText());
    });
    copy->setObjectName("fanOutCopy");
    auto* saveText = newTooltipButton(this, "Save as text...", "Save every server's result as a text file.",
                                      [this] { saveAs(false); });
    saveText->setObjectName("fanOutSaveText");
    auto* saveJson = newTooltipButton(this, "Save as JSON...", "Save every server's result as a JSON document.",
                                      [this] { saveAs(true); });
    saveJson->setObjectName("fanOutSaveJson");

    auto* header = new QHBoxLayout();
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    for (QWidget* w : {static_cast<QWidget*>(title), static_cast<QWidget*>(subtitle), static_cast<QWidget*>(status_)})
        texts->addWidget(w);
    header->addLayout(texts, 1);
    for (QWidget* b : {static_cast<QWidget*>(stop_), static_cast<QWidget*>(again_), static_cast<QWidget*>(copy),
                       static_cast<QWidget*>(saveText), static_cast<QWidget*>(saveJson)})
        header->addWidget(b, 0, Qt::AlignTop);

    groups_ = new QListWidget();
    groups_->setObjectName("fanOutGroups");
    groups_->setSelectionMode(QAbstractItemView::NoSelection);
    groups_->setMaximumHeight(6 * groups_->fontMetrics().lineSpacing() + 12);
    // A click on a group shows its first server.
    connect(groups_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // The item holds a result index, and its row is looked up at the click because updates may
        // have moved it.
        showRow(model_->rowOf(static_cast<size_t>(item->data(Qt::UserRole).toInt())));
    });

    table_ = new QTableView();
    table_->setObjectName("fanOutTable");
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->setShowGrid(false);
    table_->setWordWrap(false);
    // The header has sections only once the model is set. The mode for all columns comes first,
    // since it would otherwise overwrite the stretch given to the output column.
    auto* head = table_->horizontalHeader();
    head->setSectionResizeMode(QHeaderView::Interactive);
    head->setStretchLastSection(false);
    head->setSectionResizeMode(FanOutResultsModel::OutputColumn, QHeaderView::Stretch);
    const QFontMetrics fm(table_->font());
    // Widths are measured from sample texts in the table's own font, with some pixels of padding.
    table_->setColumnWidth(FanOutResultsModel::ServerColumn, fm.horizontalAdvance("web-server-01.example") + 16);
    table_->setColumnWidth(FanOutResultsModel::StateColumn, fm.horizontalAdvance("failed to connect") + 20);
    table_->setColumnWidth(FanOutResultsModel::TimeColumn, fm.horizontalAdvance("000.0s") + 20);
    table_->setColumnWidth(FanOutResultsModel::GroupColumn, fm.horizontalAdvance("#10 majority") + 20);
    table_->verticalHeader()->setDefaultSectionSize(fm.lineSpacing() + 8);
    // Both signals are needed: a click on the row that is already current changes nothing and
    // sends only the first, while moving with the keys sends only the second. The selection model
    // exists only after setModel(), so this connection must follow it.
    connect(table_, &QTableView::clicked, this, [this](const QModelIndex& index) { showRow(index.row()); });
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid()) showRow(current.row());
            });

    outputTitle_ = new QLabel("Click a server to see its full output.");
    outputTitle_->setObjectName("fanOutOutputTitle");
    outputTitle_->setProperty("role", "muted");
    output_ = new QPlainTextEdit();
    output_->setObjectName("fanOutOutput");
    output_->setReadOnly(true);
    output_->setLineWrapMode(QPlainTextEdit::NoWrap);
    output_->setFont(outputAreaFont());
    auto* outputBox = new QWidget();
    auto* outputLayout = new QVBoxLayout(outputBox);
    outputLayout->setContentsMargins(0, 6, 0, 0);
    outputLayout->addWidget(outputTitle_);
    outputLayout->addWidget(wrapLogArea(output_), 1);

    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(table_);
    split->addWidget(outputBox);
    // The list of servers first: a dozen rows fit whole in the window's
    // first size, and one server's output, mostly a few lines, still has
    // room below it (the handle gives it more).
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 1);
    split->setChildrenCollapsible(false);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(16, 14, 16, 14);
    box->setSpacing(10);
    box->addLayout(header);
    box->addWidget(newSeparator());
    box->addWidget(new QLabel("Groups of identical results"));
    box->addWidget(groups_);
    box->addWidget(split, 1);
    resize(1000, 680);
    refreshStatus();
    refreshGroups();
}

// Does not wait for the run. The job holds its own copies of the cancel handle and the batch, so
// it can wind down after the window is gone.
FanOutWindow::~FanOutWindow() { cancel_->cancel(); }

void FanOutWindow::start() {
    // A window runs once; running again means a new window.
    if (started_) return;
    started_ = true;
    running_ = true;
    refreshStatus();
    // Ticks once a second for the time column and stops itself at the first tick after the run has
    // ended.
    auto* clock = new QTimer(this);
    connect(clock, &QTimer::timeout, this, [this, clock] {
        if (running_) model_->refreshRunningTimes();
        else clock->stop();
    });
    clock->start(1000);
    // The job gets a copy of the servers, since the model belongs to the GUI thread and changes
    // during the run.
    std::vector<Server> servers;
    for (const auto& r : model_->results()) servers.push_back(r.server);
    QPointer<FanOutWindow> self(this);
    // Queued to the application, which outlives the window: the window
    // may be gone by the time a server's news arrives.
    auto post = [self](std::function<void(FanOutWindow&)> fn) {
        // The pointer is checked when the call is delivered, on the GUI thread, which is also
        // where the window is deleted. The window therefore cannot vanish between the check and
        // the call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, fn = std::move(fn)] {
                if (self) fn(*self);
            },
            Qt::QueuedConnection);
    };
    // Everything is captured by value and nothing reaches through this, because the job can
    // outlive the window. The event handlers inside refer to the job's own copies and are valid
    // only while it runs.
    const bool queued = startBackgroundWork(WorkLane::Long, [servers = std::move(servers), job = job_,
                                                             options = options_, cancel = cancel_, post,
                                                             batch = pendingOutput_] {
        AppActivityScope activity;
        FanOutEvents events;
        // Index and result are copied into the queued call, which runs after this callback has
        // returned.
        events.started = [&post](size_t i, const FanOutResult& r) {
            post([i, r](FanOutWindow& w) { w.onResult(i, r); });
        };
        // One handler serves both events; the state in the result tells them apart.
        events.finished = events.started;
        events.output = [&post, &batch](size_t i, std::string_view chunk) {
            // Only the chunk that finds the batch empty posts a call. If servers 1, 1 and 0 each
            // send a chunk before the window gets to it, one takeOutput() runs and receives two
            // entries.
            if (batch->add(i, chunk)) post([](FanOutWindow& w) { w.takeOutput(); });
        };
        runFanOut(servers, job, options, events, cancel.get());
        // Queued calls arrive in the order they were posted, so this one comes after the results
        // and output posted before it.
        post([](FanOutWindow& w) { w.onFinished(); });
    });
    // Without this, running_ would stay true and the clock would tick on with no job behind it.
    if (!queued) onFinished();  // the app is closing
}

// Only asks the run to stop. running_ stays true and news is still accepted until onFinished().
void FanOutWindow::stop() {
    cancel_->cancel();
    stop_->setEnabled(false);
    status_->setText(status_->text() + " · stopping...");
}

FanOutWindow* FanOutWindow::runAgainOnFailed() {
    std::vector<Server> servers;
    for (const auto& r : model_->results())
        if (failedRun(r)) servers.push_back(r.server);
    // Servers still waiting or running also count as failed in the loop above, so the list means
    // something only once the run is over.
    if (running_ || servers.empty()) return nullptr;
    // The new window gets this one's parent, so closing this window does not take it along.
    return openFanOutRun(parentWidget(), std::move(servers), job_, options_);
}

void FanOutWindow::closeEvent(QCloseEvent* event) {
    // Closing ends the run at once, without waiting for the destructor. Stop, close and destructor
    // may all come here in turn, so cancel() has to bear repeated calls.
    cancel_->cancel();
    QWidget::closeEvent(event);
}

// The update resets the model and with it the table's selection, so the shown server's new row is
// looked up and selected again. Signals are blocked meanwhile: otherwise the selection would
// trigger showRow() and refill the output view even when the news concerns another server.
void FanOutWindow::onResult(size_t index, const FanOutResult& result) {
    model_->update(index, result);
    if (shownResult_ >= 0) {
        const int row = model_->rowOf(static_cast<size_t>(shownResult_));
        table_->selectionModel()->blockSignals(true);
        table_->selectRow(row);
        table_->selectionModel()->blockSignals(false);
        if (static_cast<size_t>(shownResult_) == index) showRow(row);
    }
    refreshStatus();
    refreshGroups();
}

void FanOutWindow::takeOutput() {
    // Text for a finished server is refused by the model and needs no display. While nothing is
    // shown, the negative shownResult_ casts to a huge number that matches no index.
    for (auto& [index, text] : pendingOutput_->take())
        if (model_->appendOutput(index, text) && static_cast<size_t>(shownResult_) == index) showMoreOutput();
}

// Adds what arrived since the view was filled; a character cut at the
// end waits for its rest. Follows the end unless the reader scrolled up.
void FanOutWindow::showMoreOutput() {
    const std::string& out = model_->results()[static_cast<size_t>(shownResult_)].output;
    // Say 10 bytes are shown and 15 have arrived, the last being the first half of "é". Then end
    // is 14, four bytes are added, and the half waits for the next chunk.
    const size_t end = completeUtf8Length(out);
    if (end <= shownBytes_) return;
    QScrollBar* bar = output_->verticalScrollBar();
    // Read before the insert, which moves the maximum further down.
    const bool atEnd = bar->value() == bar->maximum();
    // A cursor of its own, so the insert does not disturb the reader's position or selection.
    QTextCursor cursor(output_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(q(out.substr(shownBytes_, end - shownBytes_)));
    shownBytes_ = end;
    // Following the end moves the view's cursor: not while the reader
    // selects text to copy.
    if (atEnd && !output_->textCursor().hasSelection()) {
        output_->moveCursor(QTextCursor::End);
        output_->ensureCursorVisible();
    }
}

void FanOutWindow::onFinished() {
    running_ = false;
    // A disabled warning button still reads as a live action.
    stop_->hide();
    const auto& results = model_->results();
    // Uses the same test as runAgainOnFailed(), so the number on the button is the number of
    // servers it will take.
    const auto failed = std::count_if(results.begin(), results.end(), failedRun);
    again_->setText(QStringLiteral("Run again on %1 failed").arg(failed));
    again_->setVisible(failed > 0);
    refreshStatus();
    emit finished();
}

// Each finished server lands in exactly one count. Two that exit 0, one that exits 1, one in state
// Failed and one not reached in another state give "2 exit 0 · 2 failed · 1 not reached". The
// Failed state counts as failed whether or not the server was reached.
void FanOutWindow::refreshStatus() {
    const auto& results = model_->results();
    size_t done = 0, ok = 0, failed = 0, unreachable = 0;
    for (const auto& r : results) {
        if (!r.finished()) continue;
        ++done;
        if (r.state == FanOutState::Exited && r.exitStatus == 0) ++ok;
        else if (!r.reached && r.state != FanOutState::Failed) ++unreachable;
        else ++failed;
    }
    const QString counts = QStringLiteral("%1 exit 0 · %2 failed · %3 not reached").arg(ok).arg(failed).arg(unreachable);
    if (!started_) status_->setText(QStringLiteral("Waiting to start"));
    else if (running_) status_->setText(QStringLiteral("Running: %1 of %2 done · %3").arg(done).arg(results.size()).arg(counts));
    else status_->setText(QStringLiteral("Done: %1").arg(counts));
}

void FanOutWindow::refreshGroups() {
    const FanOutSummary& summary = model_->summary();
    groups_->clear();
    for (size_t g = 0; g < summary.groups.size(); ++g) {
        const FanOutGroup& group = summary.groups[g];
        QString text = QStringLiteral("#%1  %2").arg(g + 1).arg(q(fanOutGroupTitle(group)));
        const bool majority = summary.majority == g;
        // The first member answers for the whole group. Its result index is also what the item
        // stores, so a click can find the row later.
        const bool differs = summary.differs(group.members.front());
        if (majority) text += QStringLiteral("  · majority");
        else if (differs) text += QStringLiteral("  · differs from the majority");
        auto* item = new QListWidgetItem(text, groups_);
        item->setData(Qt::UserRole, static_cast<int>(group.members.front()));
        item->setToolTip(q(fanOutServerName(model_->results()[group.members.front()].server)) +
                         (group.members.size() > 1 ? QStringLiteral(" and %1 more").arg(group.members.size() - 1)
                                                   : QString()));
        // Orange-or-red choice by kind: the warning colour for commands that exited with a
        // different result, the error colour for servers that did not exit normally.
        if (differs) item->setForeground(group.state == FanOutState::Exited ? colors::kWarning : colors::kError);
    }
    if (summary.groups.empty()) new QListWidgetItem(QStringLiteral("No server has finished yet."), groups_);
}

// Fills the output view from scratch, which also returns it to the top. A row outside the table
// leaves the present view as it is.
void FanOutWindow::showRow(int row) {
    const int i = model_->resultIndex(row);
    if (i < 0) return;
    shownResult_ = i;
    if (table_->currentIndex().row() != row) {
        // Needed when the call comes from a click on a group. With signals on, the selection would
        // call this method again from inside itself.
        table_->selectionModel()->blockSignals(true);
        table_->selectRow(row);
        table_->selectionModel()->blockSignals(false);
    }
    const FanOutResult& r = model_->results()[static_cast<size_t>(i)];
    QString title = q(fanOutServerName(r.server) + " (" + r.server.userLabel() + ") · " + fanOutStateText(r));
    if (r.finished()) title += q(" · " + fanOutDurationText(r.duration));
    outputTitle_->setText(title);
    // A running server's output grows as it arrives (showMoreOutput).
    shownBytes_ = r.finished() ? r.output.size() : completeUtf8Length(r.output);
    QString text = q(r.output.substr(0, shownBytes_));
    // The error goes in brackets on a line of its own: output "ok" with error "timed out" reads
    // "ok", then "[timed out]". shownBytes_ does not include it.
    if (!r.error.empty()) text += (text.isEmpty() || text.endsWith('\n') ? "" : "\n") + q("[" + r.error + "]");
    output_->setPlainText(text);
}

QString FanOutWindow::reportText() const { return q(fanOutTextReport(job_, model_->results())); }

QString FanOutWindow::reportJson() const { return q(fanOutJson(job_, model_->results())); }

void FanOutWindow::saveAs(bool json) {
    const QString path = QFileDialog::getSaveFileName(this, json ? "Save as JSON" : "Save as text",
                                                      json ? "fan-out-result.json" : "fan-out-result.txt",
                                                      json ? "JSON (*.json)" : "Text (*.txt)");
    if (path.isEmpty()) return;
    QFile file(path);
    // Built after the file dialog returns, so it includes results that came in while the dialog
    // was open.
    const QByteArray bytes = (json ? reportJson() : reportText()).toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        showErrorDialog(this, QStringLiteral("save %1: %2").arg(path, file.errorString()));
}

// The window deletes itself when closed, so the returned pointer is good only until then. If the
// background job is refused, finished() has already been emitted when this returns.
FanOutWindow* openFanOutRun(QWidget* parent, std::vector<Server> servers, FanOutJob job, FanOutOptions options) {
    auto* window = new FanOutWindow(std::move(servers), std::move(job), options, parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    window->start();
    return window;
}

}  // namespace vx
