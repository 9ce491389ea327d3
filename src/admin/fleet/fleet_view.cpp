/*
 * Shows the fleet board and keeps it current by probing the servers in scope in the background.
 * refresh() starts a round: it reads the scope's servers, trims the rows, probes each server that
 * has no probe running and sets a timer for the round. A probe ends in takeReport(), while
 * timeOutRound() marks the servers still silent; both write to the model and renew the status
 * line. inFlight_ holds the running probes with their round, and reported_ the servers whose row
 * already has this probe's outcome. The scope and the last rows live in the shared Memory, which
 * outlasts the view.
 */
#include "admin/fleet/fleet_view.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "admin/fleet/fleet_model.h"
#include "common/logger.h"
#include "common/text.h"
#include "store/store.h"
#include "ui/background_work.h"
#include "ui/event_watcher.h"
#include "ui/icons.h"
#include "ui/page_host.h"
#include "ui/placeholder.h"
#include "ui/qt_text.h"
#include "ui/tooltip.h"

namespace vx {
namespace {

// paint() insets the text by this much and startWidth() adds room for it; both must use the same
// value, or usual texts would be elided at the starting width.
constexpr int kFleetCellPadding = 6;

// One task per server, all at once: a silent server holds its thread until
// the SSH handshake gives up, and must not queue the others behind it (the
// shared load pool has 16 threads). Never destroyed; the exit cancels the
// remote work and waits for it a bounded time.
QThreadPool* fleetPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        // This is the ceiling on probes running at once; with more servers than this, the rest
        // wait for a free thread. Threads idle for 30 seconds end, so a large round does not keep
        // its threads until the next one.
        p->setMaxThreadCount(256);
        p->setExpiryTimeout(30000);
        registerBackgroundPool(p);
        return p;
    }();
    return pool;
}

// Starting widths, measured once from the font: the column's title (with
// room for the sort arrow) or a usual value, whichever is wider, so the
// columns need not be measured again at every answer (that would cost the
// GUI thread more with every row). Thirteen columns must fit the content
// area of a full-HD window, so long values (OS names, kernels) are elided
// and show whole in their tooltip.
const char* usualValue(FleetColumn c) {
    switch (c) {
    case FleetColumn::Server: return "web-server-01";
    case FleetColumn::Reachable: return "probe failed";
    case FleetColumn::Ping: return "120 ms";
    case FleetColumn::Os: return "Ubuntu 24.04";
    case FleetColumn::Kernel: return "6.1.0-28-amd";
    case FleetColumn::Uptime: return "12 days, 23 h";
    case FleetColumn::Load: return "12.34";
    case FleetColumn::Memory: return "100%";
    case FleetColumn::Disk: return "100%";
    case FleetColumn::Updates: return "12 (3 security)";
    case FleetColumn::Reboot: return "yes";
    case FleetColumn::FailedUnits: return "12";
    case FleetColumn::LastAnswer: return "12:34:56";
    }
    return "";
}

// Example: a title 28 px wide in a font 16 px high needs 28 + 16 + 8 = 52; a usual value of 42 px
// needs 42 + 12 + 4 = 58, so the column starts at 58.
int startWidth(const QTableView& table, FleetColumn c) {
    const int title = table.horizontalHeader()->fontMetrics().horizontalAdvance(q(fleetColumnTitle(c)));
    const int value = table.fontMetrics().horizontalAdvance(QString::fromUtf8(usualValue(c)));
    // Title: the header's margins and the sort arrow; value: the cell's
    // padding on both sides.
    return std::max(title + table.fontMetrics().height() + 8, value + 2 * kFleetCellPadding + 4);
}

