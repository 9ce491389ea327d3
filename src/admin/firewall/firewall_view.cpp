/*
 * Shows one table of firewall rows for a set of servers and changes a rule on all of them. A load
 * starts one background probe per server; each result returns to the GUI thread, where it replaces
 * that server's rows and renews the texts, and the last one also settles the failure banner. A
 * rule change runs as one background action under the rule's key, which also marks the rule as
 * busy, and a success starts a new load. Tasks work on copies, so the page's members stay with the
 * GUI thread, and a load number keeps results of an earlier load out.
 */
#include "admin/firewall/firewall_view.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>

#include "admin/firewall/firewall_model.h"
#include "admin/firewall/firewall_remote.h"
#include "common/logger.h"
#include "common/text.h"
#include "ui/background_work.h"
#include "ui/dialog_buttons.h"
#include "ui/dialogs.h"
#include "ui/failure_banner.h"
#include "ui/form_problem.h"
#include "ui/icons.h"
#include "ui/placeholder.h"
#include "ui/qt_text.h"
#include "ui/tooltip.h"

namespace vx {

namespace {
const char* const kInitialStatus = "Loading firewall activity...";


// One task per selected server, all at once: the shared pool has only as
// many threads as cores, and a server that never answers holds its thread
// until the SSH time-out. Never destroyed; the exit waits for it a bounded
// time, after cancelling the remote work.
QThreadPool* firewallPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        // With more than 64 probes at once the rest queue, and their servers stay in the waiting
        // list until a thread is free.
        p->setMaxThreadCount(64);
        p->setExpiryTimeout(30000);
        registerBackgroundPool(p);
        return p;
    }();
    return pool;
}

// Counts the probes of one load down, for the log line after the last.
struct LoadTally {
    // Guards both counters: the tasks of one load finish on different pool threads.
    std::mutex mu;
    // Holds the full server count before the first task starts; counting down from 0 would wrap
    // around and the closing log line would not come.
    size_t left = 0;
    size_t ports = 0;
};

}  // namespace

// Builds the widgets without probing anything; start() triggers the first load, so a cached
// snapshot can be applied in between. The root has no parent and is deleted by the destructor.
FirewallView::FirewallView(QWidget* window, std::vector<Server> servers)
    : window_(window), servers_(std::move(servers)), page_(window) {
    page_.setThreadPool(firewallPool());
    root_ = new QWidget;
    root_->setObjectName("firewallPage");

    auto* title = boldLabel("Firewall");
    auto* summary = new QLabel(q(firewallSelectionSummary(servers_)));
    summary->setObjectName("firewallSummary");
    summary->setWordWrap(true);
    auto* left = new QVBoxLayout;
    left->addWidget(title);
    left->addWidget(summary);

    add_ = newTooltipButtonWithIcon(window_, QString(), appIcon(AppIcon::ContentAdd), "Add a new firewall rule.",
                                    [this] { showAddRuleDialog(); });
    add_->setObjectName("firewallAddRule");
    auto* refresh = newTooltipButtonWithIcon(window_, "Refresh", appIcon(AppIcon::ViewRefresh),
                                             "Reload firewall rules and live port activity.", [this] { loadAsync(); });
    refresh->setObjectName("firewallRefresh");
    auto* header = new QHBoxLayout;
    header->addLayout(left, 1);
    header->addWidget(add_, 0, Qt::AlignTop);
    header->addWidget(refresh, 0, Qt::AlignTop);

    details_ = new QLabel(kFirewallInitialDetails);
    details_->setObjectName("firewallDetails");
    details_->setWordWrap(true);
    details_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status_ = new QLabel(kInitialStatus);
    status_->setObjectName("firewallStatus");

    // The model asks the page which rule keys are busy. Its parent is the root because setModel()
    // takes no ownership, and the root is deleted before page_ is destroyed, so the callback does
    // not outlive what it reads.
    model_ = new FirewallModel([this](const std::string& key) { return page_.isBusy(key); }, root_);
    table_ = new QTableView;
    table_->setObjectName("firewallTable");
    table_->setModel(model_);
    // The view does not own a delegate either, hence the root as its parent here too.
    table_->setItemDelegateForColumn(
        FirewallModel::DeleteColumn,
        new FirewallDeleteDelegate(*model_, [this](const FirewallPortRow& row) { confirmDeleteRule(row); }, root_));
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(kRowHeight);
    // Six equal columns that take the viewport's width: no sideways scrolling.
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table_->horizontalHeader()->setHighlightSections(false);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    table_->setWordWrap(false);
    table_->setMouseTracking(true);

    auto* box = new QVBoxLayout(root_);
    box->addLayout(header);
    box->addWidget(details_);
    box->addWidget(table_, 1);
    box->addWidget(status_);
    // front() on an empty list is undefined, so a default Server fills in when nothing is
    // selected. The callback reloads every server, not just those that failed.
    page_.addFailureBanner(box, servers_.empty() ? Server{} : servers_.front(), [this] { loadAsync(); });

    // A rule's key turns busy or free outside the model, so the delete buttons have to be told to
    // follow.
    page_.busyChanged = [this] { model_->refreshDeleteButtons(); };
}

