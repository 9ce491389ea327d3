// The Fleet page: one row per server of the chosen scope (the sidebar's
// selection, every server, or the servers of a tag) with its health, each
// server probed on its own task with its own timeout, rows appearing as
// servers answer. Refreshes on demand and every minute while shown. Rows
// picked on the board open in any other page (they become the sidebar's
// selection) or go to a command run on many servers.
#pragma once

#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "admin/fleet/fleet_scope.h"
#include "admin/fleet/fleet_table.h"
#include "store/server.h"
#include "ui/admin_page.h"
#include "ui/pages.h"

class QComboBox;
class QLabel;
class QTableView;
class QTimer;

namespace vx {

class FleetModel;
class FleetSortModel;
class PageHost;
class TooltipButton;

class FleetView : public PageView {
public:
    static constexpr std::chrono::milliseconds kRefreshPeriod{60000};

    // What the board keeps between visits for the rest of the run: the
    // scope the user chose and the last rows, shown at once next time
    // while the new answers come in.
    struct Memory {
        FleetScope scope;
        std::vector<FleetRow> rows;
    };
    // Starts a command run on the servers (wired by the app when such a
    // run exists; without it the board offers none).
    using RunCommandHook = std::function<void(const std::vector<Server>&)>;

    FleetView(PageHost& host, std::vector<Server> selected, std::shared_ptr<Memory> memory,
              RunCommandHook runCommand = {});
    ~FleetView() override;

    QWidget* root() override { return root_; }
    void start() override { refresh(); }
    void close() override;

    // Probes every server of the scope whose probe is not still running.
    void refresh();
    void setScope(const FleetScope& scope);
    FleetScope scope() const { return memory_->scope; }
    // How long a server may take before it is marked as not answering.
    void setProbeTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
    // Where "All servers" and the tags come from: the store by default
    // (tests hand in records with tags). Fills the scope choice again.
    using ServerSource = std::function<Result<std::vector<Server>>()>;
    void setServerSource(ServerSource source);

    // The servers of the rows selected on the board, top to bottom.
    std::vector<Server> selectedServers() const;
    // Makes them the sidebar's selection and shows `kind` for them.
    void openSelectedIn(PageKind kind);

    // For tests and the screenshot.
    FleetModel* model() const { return model_; }
    FleetSortModel* sortModel() const { return sort_; }
    QTableView* table() const { return table_; }
    QComboBox* scopeBox() const { return scopeBox_; }
    QLabel* statusLabel() const { return status_; }
    QTimer* refreshTimer() const { return timer_; }
    TooltipButton* refreshButton() const { return refreshButton_; }
    TooltipButton* openButton() const { return openButton_; }
    TooltipButton* runButton() const { return runButton_; }
    const std::vector<Server>& scopeServers() const { return servers_; }
    // Servers of the scope with neither an answer nor a timeout this round.
    size_t waitingCount() const;

private:
    QWidget* buildHeader();
    void buildTable();
    void fillScopeBox(const std::vector<Server>& all);
    std::vector<Server> serversOfScope();
    void probe(const Server& server, uint64_t round);
    void takeReport(const Server& server, FleetReport report);
    void timeOutRound(uint64_t round);
    void updateStatus();
    void updateButtons();

    PageHost& host_;
    std::vector<Server> selected_;
    std::shared_ptr<Memory> memory_;
    RunCommandHook runCommand_;
    ServerSource listServers_;
    AdminPage page_;
    std::chrono::milliseconds timeout_ = kFleetProbeTimeout;

    std::vector<Server> servers_;  // the scope's servers, store order
    // Servers whose probe runs, with the refresh that started it.
    std::map<int64_t, uint64_t> inFlight_;
    // Servers whose row shows this round's answer or timeout.
    std::set<int64_t> reported_;
    uint64_t round_ = 0;
    QString scopeError_;

    QWidget* root_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* status_ = nullptr;
    QComboBox* scopeBox_ = nullptr;
    TooltipButton* refreshButton_ = nullptr;
    TooltipButton* openButton_ = nullptr;
    TooltipButton* runButton_ = nullptr;
    QTableView* table_ = nullptr;
    FleetModel* model_ = nullptr;
    FleetSortModel* sort_ = nullptr;
    QTimer* timer_ = nullptr;
};

}  // namespace vx
