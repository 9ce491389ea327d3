// The processes page: the busiest processes of one server in a table that
// refreshes itself every 3 seconds (pausable), sorted by any column,
// filtered by text, with a kill button per row.
//
// The refresh timer, the page's state and every callback live on the GUI
// thread; only the probe and the kill run on pool threads, on copies. So
// the state needs no lock, and at most one probe is ever in flight
// (RefreshGate): a slow server skips ticks instead of piling probes up.
#pragma once

#include <QString>

#include <chrono>
#include <string>
#include <vector>

#include "admin/processes/process_sort.h"
#include "admin/processes/processes.h"
#include "admin/processes/refresh_gate.h"
#include "store/server.h"
#include "ui/admin_page.h"
#include "ui/pages.h"

class QHeaderView;
class QLabel;
class QLineEdit;
class QTableView;
class QTimer;
class QWidget;

namespace vx {

class ProcessesModel;
class ProcessesDelegate;
class TooltipButton;

class ProcessesView : public PageView {
public:
    static constexpr std::chrono::milliseconds kRefreshInterval{3000};

    ProcessesView(QWidget* window, Server server);
    ~ProcessesView() override;

    QWidget* root() override { return root_; }
    // Loads at once, then every refresh interval until close().
    void start() override;
    // Stops the refresh; a probe still running is dropped when it ends.
    void close() override;

    // A refresh now (button, resume, after a kill). While a probe runs it
    // is started right after that one ends.
    void loadAsync();
    void togglePause();
    void applyFilter(const QString& text);
    void toggleSort(const std::string& key);
    void confirmKill(const ProcessInfo& process);
    void killProcess(const ProcessInfo& process);
    std::vector<ProcessInfo> filteredProcesses() const { return filtered_; }

    // For tests and the screenshot.
    void setRefreshInterval(std::chrono::milliseconds interval);
    QLabel* statusLabel() const { return status_; }
    QLabel* detailsLabel() const { return details_; }
    QLineEdit* searchEntry() const { return search_; }
    QTableView* listView() const { return list_; }
    QHeaderView* sortBar() const;
    TooltipButton* pauseButton() const { return pause_; }
    TooltipButton* refreshButton() const { return refresh_; }
    bool paused() const { return paused_; }
    const ProcessOrder& order() const { return order_; }
    bool isBusy(int pid) const;
    bool probeInFlight() const { return gate_.inFlight(); }
    int probesStarted() const { return probesStarted_; }
    // The PID of the selected row, or 0.
    int selectedPid() const;
    void selectPid(int pid);

private:
    // Row height, header padding and column widths for the list's font.
    void fitToFont();
    void sizeColumns();
    void tick();
    void requestLoad(RefreshGate::Trigger trigger);
    void startProbe();
    void probeFinished(Result<std::vector<ProcessInfo>> result);
    void refilter();
    void showRows();
    void showDetails();

    QWidget* window_;
    Server server_;
    AdminPage page_;
    QWidget* root_;
    QLabel* status_;
    QLabel* details_;
    QLineEdit* search_;
    QTableView* list_;
    ProcessesModel* model_;
    ProcessesDelegate* delegate_;
    TooltipButton* refresh_;
    TooltipButton* pause_;
    QTimer* timer_;

    std::vector<ProcessInfo> items_;     // the last load, in load order
    std::vector<ProcessInfo> filtered_;  // filtered and sorted: the rows shown
    std::string query_;                  // the search text, trimmed
    QString typed_;                      // the search text as typed
    ProcessOrder order_;
    bool paused_ = false;
    RefreshGate gate_;
    int probesStarted_ = 0;
};

}  // namespace vx
