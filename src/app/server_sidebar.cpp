/*
 * Builds the sidebar column and keeps its rows in step with the store and the latest connection
 * states. Row updates meet in applyRows(), reached through postRows() after a reload or a status
 * round, or directly from setTagFilter(). A reload takes a new listVersion_ and a status round
 * carries the one it began with, so postRows() can tell an outdated list from a current one.
 * Import and deletion change the store first, then call refresh() and triggerServerStateRefresh(),
 * so the list shows at once and newly checked states follow.
 */
#include "app/server_sidebar.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QMenu>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QThread>
#include <QThreadPool>
#include <QVBoxLayout>

#include <cstdlib>
#include <mutex>

#include "app/cloud_ui.h"
#include "app/server_dialog.h"
#include "app/server_row.h"
#include "app/status_light.h"
#include "common/logger.h"
#include "remote/key_install.h"
#include "remote/keys.h"
#include "remote/ssh_config_import.h"
#include "remote/pool.h"
#include "store/server_tags.h"
#include "store/store.h"
#include "ui/app_activity.h"
#include "ui/background_work.h"
#include "ui/dialogs.h"
#include "ui/fanout_command_dialog.h"
#include "ui/icons.h"
#include "ui/placeholder.h"
#include "ui/theme.h"
#include "ui/tooltip.h"