// Pads every cell on both sides, so a right-aligned number does not run
// into the left-aligned text of the next column ("0 msDebian").
class PaddedCells : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Draws in two steps: the style paints the cell without its text, then the text is drawn on
    // top in a narrower rectangle. The option is copied because initStyleOption() has to fill in
    // the model's text, font and colours.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem padded(option);
        initStyleOption(&padded, index);
        // The row's background and selection across the whole cell, the
        // text inside the padding.
        QStyle* style = padded.widget ? padded.widget->style() : QApplication::style();
        QStyleOptionViewItem background(padded);
        // With the text left in, the style would draw it unpadded beneath the padded one.
        background.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, padded.widget);
        // The text inside the padding, in the cell's font and colour (the
        // attention marks: bold, red).
        const QRect textRect = padded.rect.adjusted(kFleetCellPadding, 0, -kFleetCellPadding, 0);
        const QPalette::ColorRole role = (padded.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
        // The painter is shared by all cells, so the font set here must not carry over to the next
        // one.
        painter->save();
        painter->setFont(padded.font);
        // The text is shortened to the padded width, not the cell's: a cell of 100 px leaves 88
        // px. drawItemText() does not elide by itself.
        style->drawItemText(painter, textRect, static_cast<int>(padded.displayAlignment), padded.palette,
                            (padded.state & QStyle::State_Enabled) != 0,
                            QFontMetrics(padded.font).elidedText(padded.text, padded.textElideMode, textRect.width()),
                            role);
        painter->restore();
    }
};

// Gives the key that a combo box entry carries. The prefix keeps a tag called "all" ("tag:all")
// apart from the scope of all servers ("all"). scopeFromData() must undo exactly this, and
// setScope() finds the entry by it.
QString scopeData(const FleetScope& s) {
    switch (s.kind) {
    case FleetScope::Kind::Selected: return "selected";
    case FleetScope::Kind::All: return "all";
    case FleetScope::Kind::Tag: return "tag:" + q(s.tag);
    }
    return {};
}

FleetScope scopeFromData(const QString& data) {
    if (data == "all") return {FleetScope::Kind::All, ""};
    // Drops the four characters of "tag:", so "tag:web" gives "web". Data in no known form falls
    // through to the selected servers.
    if (data.startsWith("tag:")) return {FleetScope::Kind::Tag, data.mid(4).toStdString()};
    return {FleetScope::Kind::Selected, ""};
}

}  // namespace

// The order matters: listServers_ and memory_ must be set before buildHeader(), which reads both
// to fill the scope box, and the table and buttons must exist before the updates at the end. The
// list function keeps a reference to the host, which must therefore outlive the view. No probe
// starts here; the remembered rows stand until refresh() is called.
FleetView::FleetView(PageHost& host, std::vector<Server> selected, std::shared_ptr<Memory> memory,
                     RunCommandHook runCommand)
    : host_(host),
      selected_(std::move(selected)),
      memory_(memory ? std::move(memory) : std::make_shared<Memory>()),
      runCommand_(std::move(runCommand)),
      listServers_([&host] { return host.store().listServers(); }),
      page_(host.hostWindow()) {
    page_.setThreadPool(fleetPool());
    root_ = new QWidget;
    root_->setObjectName("fleetPage");
    auto* box = new QVBoxLayout(root_);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(buildHeader());
    buildTable();
    box->addWidget(table_, 1);

    // Only set up here; the Show event starts it, so the first tick comes a full period after the
    // page appears.
    timer_ = new QTimer(root_);
    timer_->setInterval(static_cast<int>(kRefreshPeriod.count()));
    QObject::connect(timer_, &QTimer::timeout, root_, [this] { refresh(); });
    // Every minute while shown, and not while hidden.
    watchEvent(root_, QEvent::Show, [this] { timer_->start(); });
    watchEvent(root_, QEvent::Hide, [this] { timer_->stop(); });

    servers_ = serversOfScope();
    // The rows of the last visit, for the servers still in scope.
    model_->setRows(memory_->rows);
    model_->retain(servers_);
    updateStatus();
    updateButtons();
}

FleetView::~FleetView() {
    // Must come before the delete: close() reads the rows from the model and stops the timer, and
    // both are children of the root.
    close();
    // CloudUI releases the root from its layout before destroying the view.
    delete root_;
}