// Closes the page before its widgets go. Deleting the root then rejects an open add form through
// the destroyed signal and nulls the QPointers that pending confirmations test.
FirewallView::~FirewallView() {
    close();
    // CloudUI releases the root from its layout before destroying the view.
    delete root_;
}

void FirewallView::close() { page_.close(); }

// The first server alone makes the key, so a snapshot may carry rows of servers outside the
// present selection; the last probe result of a load drops those.
std::optional<int64_t> FirewallView::cacheKey() const {
    if (servers_.empty()) return std::nullopt;
    return servers_.front().id;
}

// Reads the live widgets and the model, so it has to run while the root still exists.
std::any FirewallView::snapshot() const {
    return FirewallPageCache{status_->text(), details_->text(), model_->rows()};
}

void FirewallView::applySnapshot(const std::any& snapshot) {
    // The pointer form of any_cast gives null for another type instead of throwing, and the page
    // then stays as it was.
    const auto* cache = std::any_cast<FirewallPageCache>(&snapshot);
    if (!cache) return;
    model_->setRows(cache->ports);
    details_->setText(cache->details);
    status_->setText(cache->status);
}

void FirewallView::loadAsync() {
    // Marks results of earlier loads as stale. If load 1 still waits for two of three servers when
    // Refresh starts load 2, those two results arrive with 1, differ from 2 and are dropped.
    // Nothing here stops the older tasks themselves.
    const uint64_t generation = ++generation_;
    arrived_.clear();
    waiting_.clear();
    // Filled completely before any task starts, so an early answer cannot make the load look
    // finished.
    for (const auto& s : servers_) waiting_.push_back(s.id);
    appLogf("FirewallView.loadAsync: start servers=%zu", servers_.size());
    // Each load has its own tally, kept alive by its tasks, so a stale load counts down without
    // disturbing a newer one.
    auto tally = std::make_shared<LoadTally>();
    tally->left = servers_.size();
    const size_t serverCount = servers_.size();
    // Without servers no result will arrive to replace the loading text, so the final status is
    // set here.
    if (servers_.empty()) status_->setText(q(firewallLoadStatus(0, 0, {})));
    for (const Server& server : servers_) {
        page_.runAsync<FirewallProbeResult>(
            [server, tally, serverCount]() -> Result<FirewallProbeResult> {
                auto snapshot = loadFirewallSnapshot(server);
                if (!snapshot)
                    appLogf("FirewallView.loadAsync: failed server=%s err=%s", server.userLabel().c_str(),
                            snapshot.error().what().c_str());
                // Taken after the probe, so slow servers do not hold each other up. With two
                // servers `left` goes 2, 1, 0 and just the task that reaches 0 writes the log
                // line.
                std::lock_guard lock(tally->mu);
                if (snapshot) tally->ports += snapshot->ports.size();
                if (--tally->left == 0)
                    appLogf("FirewallView.loadAsync: end servers=%zu ports=%zu", serverCount, tally->ports);
                // A failed probe is still returned as a value, with its error inside `snapshot`.
                // It therefore reaches the result callback and leaves the waiting list, and the
                // error callback can stay empty.
                return FirewallProbeResult{server, std::move(snapshot)};
            },
            [this, generation](FirewallProbeResult result) {
                if (generation == generation_) onProbeResult(std::move(result));
            },
            {});
    }
}