namespace vx {
namespace {

// Narrow enough that an 800 px window leaves the page most of its width;
// names cut short show in full in their tooltips.
constexpr int kSidebarMinWidth = 180;

// The primary is tested first because it is normally in the selected set too. With primary 4 and
// 4, 7 selected, row 4 gets Success, row 7 High and row 9 Low.
Importance importanceFor(int64_t id, int64_t primary, const std::set<int64_t>& selected) {
    if (id == primary) return Importance::Success;
    if (selected.contains(id)) return Importance::High;
    return Importance::Low;
}

}  // namespace

ServerSidebar::ServerSidebar(CloudUI& ui, StatusProbes probes)
    : keySetup([](const Server& s) { return setupServerKey(s); }),
      ui_(ui),
      refresher_(std::move(probes)),
      watcher_([this](StatusWatcher::Clock::time_point endBy) { refreshServerStates(endBy); }) {
    // Rows receive this pointer when they are made, so the blinker has to exist before the first
    // applyRows(). As a child object it is freed with the sidebar.
    blinker_ = new LampBlinker(this);
    // The column has no parent yet; the window or layout that takes widget() becomes its owner.
    column_ = build();
}

ServerSidebar::~ServerSidebar() {
    stopStatusWatcher();
    // The window is gone by now. Checks still running would otherwise meet
    // the process's exit handlers halfway through a handshake; a check of
    // a silent server may be cut short after a while (it only waits on
    // its socket then).
    refresher_.waitIdle(std::chrono::seconds(3));
    closeStatusLights();
}

QWidget* ServerSidebar::build() {
    auto* column = new QWidget();
    column->setObjectName("serverSidebar");
    column->setMinimumWidth(kSidebarMinWidth);
    auto* box = new QVBoxLayout(column);
    box->setContentsMargins(12, 14, 12, 12);
    box->setSpacing(8);

    auto* header = new QHBoxLayout();
    header->addWidget(boldLabel("Servers"), 1);
    auto* toggle = newTooltipButtonWithIcon(nullptr, "", appIcon(AppIcon::Computer),
                                            "Toggle the server label between IP address and hostname.",
                                            [this] { toggleAddressView(); });
    auto* add = newTooltipButtonWithIcon(nullptr, "", appIcon(AppIcon::ContentAdd), "Add a new SSH server.",
                                         [this] { showAddServerDialog(ui_, *this); });
    auto* refreshButton = newTooltipButtonWithIcon(nullptr, "", appIcon(AppIcon::ViewRefresh),
                                                   "Refresh the server list and connection states.", [this] {
                                                       // The reload shows the list at once with the last
                                                       // known states. The triggered round brings new ones
                                                       // later, or is dropped when a round is already
                                                       // running.
                                                       refresh();
                                                       triggerServerStateRefresh();
                                                   });
    refreshButton->setImportance(Importance::Low);
    toggle->setObjectName("toggleServerLabel");
    add->setObjectName("addServer");
    refreshButton->setObjectName("refreshServers");
    for (auto* b : {toggle, add, refreshButton}) header->addWidget(b);
    box->addLayout(header);

    // Shown once any server has a tag.
    filterRow_ = new QWidget();
    auto* filter = new QHBoxLayout(filterRow_);
    filter->setContentsMargins(0, 0, 0, 0);
    filter->setSpacing(4);
    tagBox_ = new QComboBox();
    tagBox_->setObjectName("tagFilter");
    tagBox_->setToolTip("Show only the servers with this tag.");
    // The width follows the minimum contents length instead of the longest tag, so a long tag
    // cannot widen the sidebar.
    tagBox_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    tagBox_->setMinimumContentsLength(6);
    // activated fires only for a choice made by the user. Refilling the box in refreshTagFilter()
    // therefore does not call back into setTagFilter(), which would run applyRows() inside itself.
    connect(tagBox_, &QComboBox::activated, this,
            [this](int index) { setTagFilter(tagBox_->itemData(index).toString().toStdString()); });
    auto* selectAll = newTooltipButton(nullptr, "Select all", "Select every server with this tag.",
                                       [this] { selectTagged(); });
    selectAll->setObjectName("selectTagged");
    selectAll->setImportance(Importance::Low);
    selectTagged_ = selectAll;
    filter->addWidget(tagBox_, 1);
    filter->addWidget(selectTagged_);
    filterRow_->hide();
    box->addWidget(filterRow_);

    box->addWidget(newSeparator());

    panel_ = new QWidget();
    panel_->setObjectName("serverPanel");
    rows_ = new QVBoxLayout(panel_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(6);
    empty_ = new QLabel("No servers configured yet.");
    empty_->setObjectName("noServers");
    empty_->setProperty("role", "muted");
    empty_->setWordWrap(true);
    rows_->addWidget(empty_);
    // The stretch takes the spare height and keeps a short list at the top. applyRows() has to add
    // it again whenever it empties the layout.
    rows_->addStretch(1);
    panel_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(panel_, &QWidget::customContextMenuRequested, this, &ServerSidebar::showPanelMenu);

    auto* scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(panel_);
    box->addWidget(scroll, 1);

    auto* import = newTooltipButton(nullptr, "Import from SSH config…",
                                    "Create servers from the hosts in ~/.ssh/config.", [this] {
                                        auto dir = localSSHDir();
                                        if (!dir) return showErrorDialog(ui_.window(), dir.error());
                                        importFromSshConfig(*dir + "/config");
                                    });
    import->setObjectName("importSshConfig");
    import->setImportance(Importance::Low);
    box->addWidget(import);
    return column;
}

// Local file reads and short store writes: on the GUI thread, like the
// server dialog's save.
void ServerSidebar::importFromSshConfig(const std::string& configPath) {
    auto dir = localSSHDir();
    const char* home = std::getenv("HOME");
    const std::string sshDir = dir ? *dir : std::string();
    // The last argument is true for this pass, which only yields the steps to list. The call in
    // the confirm callback passes false and does the adding.
    auto plan = importSshConfig(ui_.store(), configPath, sshDir, home ? home : "", true);
    if (!plan) return showErrorDialog(ui_.window(), plan.error());
    int adds = 0;
    QString text;
    for (const auto& step : *plan) {
        adds += step.add ? 1 : 0;
        text += QString::fromStdString(describeImportStep(step)) + "\n";
    }
    // With nothing to add there is nothing to confirm. A plan of three skipped hosts shows its
    // three lines as information, and an empty plan names the file instead.
    if (adds == 0) {
        showInfoDialog(ui_.window(), "Import from SSH config",
                       plan->empty() ? QString::fromStdString("No hosts in " + configPath + ".") : text.trimmed());
        return;
    }
    // The sidebar may be destroyed while the dialog is open, so the callback holds a guarded
    // pointer and copies of the paths.
    QPointer<ServerSidebar> self(this);
    showConfirmDialog(ui_.window(), "Import from SSH config", text.trimmed(), [self, configPath, sshDir] {
        if (!self) return;
        const char* home = std::getenv("HOME");
        auto done = importSshConfig(self->ui_.store(), configPath, sshDir, home ? home : "", false);
        // Runs before the result is looked at, so records added ahead of a failure show up as
        // well.
        self->refresh();
        self->triggerServerStateRefresh();
        if (!done) showErrorDialog(self->ui_.window(), done.error());
    });
}

// ---------------------------------------------------------------- rows

void ServerSidebar::refresh() {
    // The number is taken before the list is read. A later reload then makes this one outdated,
    // even if this one reaches the GUI thread last.
    const uint64_t version = ++listVersion_;
    auto servers = ui_.loadServers();
    postRows(std::move(servers), states(), version);
}

void ServerSidebar::postRows(Result<std::vector<Server>> servers, ServerStateMap states, uint64_t version) {
    auto apply = [this, servers = std::move(servers), states = std::move(states), version]() mutable {
        // A failed load leaves the rows as they are. Only refresh() can pass an error here, since
        // a status round returns early when its own read fails.
        if (!servers) {
            showErrorDialog(ui_.window(), servers.error());
            return;
        }
        // A list read before the latest change (a delete or save on this
        // window) must neither bring back a deleted row nor drop a new one:
        // only the rows shown now take its states.
        if (version != listVersion_) {
            // Example: a round starts at version 4, a deletion reloads at 5, then the round's rows
            // arrive with 4. The servers are taken from the rows on screen, so the order stays the
            // same and only states, selection colours and tag counts are worked out again.
            std::vector<Server> shown;
            for (int64_t id : order_)
                if (ServerRow* r = row(id)) shown.push_back(r->server());
            applyRows(shown, states);
            return;
        }
        applyRows(*servers, states);
    };
    // Widgets may be touched only on the GUI thread. Other threads queue the call with this object
    // as its context, so Qt drops it if the sidebar is destroyed first.
    if (QThread::currentThread() == thread()) apply();
    else QMetaObject::invokeMethod(this, std::move(apply), Qt::QueuedConnection);
}

ServerRow* ServerSidebar::makeServerSidebarRow(const Server& server) {
    ServerRow::Actions actions{
        .select = [this](const Server& s) { ui_.handleServerSelection(s); },
        .edit = [this](const Server& s) { showEditServerDialog(ui_, *this, s); },
        .remove = [this](const Server& s) { confirmDeleteServer(s); },
    };
    // Created without a parent; the layout of panel_ adopts it when applyRows() lays out the rows.
    auto* row = new ServerRow(server, blinker_, std::move(actions));
    // A right click on a row offers the same menu as the panel's.
    row->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in row coordinates, while showPanelMenu() expects those of panel_.
    connect(row, &QWidget::customContextMenuRequested, this,
            [this, row](const QPoint& at) { showPanelMenu(row->mapTo(panel_, at)); });
    return row;
}

void ServerSidebar::refreshTagFilter(const std::vector<Server>& servers) {
    const auto tags = allTags(servers);
    // A filter whose tag no longer occurs is cleared here, before applyRows() decides which rows
    // are visible. Otherwise every row would stay hidden behind a tag the box no longer offers.
    if (std::find(tags.begin(), tags.end(), tagFilter_) == tags.end()) tagFilter_.clear();
    // Every state refresh comes here: the box is refilled only when what
    // it offers changed.
    std::vector<std::pair<std::string, size_t>> counts{{std::string(), servers.size()}};
    for (const auto& t : tags) counts.emplace_back(t, serversWithTag(servers, t).size());
    // The last test catches a filter that changed without a click in the box, through
    // setTagFilter() or the clearing above, while the counts stayed the same.
    if (counts != tagCounts_ || tagBox_->count() != static_cast<int>(counts.size()) ||
        tagBox_->itemData(tagBox_->currentIndex()).toString().toStdString() != tagFilter_) {
        tagCounts_ = std::move(counts);
        tagBox_->clear();
        tagBox_->addItem(QStringLiteral("All servers (%1)").arg(servers.size()), QString());
        // Entry 0 holds the total under the empty tag and was added above as "All servers", so the
        // tags start at 1.
        for (size_t i = 1; i < tagCounts_.size(); ++i)
            tagBox_->addItem(
                QStringLiteral("%1 (%2)").arg(QString::fromStdString(tagCounts_[i].first)).arg(tagCounts_[i].second),
                QString::fromStdString(tagCounts_[i].first));
        tagBox_->setCurrentIndex(std::max(0, tagBox_->findData(QString::fromStdString(tagFilter_))));
    }
    filterRow_->setVisible(!tags.empty());
    selectTagged_->setEnabled(!tagFilter_.empty());
}

void ServerSidebar::setTagFilter(const std::string& tag) {
    tagFilter_ = tag;
    applyRows(listed_, states());
}

void ServerSidebar::selectTagged() {
    if (tagFilter_.empty()) return;
    std::vector<int64_t> ids;
    // Works on listed_, the whole list last shown, not on the visible rows. The ids keep the
    // list's order.
    for (const auto& s : serversWithTag(listed_, tagFilter_)) ids.push_back(s.id);
    ui_.selectServers(ids);
}

void ServerSidebar::runCommandOnSelected() {
    auto servers = ui_.currentSelectedServers();
    if (!servers) return showErrorDialog(ui_.window(), servers.error());
    showFanOutCommandDialog(ui_.window(), std::move(*servers));
}

void ServerSidebar::showPanelMenu(const QPoint& at) {
    QMenu menu;
    const auto selected = ui_.selection().selected().size();
    // The count is at least 1 because an empty set still stands for the primary, as in
    // ServerSelection::selectedFrom(). The servers themselves are looked up when the action is
    // clicked.
    menu.addAction(QStringLiteral("Run command on selected (%1)...").arg(std::max<size_t>(selected, 1)), this,
                   [this] { runCommandOnSelected(); });
    if (!tagFilter_.empty())
        menu.addAction(QStringLiteral("Select all with tag %1").arg(QString::fromStdString(tagFilter_)), this,
                       [this] { selectTagged(); });
    // exec() returns only after the menu closes, which is why the menu can live on the stack.
    menu.exec(panel_->mapToGlobal(at));
}

void ServerSidebar::applyRows(const std::vector<Server>& servers, const ServerStateMap& states) {
    // Keeps the full list, hidden rows included, so that setTagFilter() and selectTagged() can
    // work without reading the store.
    listed_ = servers;
    refreshTagFilter(servers);
    const int64_t primary = ui_.selection().primary();
    const std::set<int64_t> selected = ui_.selection().selected();
    std::vector<int64_t> order;
    std::set<int64_t> listed;
    for (const Server& s : servers) {
        order.push_back(s.id);
        listed.insert(s.id);
    }
    // Rows of servers that are gone (deleted here or elsewhere).
    for (auto it = rowById_.begin(); it != rowById_.end();) {
        if (listed.contains(it->first)) {
            ++it;
            continue;
        }
        it->second->lamp()->close();
        delete it->second;
        it = rowById_.erase(it);
    }
    // A new or removed server also changes the order, so each new row passes through the re-lay
    // and gets its parent there. Going from 1, 2, 3 to 1, 3, 4 deletes row 2, makes row 4 and lays
    // out three rows.
    const bool reorder = order != order_;
    for (const Server& s : servers) {
        // A reference into the map: operator[] adds a null entry for an unknown id, and the next
        // line stores the new row in it.
        ServerRow*& row = rowById_[s.id];
        if (!row) row = makeServerSidebarRow(s);
        auto st = states.find(s.id);
        row->apply(s, st == states.end() ? nullptr : &st->second, showIPAddress_,
                   importanceFor(s.id, primary, selected));
    }
    if (reorder) {
        // Re-lay the rows in list order; the widgets (and lamps) stay.
        while (QLayoutItem* item = rows_->takeAt(0)) delete item;
        // takeAt() also removed the items of the empty label and the stretch, so both go back in
        // around the rows. Deleting a layout item does not delete its widget.
        rows_->addWidget(empty_);
        for (int64_t id : order) rows_->addWidget(rowById_[id]);
        rows_->addStretch(1);
        order_ = std::move(order);
    }
    // After the re-lay: a row without its parent yet would show as a window.
    for (const Server& s : servers) rowById_[s.id]->setVisible(tagFilter_.empty() || hasTag(s, tagFilter_));
    empty_->setVisible(servers.empty());
}

ServerRow* ServerSidebar::row(int64_t id) const {
    auto it = rowById_.find(id);
    return it == rowById_.end() ? nullptr : it->second;
}

void ServerSidebar::toggleAddressView() {
    showIPAddress_ = !showIPAddress_;
    refresh();
}

// ---------------------------------------------------------------- lamps

StatusLight* ServerSidebar::statusLightForServer(int64_t id) const {
    ServerRow* r = row(id);
    return r ? r->lamp() : nullptr;
}

void ServerSidebar::removeStatusLight(int64_t id) {
    if (StatusLight* lamp = statusLightForServer(id)) lamp->close();
}

void ServerSidebar::closeStatusLights() {
    for (auto& [id, r] : rowById_) r->lamp()->close();
}

// ---------------------------------------------------------------- delete

void ServerSidebar::confirmDeleteServer(const Server& server) {
    const QString text = QStringLiteral("Remove %1 from the server list?").arg(QString::fromStdString(server.userLabel()));
    // The callback keeps its own copy of the server, because a status round may delete the row it
    // came from while the dialog is open.
    QPointer<ServerSidebar> self(this);
    showConfirmDialog(ui_.window(), QStringLiteral("Delete Server"), text, [self, server] {
        if (self) self->deleteServer(server);
    });
}

void ServerSidebar::deleteServer(const Server& server) {
    // The store comes first: if it refuses, connection, selection, shells and row are all still
    // untouched.
    if (auto st = ui_.store().deleteServer(server.id); !st) {
        showErrorDialog(ui_.window(), st.error());
        return;
    }
    sharedBackgroundSSH().invalidate(server);
    ui_.selection().forget(server.id);
    // The shown page first, so a shell of this server is no longer the
    // active view when its kept copy is closed below.
    ui_.closeActiveViews();
    auto& shells = ui_.shellCache();
    if (auto it = shells.find(server.id); it != shells.end()) {
        it->second->close();
        shells.erase(it);
    }
    removeStatusLight(server.id);
    // This deletes the server's row. A reference obtained from that row dangles afterwards, so
    // server is not used below this point. The new list version also keeps a round already under
    // way from bringing the row back.
    refresh();
    triggerServerStateRefresh();
    ui_.reshowCurrentPage(true);
}

// ---------------------------------------------------------------- states

ServerStateMap ServerSidebar::states() const {
    // Returns a copy made under the shared lock, so callers can go through it without holding the
    // lock while a round swaps in new states.
    std::shared_lock lock(statesMu_);
    return states_;
}

void ServerSidebar::setStates(ServerStateMap states) {
    std::unique_lock lock(statesMu_);
    states_ = std::move(states);
}

void ServerSidebar::setShownPage(PageKind kind) {
    // Set on the GUI thread and read by the watcher's thread at the start of its checks, hence
    // atomic. A change takes effect with the next round.
    skipSsh_ = kind == PageKind::Processes || kind == PageKind::LocalLog;
}

void ServerSidebar::startStatusWatcher(std::chrono::milliseconds period) { watcher_.start(period); }

void ServerSidebar::stopStatusWatcher() {
    // Set before the refresher is stopped, so that a round woken by the stop finds the flag and
    // discards its result. Nothing sets it back, so the watcher cannot usefully be started again.
    stopping_ = true;
    refresher_.stop();  // a waiting refresh returns at once
    watcher_.stop();
}

bool ServerSidebar::triggerServerStateRefresh() { return watcher_.trigger(); }

bool ServerSidebar::refreshRunning() const { return watcher_.refreshRunning(); }

void ServerSidebar::refreshServerStates(StatusWatcher::Clock::time_point endBy) {
    AppActivityScope activity;
    // Read before the list. A reload that comes between the two then makes the round count as
    // outdated, while the other order could pass off an old list as current.
    const uint64_t version = listVersion_;
    auto servers = ui_.store().listServers();
    if (!servers) return;  // states stay as they were
    ui_.selection().ensure(*servers);
    // The time left until endBy, never negative: 300 ms ahead gives 300, and a deadline already
    // passed gives 0.
    const auto wait = std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                 endBy - StatusWatcher::Clock::now()));
    ServerStateMap next = refresher_.refresh(*servers, states(), skipSsh_, wait);
    if (stopping_) return;
    if (version != listVersion_) {
        // The list changed while the checks ran: keep no state of a server
        // deleted meanwhile.
        auto fresh = ui_.store().listServers();
        // Without a current list, deleted servers cannot be told apart, so the round's results are
        // dropped and the old states remain.
        if (!fresh) return;
        std::set<int64_t> ids;
        for (const Server& s : *fresh) ids.insert(s.id);
        std::erase_if(next, [&](const auto& entry) { return !ids.contains(entry.first); });
    }
    // Stored before the rows are posted, so a filter change or reload in between already uses the
    // new states.
    setStates(next);
    ++refreshCount_;
    // The list just read serves the rows too; no second store read.
    postRows(std::move(servers), std::move(next), version);
}