QWidget* FleetView::buildHeader() {
    auto* header = new QWidget;
    auto* left = new QVBoxLayout;
    left->setContentsMargins(0, 0, 0, 0);
    left->addWidget(boldLabel("Fleet"));
    summary_ = new QLabel;
    summary_->setObjectName("fleetSummary");
    left->addWidget(summary_);
    status_ = new QLabel;
    status_->setObjectName("fleetStatus");
    status_->setWordWrap(true);
    left->addWidget(status_);

    scopeBox_ = new QComboBox;
    scopeBox_->setObjectName("fleetScope");
    scopeBox_->setToolTip("Which servers the board shows.");
    scopeBox_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto all = listServers_();
    // The board still opens when the list cannot be read: updateStatus() shows the error, and the
    // box offers the two scopes that need no tags.
    if (!all) scopeError_ = q(all.error().what());
    fillScopeBox(all ? *all : std::vector<Server>{});
    // activated is emitted only when the user picks an entry, so the setCurrentIndex() calls in
    // fillScopeBox() and setScope() do not come back here and start another refresh.
    QObject::connect(scopeBox_, &QComboBox::activated, root_,
                     [this](int i) { setScope(scopeFromData(scopeBox_->itemData(i).toString())); });

    refreshButton_ = newTooltipButtonWithIcon(host_.hostWindow(), "Refresh", appIcon(AppIcon::ViewRefresh),
                                              "Probe every server on the board again.", [this] { refresh(); });
    refreshButton_->setObjectName("fleetRefresh");

    // The click handler is empty because the menu set below does the work.
    openButton_ = newTooltipButtonWithIcon(host_.hostWindow(), "Open in", appIcon(AppIcon::Computer),
                                           "Select the chosen rows' servers in the sidebar and open them in a page.",
                                           [] {});
    openButton_->setObjectName("fleetOpenIn");
    auto* menu = new QMenu(openButton_);
    for (const PageInfo& page : pageTable()) {
        if (page.kind == PageKind::Fleet) continue;
        // Copied out for the lambda, which runs long after the loop variable is gone.
        const PageKind kind = page.kind;
        menu->addAction(appIcon(page.icon), page.label, root_, [this, kind] { openSelectedIn(kind); });
    }
    openButton_->setMenu(menu);

    runButton_ = newTooltipButtonWithIcon(host_.hostWindow(), "Run command\xE2\x80\xA6", appIcon(AppIcon::MediaPlay),
                                          "Run a command on the chosen rows' servers.", [this] {
                                              if (runCommand_) runCommand_(selectedServers());
                                          });
    runButton_->setObjectName("fleetRunCommand");
    // Without a hook there is nothing to run, so the button is hidden rather than shown dead.
    runButton_->setVisible(static_cast<bool>(runCommand_));

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(scopeBox_);
    buttons->addWidget(refreshButton_);
    buttons->addWidget(openButton_);
    buttons->addWidget(runButton_);

    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 4);
    row->addLayout(left, 1);
    row->addLayout(buttons);
    row->setAlignment(buttons, Qt::AlignTop);
    return header;
}

void FleetView::buildTable() {
    model_ = new FleetModel(root_);
    sort_ = new FleetSortModel(root_);
    sort_->setSourceModel(model_);
    table_ = new QTableView;
    table_->setObjectName("fleetTable");
    // The table sees the sorted model, so its row numbers are not those of model_;
    // selectedServers() maps them back.
    table_->setModel(sort_);
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideRight);
    auto* header = table_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setHighlightSections(false);
    header->setStretchLastSection(true);
    // The table does not take ownership of a delegate; the parent passed here is what frees it.
    table_->setItemDelegate(new PaddedCells(table_));
    // Runs after setModel(), as the header has no sections to size before that. Section c is taken
    // to be fleetColumns()[c].
    for (int c = 0; c < kFleetColumnCount; ++c)
        table_->setColumnWidth(c, startWidth(*table_, fleetColumns()[static_cast<size_t>(c)]));
    table_->setSortingEnabled(true);
    table_->sortByColumn(0, Qt::AscendingOrder);
    // Connected after setModel(), which gives the table a new selection model; an earlier
    // connection would watch the old one.
    QObject::connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, root_, [this] { updateButtons(); });
}

// Rebuilds the entries as Selected, All and then one per tag in sorted order, and selects the
// remembered scope. If that scope is not among them, the default one, Selected, takes its place,
// and that entry always exists.
void FleetView::fillScopeBox(const std::vector<Server>& all) {
    scopeBox_->clear();
    const FleetScope chosen = memory_->scope;
    std::vector<FleetScope> scopes = {{FleetScope::Kind::Selected, ""}, {FleetScope::Kind::All, ""}};
    for (const auto& tag : fleetTags(all)) scopes.push_back({FleetScope::Kind::Tag, tag});
    // A tag that no server carries any more is offered no more.
    if (std::ranges::find(scopes, chosen) == scopes.end()) memory_->scope = {};
    for (const auto& s : scopes) {
        scopeBox_->addItem(q(fleetScopeLabel(s)), scopeData(s));
        if (s == memory_->scope) scopeBox_->setCurrentIndex(scopeBox_->count() - 1);
    }
}