void FirewallView::onProbeResult(FirewallProbeResult result) {
    // The id and label are copied first because `result` is moved into arrived_ below.
    const int64_t id = result.server.id;
    const std::string label = result.server.userLabel();
    std::erase(waiting_, id);
    arrived_.push_back(std::move(result));

    // Merges all answers so far, since the details text covers them together, but takes just this
    // server's rows from it. Rows of servers still being probed stay in the table.
    FirewallPageResult merged = mergeFirewallResults(arrived_, servers_.size());
    std::vector<FirewallPortRow> mine;
    for (const auto& row : merged.rows)
        if (row.serverId == id) mine.push_back(row);
    // Called with an empty list too, so that old rows do not linger for a server that now has
    // none.
    model_->replaceServerRows(id, label, std::move(mine));
    const bool done = waiting_.empty();
    if (done) {
        // Rows of servers no longer selected came from a cached snapshot.
        std::set<int64_t> ids;
        for (const auto& s : servers_) ids.insert(s.id);
        model_->retainServers(ids);
    }
    details_->setText(q(merged.details));
    // Counts the model's rows, not the merged ones: if one of three servers answered with 4 rows
    // and the others still show 6 older ones, the status says 10 rows and names the two awaited
    // servers.
    status_->setText(q(firewallLoadStatus(static_cast<size_t>(model_->rowCount()), servers_.size(), waitingLabels())));
    if (!done) return;
    // Waits for the last answer, so the table does not jump while servers are still reporting.
    if (model_->rowCount() > 0) table_->scrollToTop();
    std::vector<std::pair<Server, Error>> failures;
    for (const auto& r : arrived_)
        if (!r.snapshot) failures.emplace_back(r.server, r.snapshot.error());
    // Also called with an empty list, after a load in which every probe succeeded.
    page_.failureBanner()->showFailures(failures, servers_.size() > 1);
}

// Walks servers_ rather than waiting_, which gives the labels in selection order and turns ids
// into names.
std::vector<std::string> FirewallView::waitingLabels() const {
    std::vector<std::string> labels;
    for (const auto& s : servers_)
        if (std::find(waiting_.begin(), waiting_.end(), s.id) != waiting_.end()) labels.push_back(s.userLabel());
    return labels;
}

void FirewallView::showAddRuleDialog() {
    auto* dialog = new QDialog(window_);
    dialog->setObjectName("firewallAddRuleDialog");
    dialog->setWindowTitle("Add Firewall Rule");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFixedWidth(360);
    auto* port = new QLineEdit;
    port->setObjectName("firewallRulePort");
    port->setPlaceholderText("22 or 8000-8100");
    auto* protocol = new QComboBox;
    protocol->setObjectName("firewallRuleProtocol");
    protocol->addItems({"tcp", "udp"});
    protocol->setCurrentText("tcp");
    auto* form = new QFormLayout;
    form->addRow("Port / Range", port);
    form->addRow("Protocol", protocol);
    auto* buttons = newAcceptCancelButtons(dialog, "Add").box;
    auto* problem = newFormProblemLabel("firewallRuleProblem");
    auto* box = new QVBoxLayout(dialog);
    box->addWidget(problem);
    box->addLayout(form);
    box->addWidget(buttons);
    // An invalid rule leaves the form open with the reason shown. The rule is copied out of the
    // fields before accept(), because closing the form also disposes of them.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [this, dialog, port, protocol, problem] {
        FirewallRuleSpec rule{port->text().toStdString(), protocol->currentText().toStdString()};
        if (auto valid = normalizeFirewallRuleSpec(rule); !valid)
            return showFormProblem(problem, q(valid.error().message));
        dialog->accept();
        if (servers_.size() < 2) return mutateRule(rule.portSpec, rule.protocol, false);
        // The confirmation belongs to the window and can outlast the page. The pointer turns null
        // with the root, and `this` is touched only after that test.
        QPointer<QWidget> alive(root_);
        showConfirmDialog(window_, "Add Firewall Rule", q(firewallAddConfirmText(rule, servers_.size())),
                          [this, alive, rule] {
                              if (alive) mutateRule(rule.portSpec, rule.protocol, false);
                          });
    });
    // The dialog belongs to the window; it must not call into a closed page.
    QObject::connect(root_, &QObject::destroyed, dialog, &QDialog::reject);
    dialog->open();
}

