#include "admin/processes/processes_view.h"

#include <algorithm>
#include <iterator>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "admin/processes/process_display.h"
#include "admin/processes/processes_model.h"
#include "admin/processes/processes_remote.h"
#include "common/text.h"
#include "ui/dialogs.h"
#include "ui/event_watcher.h"
#include "ui/icons.h"
#include "ui/placeholder.h"
#include "ui/qt_text.h"
#include "ui/theme.h"
#include "ui/tooltip.h"

namespace vx {

namespace {
constexpr const char* kDescription = "Top remote processes by CPU and memory usage.";


// A probe's result as a value, so that AdminPage hands it over only while
// the page is open: a failed refresh of a page the user left is not worth
// a dialog.
struct ProbeOutcome {
    Result<std::vector<ProcessInfo>> result;
};

// The column header in the theme's colours: the raised surface of buttons
// and inputs over the darker list, muted capitals like other section
// titles, and a border line under it. Its padding follows the text size.
QString headerStyle(const QFontMetrics& metrics) {
    const int padV = std::max(2, metrics.height() / 4);
    return QStringLiteral(
               "QHeaderView { background: %1; border: none; }"
               "QHeaderView::section { background: %1; color: %2; border: none; border-bottom: 1px solid %3;"
               " padding: %4px 8px; font-weight: bold; }"
               "QHeaderView::section:hover { background: %3; color: %5; }"
               "QHeaderView::section:pressed { background: %6; color: %5; }")
        .arg(colors::kSurface.name(), colors::kMutedText.name(), colors::kBorder.name(), QString::number(padV),
             colors::kText.name(), colors::kSidebar.name());
}

TooltipButton* headerButton(QWidget* window, AppIcon icon, const char* help, std::function<void()> onTap) {
    auto* b = newTooltipButtonWithIcon(window, "", appIcon(icon), help, std::move(onTap));
    b->setImportance(Importance::Low);
    b->setFixedSize(36, 36);
    return b;
}

}  // namespace

ProcessesView::ProcessesView(QWidget* window, Server server)
    : window_(window), server_(std::move(server)), page_(window) {
    root_ = new QWidget;
    root_->setObjectName("processesPage");

    auto* title = boldLabel("Processes");
    auto* userLabel = new QLabel(q(server_.userLabel()));
    search_ = new QLineEdit;
    search_->setPlaceholderText("Filter processes");
    search_->addAction(appIcon(AppIcon::Search), QLineEdit::LeadingPosition);
    search_->setClearButtonEnabled(true);
    details_ = new QLabel(kDescription);
    details_->setWordWrap(true);
    status_ = new QLabel("Loading processes...");

    auto* left = new QVBoxLayout;
    left->addWidget(title);
    left->addWidget(userLabel);
    left->addWidget(search_);
    left->addWidget(details_);
    left->addWidget(status_);
    pause_ = headerButton(window_, AppIcon::MediaPause, "Pause automatic process updates.", [this] { togglePause(); });
    pause_->setObjectName("pauseProcesses");
    refresh_ = headerButton(window_, AppIcon::ViewRefresh, "Refresh the process list now.", [this] { loadAsync(); });
    refresh_->setObjectName("refreshProcesses");
    auto* header = new QHBoxLayout;
    header->addLayout(left, 1);
    header->addWidget(pause_, 0, Qt::AlignTop);
    header->addWidget(refresh_, 0, Qt::AlignTop);

    model_ = new ProcessesModel([this](int pid) { return isBusy(pid); }, root_);
    delegate_ = new ProcessesDelegate(*model_, [this](const ProcessInfo& p) { confirmKill(p); }, root_);
    list_ = new QTableView;
    list_->setObjectName("processList");
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setShowGrid(false);
    list_->setWordWrap(false);
    list_->setTextElideMode(Qt::ElideRight);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setMouseTracking(true);
    list_->setFrameShape(QFrame::NoFrame);
    QHeaderView* rows = list_->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView* columns = list_->horizontalHeader();
    columns->setObjectName("processSortBar");
    columns->setSectionsClickable(true);
    columns->setHighlightSections(false);
    columns->setSortIndicatorShown(false);
    columns->setSectionsMovable(false);
    fitToFont();
    watchEvent(list_, QEvent::FontChange, [this] { fitToFont(); });  // a zoom
    QObject::connect(columns, &QHeaderView::sectionClicked, root_, [this](int section) {
        if (section >= 0 && section < static_cast<int>(kProcessColumns.size()))
            toggleSort(kProcessColumns[static_cast<size_t>(section)].key);
    });

    auto* box = new QVBoxLayout(root_);
    box->addLayout(header);
    box->addWidget(list_, 1);
    page_.addFailureBanner(box, server_, [this] { requestLoad(RefreshGate::Trigger::Explicit); });

    timer_ = new QTimer(root_);
    timer_->setInterval(kRefreshInterval);
    QObject::connect(timer_, &QTimer::timeout, root_, [this] { tick(); });
    page_.busyChanged = [this] { model_->refreshKillButtons(); };
    QObject::connect(search_, &QLineEdit::textChanged, root_, [this](const QString& t) { applyFilter(t); });
}

ProcessesView::~ProcessesView() {
    close();
    // CloudUI releases the root from its layout before destroying the view.
    delete root_;
}

void ProcessesView::fitToFont() {
    const QFontMetrics metrics(list_->font());
    QHeaderView* rows = list_->verticalHeader();
    const int rowHeight = ProcessesDelegate::rowHeight(metrics);
    rows->setMinimumSectionSize(rowHeight);
    rows->setDefaultSectionSize(rowHeight);
    list_->horizontalHeader()->setStyleSheet(headerStyle(metrics));
    sizeColumns();
}

void ProcessesView::sizeColumns() {
    // The numbers get the width of their widest likely value; the name a
    // fixed share and the command line the rest. Equal columns would
    // cut every command line to a few letters while PID wastes its space.
    // All but the command line can be widened by dragging.
    QHeaderView* columns = list_->horizontalHeader();
    QFont bold = list_->font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    const int pad = 2 * 8 + 4;  // cell padding on both sides and a little air
    auto fit = [&](std::initializer_list<const char*> samples) {
        int w = 0;
        for (const char* t : samples) w = std::max(w, fm.horizontalAdvance(QString::fromLatin1(t)));
        return w + pad;
    };
    // comm names are at most 15 characters. Owners are mostly short
    // (root, www-data); a longer one is cut and shown whole on hover, so
    // the command line keeps its room.
    const int widths[] = {
        fit({"kworker/u16:15"}), fit({"4194304"}), fit({"www-data"}), fit({"100.0%"}), fit({"100.0%"}),
        fit({"ELAPSED", "12-03:04:05"}), fit({"CPU TIME", "01:02:03"}),
    };
    static_assert(std::size(widths) == kPathColumn);
    columns->setMinimumSectionSize(fit({"PID"}));
    for (int i = 0; i < static_cast<int>(kPathColumn); ++i) {
        columns->setSectionResizeMode(i, QHeaderView::Interactive);
        columns->resizeSection(i, widths[i]);
    }
    columns->setSectionResizeMode(static_cast<int>(kPathColumn), QHeaderView::Stretch);
    columns->setSectionResizeMode(ProcessesModel::kKillColumn, QHeaderView::Fixed);
    columns->resizeSection(ProcessesModel::kKillColumn, ProcessesDelegate::killColumnWidth(QFontMetrics(list_->font())));
}

QHeaderView* ProcessesView::sortBar() const { return list_->horizontalHeader(); }

void ProcessesView::start() {
    if (page_.isClosed()) return;
    requestLoad(RefreshGate::Trigger::Explicit);
    timer_->start();
}

void ProcessesView::close() {
    page_.close();
    timer_->stop();
}

void ProcessesView::setRefreshInterval(std::chrono::milliseconds interval) { timer_->setInterval(interval); }

void ProcessesView::tick() {
    if (!paused_) requestLoad(RefreshGate::Trigger::Tick);
}

void ProcessesView::loadAsync() { requestLoad(RefreshGate::Trigger::Explicit); }

void ProcessesView::requestLoad(RefreshGate::Trigger trigger) {
    if (page_.isClosed()) return;
    if (gate_.request(trigger)) startProbe();
}

void ProcessesView::startProbe() {
    ++probesStarted_;
    Server server = server_;
    page_.runAsync<ProbeOutcome>(
        [server]() -> Result<ProbeOutcome> { return ProbeOutcome{loadProcesses(server)}; },
        [this](ProbeOutcome outcome) { probeFinished(std::move(outcome.result)); }, {});
}

void ProcessesView::probeFinished(Result<std::vector<ProcessInfo>> result) {
    if (result) {
        items_ = std::move(*result);
        refilter();
        showRows();
        showDetails();
        status_->setText(q(processStatusText(filtered_.size(), paused_)));
        page_.loadSucceeded();
    } else {
        // The rows stay. The banner, not a dialog, says why: a server that
        // stays unreachable fails again at every refresh.
        status_->setText("Process load failed");
        page_.loadFailed(result.error());
    }
    if (gate_.finished() && !page_.isClosed()) startProbe();
}

void ProcessesView::togglePause() {
    paused_ = !paused_;
    if (paused_) {
        pause_->setIcon(appIcon(AppIcon::MediaPlay));
        pause_->setImportance(Importance::Warning);
        status_->setText("Updates paused");
        return;
    }
    pause_->setIcon(appIcon(AppIcon::MediaPause));
    pause_->setImportance(Importance::Low);
    status_->setText("Updating every 3 seconds");
    loadAsync();
}

void ProcessesView::applyFilter(const QString& text) {
    typed_ = text;
    query_ = trim(text.toStdString());
    refilter();
    showRows();
    showDetails();
}

void ProcessesView::toggleSort(const std::string& key) {
    order_ = toggledOrder(order_, key);
    sortProcesses(filtered_, order_.key, order_.descending);
    showRows();
}

void ProcessesView::refilter() {
    filtered_ = filterProcesses(items_, query_);
    sortProcesses(filtered_, order_.key, order_.descending);
}

void ProcessesView::showDetails() {
    // The match count follows every load, not only the typing.
    details_->setText(query_.empty() ? QString(kDescription)
                                     : q(processFilterText(filtered_.size(), typed_.toStdString())));
}

int ProcessesView::selectedPid() const {
    const QModelIndexList rows = list_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return 0;
    const ProcessInfo* p = model_->row(rows.front().row());
    return p ? p->pid : 0;
}

void ProcessesView::selectPid(int pid) {
    QItemSelectionModel* selection = list_->selectionModel();
    const int row = model_->rowOfPid(pid);
    if (row < 0) {
        selection->clearSelection();
        return;
    }
    const QModelIndex index = model_->index(row, 0);
    selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    selection->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void ProcessesView::showRows() {
    // The model changes in place; the selection follows its process, not
    // its row number, and the list stays scrolled where the user left it
    // (moving the current row would otherwise scroll to it).
    const int pid = selectedPid();
    QScrollBar* scroll = list_->verticalScrollBar();
    const int offset = scroll->value();
    model_->setRows(filtered_);
    if (pid) selectPid(pid);
    scroll->setValue(offset);
}

bool ProcessesView::isBusy(int pid) const { return page_.isBusy(std::to_string(pid)); }

void ProcessesView::confirmKill(const ProcessInfo& process) {
    showConfirmDialog(window_, "Kill Process", q(strprintf("Kill process %d (%s)?", process.pid, process.command.c_str())),
                      [this, alive = QPointer<QWidget>(root_), process] {
                          if (alive) killProcess(process);  // the page may be gone by the answer
                      });
}

void ProcessesView::killProcess(const ProcessInfo& process) {
    if (page_.isClosed()) return;
    const int pid = process.pid;
    status_->setText(q(strprintf("Killing %d ...", pid)));
    Server server = server_;
    page_.runAction(
        std::to_string(pid), strprintf("Kill process %d on %s", pid, server.userLabel().c_str()),
        [server, pid] { return vx::killProcess(server, pid); },
        [this] {
            status_->setText("Process killed, refreshing list...");
            loadAsync();
        },
        [this](const Error& e) {
            status_->setText("Kill failed");
            showErrorDialog(window_, e);
            model_->refreshKillButtons();
        });
}

}  // namespace vx
