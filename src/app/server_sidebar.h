// The server sidebar: the right-hand column listing the stored servers
// with live lamps, the selection the pages work on, add/edit/delete, and
// the connection-status watcher that refreshes every server each second.
//
// Threads: rows, lamps, clicks and dialogs live on the GUI thread. The
// watcher's refresh runs on its own thread: it reads the store, repairs
// the selection (ServerSelection has its own lock), runs the checks of all
// servers in parallel (ServerStateRefresher) and swaps the states map
// whole under statesMu_; the rows are then updated by a queued call.
#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "app/status_watcher.h"
#include "common/error.h"
#include "remote/server_status.h"
#include "store/server.h"
#include "ui/pages.h"

class QComboBox;
class QPoint;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace vx {

class CloudUI;
class LampBlinker;
class ServerRow;
class StatusLight;

class ServerSidebar : public QObject {
    Q_OBJECT

public:
    explicit ServerSidebar(CloudUI& ui, StatusProbes probes = StatusProbes::real());
    ~ServerSidebar() override;

    QWidget* widget() const { return column_; }
    QWidget* panel() const { return panel_; }

    // refreshServerSidebar: reloads the list and updates the rows. Any
    // thread; the rows are always built on the GUI thread.
    void refresh();

    // The status watcher (started once, stopped by the close sequence).
    void startStatusWatcher(std::chrono::milliseconds period = std::chrono::seconds(1));
    void stopStatusWatcher();
    // Starts a state refresh unless one runs; false when dropped.
    bool triggerServerStateRefresh();
    bool refreshRunning() const;
    // Refreshes completed so far (diagnostics).
    int refreshCount() const { return refreshCount_; }

    // The page shown now: the SSH check is skipped on the processes and
    // log pages (their own polling keeps the pooled connection busy).
    void setShownPage(PageKind kind);

    bool showIPAddress() const { return showIPAddress_; }
    void toggleAddressView();

    void confirmDeleteServer(const Server& server);
    // The deletion itself, after the user confirmed.
    void deleteServer(const Server& server);

    StatusLight* statusLightForServer(int64_t id) const;
    void removeStatusLight(int64_t id);
    void closeStatusLights();

    ServerStateMap states() const;
    // Replaces the states (tests, and the state refresh).
    void setStates(ServerStateMap states);

    // The tag filter: only servers with `tag` are listed ("" lists all).
    // Unknown tags fall back to all once the list no longer has them.
    void setTagFilter(const std::string& tag);
    const std::string& tagFilter() const { return tagFilter_; }
    // Selects every server with the filter's tag, the first one primary.
    void selectTagged();
    // "Run command on selected...": the command dialog for the selection.
    void runCommandOnSelected();
    QComboBox* tagFilterBox() const { return tagBox_; }
    QWidget* selectTaggedButton() const { return selectTagged_; }

    ServerRow* row(int64_t id) const;
    std::vector<int64_t> rowOrder() const { return order_; }
    QLabel* emptyLabel() const { return empty_; }
    LampBlinker* blinker() const { return blinker_; }

    // "Import from SSH config…": lists what importing `configPath` would
    // add and skip, and adds the records once the user confirms.
    void importFromSshConfig(const std::string& configPath);

    // What saving a root server runs in the background (tests replace it).
    std::function<Status(const Server&)> keySetup;
    void autoSetupServerKey(const Server& server);

private:
    QWidget* build();
    // One round of checks, shown by `endBy`; checks still running then
    // show at a later round.
    void refreshServerStates(StatusWatcher::Clock::time_point endBy);
    void applyRows(const std::vector<Server>& servers, const ServerStateMap& states);
    void postRows(Result<std::vector<Server>> servers, ServerStateMap states, uint64_t version);
    ServerRow* makeServerSidebarRow(const Server& server);
    void refreshTagFilter(const std::vector<Server>& servers);
    void showPanelMenu(const QPoint& at);

    CloudUI& ui_;
    QWidget* column_ = nullptr;
    QWidget* panel_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QLabel* empty_ = nullptr;
    LampBlinker* blinker_ = nullptr;
    std::map<int64_t, ServerRow*> rowById_;
    std::vector<int64_t> order_;
    bool showIPAddress_ = false;
    QWidget* filterRow_ = nullptr;
    QComboBox* tagBox_ = nullptr;
    QWidget* selectTagged_ = nullptr;
    std::string tagFilter_;
    std::vector<Server> listed_;  // the last list shown, all servers
    std::vector<std::pair<std::string, size_t>> tagCounts_;  // what the tag filter offers
    std::atomic<bool> skipSsh_{false};

    mutable std::shared_mutex statesMu_;  // serverStates
    ServerStateMap states_;

    ServerStateRefresher refresher_;
    StatusWatcher watcher_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> refreshCount_{0};
    // Bumped by every list reload of the window; a state refresh that
    // listed the servers before it shows no rows of its own.
    std::atomic<uint64_t> listVersion_{0};
};

}  // namespace vx