void FirewallView::confirmDeleteRule(const FirewallPortRow& row) {
    // A copy, since a reload may replace the row while the question is open. A row with an empty
    // spec and port 22 gives "22".
    const FirewallRuleSpec rule{firewallRowSpec(row.activity), row.activity.protocol};
    if (rule.portSpec.empty()) return;
    QPointer<QWidget> alive(root_);
    auto remove = [this, alive, rule] {
        if (alive) mutateRule(rule.portSpec, rule.protocol, true);
    };
    // The risk is checked against every server, as the removal runs on all of them: "20-30" over
    // TCP asks again when one is reached on port 22. `remove` tests the page once more because it
    // may close during the second question.
    showConfirmDialog(window_, "Delete Firewall Rule",
                      q(firewallDeleteConfirmText(rule, row.serverLabel, servers_.size())),
                      [this, alive, rule, remove] {
                          if (!alive) return;
                          // The rule may be the one that lets this app (and any SSH client) in.
                          if (auto risk = firewallConnectionRiskText(servers_, rule))
                              showConfirmDialog(window_, "Connection At Risk", q(*risk), remove);
                          else
                              remove();
                      });
}

void FirewallView::mutateRule(const std::string& portSpec, const std::string& protocol, bool remove) {
    // Normalizing again gives one spelling per rule, so "022" and "22" share the key "tcp/22" and
    // block each other while one is running.
    auto normalized = normalizeFirewallRuleSpec({portSpec, protocol});
    if (!normalized) {
        showErrorDialog(window_, normalized.error());
        return;
    }
    const FirewallRuleSpec rule{normalized->portSpec, normalized->protocol};
    const std::string key = firewallRuleKey(rule.protocol, rule.portSpec);
    // Comes before the status text changes, so an ignored request does not overwrite the progress
    // message of the running one.
    if (page_.isClosed() || page_.isBusy(key)) return;
    status_->setText(q(std::string(remove ? "Deleting" : "Adding") + " firewall rule " +
                       firewallRuleText(rule.portSpec, rule.protocol) + " on selected server(s) ..."));
    // The task runs on another thread and gets its own list instead of reading servers_.
    std::vector<Server> servers = servers_;
    page_.runAction(
        key,
        std::string(remove ? "Delete" : "Add") + " firewall rule " + firewallRuleText(rule.portSpec, rule.protocol),
        [servers, rule, remove]() -> Status {
            // The last argument is true for an add, the reverse of `remove`.
            auto changes = changeFirewallRuleOnServers(servers, rule, !remove);
            for (const auto& c : changes)
                if (!c.status)
                    appLogf("FirewallView.mutateRule: failed server=%s rule=%s err=%s", c.serverLabel.c_str(),
                            firewallRuleKey(rule.protocol, rule.portSpec).c_str(), c.status.error().what().c_str());
            std::string failures = firewallChangeFailureText(changes);
            // One failing server makes the whole action an error, even if others were changed; the
            // text lists both groups.
            if (!failures.empty()) return fail(ErrorCode::Remote, failures);
            return {};
        },
        [this] {
            if (page_.isClosed()) return;
            status_->setText("Firewall rule updated, refreshing list...");
            // The rows are not edited by hand; new probes show what each server reports after the
            // change.
            loadAsync();
        },
        [this](const Error& e) {
            model_->refreshDeleteButtons();
            status_->setText("Firewall update failed");
            showErrorDialog(window_, e);
        });
}

}  // namespace vx