std::vector<Server> FleetView::serversOfScope() {
    if (memory_->scope.kind == FleetScope::Kind::Selected) return selected_;
    // Read again on each call, so servers added or retagged since the last refresh reach the board
    // with the next one.
    auto all = listServers_();
    if (!all) {
        // The empty result below goes with this text: updateStatus() looks at the error first, so
        // a failed read does not pass for an empty scope.
        scopeError_ = q(all.error().what());
        return {};
    }
    scopeError_.clear();
    return fleetScopeServers(memory_->scope, *all, selected_);
}

// Calls the new source at once, so it must be callable here. The box, the server list and the rows
// follow it, but no probe starts until the next refresh().
void FleetView::setServerSource(ServerSource source) {
    listServers_ = std::move(source);
    auto all = listServers_();
    scopeError_ = all ? QString() : q(all.error().what());
    fillScopeBox(all ? *all : std::vector<Server>{});
    servers_ = serversOfScope();
    model_->retain(servers_);
    updateStatus();
}

void FleetView::close() {
    // Saved before page_.close(), because after that the page counts as closed. The check lets
    // only the first close store the rows, so the destructor's call after an explicit close() does
    // not write them again.
    if (!page_.isClosed()) memory_->rows = model_->rows();
    if (timer_) timer_->stop();
    page_.close();
}

// The scope is stored first because refresh() reads it from there. A scope that the box does not
// offer leaves the box as it is.
void FleetView::setScope(const FleetScope& scope) {
    memory_->scope = scope;
    const int i = scopeBox_->findData(scopeData(scope));
    if (i >= 0) scopeBox_->setCurrentIndex(i);
    refresh();
}

void FleetView::refresh() {
    if (page_.isClosed()) return;
    // Ties each timer to the probes of its own round, since timers of earlier rounds are not
    // cancelled.
    const uint64_t round = ++round_;
    servers_ = serversOfScope();
    model_->retain(servers_);
    // Forgetting the probe here also means that a server which comes back into scope is probed
    // afresh.
    for (auto it = inFlight_.begin(); it != inFlight_.end();) {
        // A probe of a server that left the scope goes on, unseen.
        const bool inScope = std::ranges::any_of(servers_, [&](const Server& s) { return s.id == it->first; });
        it = inScope ? std::next(it) : inFlight_.erase(it);
    }
    for (const Server& s : servers_) {
        // A probe still running from an earlier round is left to finish. Its server also stays in
        // reported_ if it has timed out, so it does not count as waiting again.
        if (inFlight_.contains(s.id)) continue;
        reported_.erase(s.id);
        probe(s, round);
    }
    // Precise: a coarse timer may fire 5 % early, before the promised time.
    QTimer::singleShot(timeout_, Qt::PreciseTimer, root_, [this, round] { timeOutRound(round); });
    updateStatus();
}

void FleetView::probe(const Server& server, uint64_t round) {
    inFlight_[server.id] = round;
    // Both lambdas hold their own copy of the server, since servers_ may be replaced by a later
    // refresh() while the probe runs.
    page_.runAsync<FleetReport>([server] { return Result<FleetReport>(probeFleetServer(server)); },
                                [this, server](FleetReport report) { takeReport(server, std::move(report)); },
                                nullptr);
}

void FleetView::takeReport(const Server& server, FleetReport report) {
    // Done before the scope check, so a finished probe does not block the next one even if its
    // server is no longer shown.
    inFlight_.erase(server.id);
    reported_.insert(server.id);
    // Looked up by id instead of using the probe's copy, so the row gets the server as it stands
    // now, for instance under a new name.
    auto current = std::ranges::find_if(servers_, [&](const Server& s) { return s.id == server.id; });
    if (current == servers_.end()) return;  // left the scope meanwhile
    // A server that answers after its timeout was marked still gets its row.
    model_->applyReport(*current, std::move(report));
    updateStatus();
}

