// The firewall page: open ports, allow rules, connections and throughput
// of every selected server side by side, and adding or removing an allow
// rule on all of them. Each server is probed on its own task; its rows
// appear as soon as its probe ends, so a slow or dead server holds up
// nothing but its own rows.
#pragma once

#include <QString>

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "admin/firewall/firewall_rows.h"
#include "store/server.h"
#include "ui/admin_page.h"
#include "ui/pages.h"

class QLabel;
class QTableView;
class QWidget;

namespace vx {

class FirewallModel;
class TooltipButton;

// What CloudUI keeps of a closed firewall page, under its first server.
struct FirewallPageCache {
    QString status;
    QString details;
    std::vector<FirewallPortRow> ports;
};

class FirewallView : public PageView {
public:
    static constexpr int kRowHeight = 34;

    FirewallView(QWidget* window, std::vector<Server> servers);
    ~FirewallView() override;

    QWidget* root() override { return root_; }
    void start() override { loadAsync(); }
    void close() override;
    std::optional<int64_t> cacheKey() const override;
    std::any snapshot() const override;
    void applySnapshot(const std::any& snapshot) override;

    // Probes every server at once; each one's rows replace its old ones
    // when its probe ends. A newer load makes older results stale.
    void loadAsync();
    // The "Add Firewall Rule" form (non-blocking).
    void showAddRuleDialog();
    // Asks before removing the row's rule from every selected server, and
    // asks again when the rule may be what lets SSH in.
    void confirmDeleteRule(const FirewallPortRow& row);
    // Validates, then runs the change on every server in turn; a second
    // change of a rule still being changed is ignored.
    void mutateRule(const std::string& portSpec, const std::string& protocol, bool remove);

    // For tests and the screenshot.
    QLabel* statusLabel() const { return status_; }
    QLabel* detailsLabel() const { return details_; }
    QTableView* tableView() const { return table_; }
    FirewallModel* model() const { return model_; }
    TooltipButton* addButton() const { return add_; }
    bool isBusy(const std::string& ruleKey) const { return page_.isBusy(ruleKey); }
    // Whether some server of the latest load has not answered yet.
    bool loading() const { return !waiting_.empty(); }

private:
    void onProbeResult(FirewallProbeResult result);
    std::vector<std::string> waitingLabels() const;

    QWidget* window_;
    std::vector<Server> servers_;
    AdminPage page_;
    QWidget* root_;
    QLabel* status_;
    QLabel* details_;
    QTableView* table_;
    FirewallModel* model_;
    TooltipButton* add_;

    // GUI thread only: background tasks work on copies and hand their
    // results back, so the rows need no lock.
    uint64_t generation_ = 0;                  // of the latest load
    std::vector<FirewallProbeResult> arrived_;  // of the latest load, in arrival order
    std::vector<int64_t> waiting_;              // server ids not answered yet
};

}  // namespace vx