// ---------------------------------------------------------------- key set-up

void ServerSidebar::autoSetupServerKey(const Server& server) {
    QPointer<ServerSidebar> self(this);
    Store* store = &ui_.store();
    QPointer<QWidget> window(ui_.window());
    // Copied on the calling thread, so the background run does not read the member while it may be
    // replaced or destroyed.
    auto setup = keySetup;
    // A run of its own, waited for by the exit before the store closes.
    startBackgroundWork(WorkLane::Long, [self, store, window, setup, server] {
        AppActivityScope activity;
        const std::string label = server.userLabel();
        appLogf("autoSetupServerKey: start server=%s", label.c_str());
        // The stored flag follows the outcome both ways: success turns the server's key use on,
        // failure turns it off.
        Status st = setup(server);
        (void)store->updateServerKeyEnabled(server.id, st.has_value());
        if (st) appLogf("autoSetupServerKey: success server=%s", label.c_str());
        else appLogf("autoSetupServerKey: failed server=%s err=%s", label.c_str(), st.error().what().c_str());
        // The application outlives the sidebar; the sidebar is checked on
        // the GUI thread, where it may have gone meanwhile.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, window, st, label] {
                // Checked on the GUI thread, where the sidebar is destroyed, so it cannot
                // disappear between this test and the calls below.
                if (!self || backgroundWorkFinishing()) return;  // no dialog while the window closes
                const QString who = QString::fromStdString(label);
                if (st)
                    showInfoDialog(window, QStringLiteral("SSH Key Ready"),
                                   QStringLiteral("Created or reused the per-server SSH key for %1.").arg(who));
                else
                    showErrorDialog(window, QStringLiteral("automatic SSH key setup failed for %1: %2")
                                                .arg(who, QString::fromStdString(st.error().what())));
                // Runs after success and failure alike, since the stored key flag may have changed
                // either way.
                self->triggerServerStateRefresh();
            },
            Qt::QueuedConnection);
    });
}

}  // namespace vx