void FleetView::timeOutRound(uint64_t round) {
    bool any = false;
    for (const auto& [id, started] : inFlight_) {
        // Example: a probe started in round 3 and still silent is marked by timer 3. Timer 4
        // passes over it but marks the silent probes that round 4 started.
        if (started != round) continue;
        auto s = std::ranges::find_if(servers_, [&](const Server& x) { return x.id == id; });
        if (s == servers_.end()) continue;
        if (reported_.contains(id)) continue;
        // The probe itself keeps running until its dial gives up; it is
        // not started again while it runs.
        reported_.insert(id);
        model_->applyReport(*s, fleetTimeoutReport(timeout_));
        any = true;
    }
    if (any) updateStatus();
}

// The cases go from most to least pressing: a server list that could not be read, then an empty
// scope, then the counts. Each of the first two returns, so the counts never stand beside them.
void FleetView::updateStatus() {
    summary_->setText(QString("%1, %2 server%3")
                          .arg(q(fleetScopeLabel(memory_->scope)))
                          .arg(servers_.size())
                          .arg(servers_.size() == 1 ? "" : "s"));
    if (!scopeError_.isEmpty()) {
        status_->setText("Could not read the server list: " + scopeError_);
        return;
    }
    if (servers_.empty()) {
        status_->setText(memory_->scope.kind == FleetScope::Kind::Selected
                             ? "No server is selected. Select servers on the right, or choose All servers."
                             : "No server in this scope.");
        return;
    }
    // The counts overlap: with three servers answering, one of them with a disk at 95 %, and a
    // fourth unreachable, the line says 3 answered, 1 unreachable or failing, 2 need attention.
    int answered = 0, down = 0, attention = 0;
    for (const FleetRow& row : model_->rows()) {
        if (row.report.reach == FleetReach::Answered) ++answered;
        else if (row.report.reach != FleetReach::Waiting) ++down;
        if (fleetRowNeedsAttention(row)) ++attention;
    }
    QString text = QString("%1 answered, %2 unreachable or failing, %3 need attention.").arg(answered).arg(down).arg(attention);
    if (const size_t waiting = waitingCount()) text += QString(" Waiting for %1.").arg(waiting);
    status_->setText(text);
}

// Counts from the two sets rather than from the rows, so a server is waiting while its probe runs,
// whatever its row shows. One marked as timed out is still in flight but no longer counted.
size_t FleetView::waitingCount() const {
    return static_cast<size_t>(std::ranges::count_if(
        servers_, [&](const Server& s) { return inFlight_.contains(s.id) && !reported_.contains(s.id); }));
}

void FleetView::updateButtons() {
    const bool any = table_->selectionModel() && table_->selectionModel()->hasSelection();
    openButton_->setEnabled(any);
    runButton_->setEnabled(any);
}

std::vector<Server> FleetView::selectedServers() const {
    std::vector<std::pair<int, Server>> picked;
    // Qt gives the selected rows in no promised order. Each is kept with its row on screen and
    // sorted by it, so rows clicked as 4, then 1 come out as 1, 4, in the order the user sees.
    for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
        const QModelIndex source = sort_->mapToSource(index);
        // An index that does not map to the source has row -1, which must not reach the vector
        // below.
        if (source.row() < 0 || source.row() >= model_->rowCount()) continue;
        picked.emplace_back(index.row(), model_->rows()[static_cast<size_t>(source.row())].server);
    }
    // Compares the row numbers alone; sorting whole pairs would require an ordering of servers.
    std::ranges::sort(picked, {}, &std::pair<int, Server>::first);
    std::vector<Server> out;
    for (auto& [row, server] : picked) out.push_back(std::move(server));
    return out;
}

void FleetView::openSelectedIn(PageKind kind) {
    std::vector<int64_t> ids;
    for (const Server& s : selectedServers()) ids.push_back(s.id);
    // With no ids the host is not called, so an empty choice cannot change the sidebar's
    // selection.
    if (ids.empty()) return;
    appLogf("fleet: open %zu server(s) in page %s", ids.size(), pageInfo(kind).id);
    host_.openServersInPage(ids, kind);
}

}  // namespace vx
