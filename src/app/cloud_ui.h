// CloudUI: the controller of the one main window. It builds the layout
// (page sidebar | content | server sidebar, status bar below, all inside
// the zoomable root), keeps the layout and zoom preferences, switches
// pages, owns the page views and their caches, and runs the close
// sequence. Everything here runs on the GUI thread unless noted.
#pragma once

#include <QMainWindow>
#include <QObject>
#include <QPointer>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/server_selection.h"
#include "common/error.h"
#include "remote/server_status.h"
#include "ui/page_host.h"
#include "ui/pages.h"
#include "ui/theme.h"

class QApplication;
class QLabel;
class QToolButton;
class QEvent;
class QVBoxLayout;
class QStackedLayout;

namespace vx {

class ActivityLight;
class ServerSidebar;
class Store;
class SplitPane;
class TooltipButton;
class ZoomContainer;

// The window; closing it (title bar, system command, close()) runs
// CloudUI's close sequence before the window goes.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // `mayClose` answers false to keep the window open (it then asks the
    // user and closes the window again itself once they agree).
    MainWindow(std::function<bool()> mayClose, std::function<void()> onCloseRequested);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<bool()> mayClose_;
    std::function<void()> onCloseRequested_;
};

class CloudUI : public QObject, public PageHost {
    Q_OBJECT

public:
    // Steps of the close sequence that belong to other subsystems (the
    // status watcher, the background SSH pool, the server lamps). Each is
    // optional; CloudUI calls them in the documented order.
    struct CloseHooks {
        std::function<void()> closeBackgroundPool;
        std::function<void()> closeStatusLights;
    };

    CloudUI(QApplication& app, Store& store, PageRegistry pages = {}, CloseHooks hooks = {},
            StatusProbes statusProbes = StatusProbes::real());
    ~CloudUI() override;

    // Shows the window and runs the event loop until the window has closed.
    int run();
    // Shows the window centred on the primary screen (run's first step).
    void showWindow();

    MainWindow* window() const { return window_; }
    QWidget* hostWindow() const override;

    // --- page protocol ---
    void setContent(QWidget* widget);
    void setActivePage(PageKind kind);
    void safeUIAction(const QString& actionName, const std::function<void()>& operation) override;
    void showPage(PageKind kind) override;
    void showSSHPage() { showPage(PageKind::Ssh); }
    void showFileSystemPage() { showPage(PageKind::FileSystem); }
    void showFirewallPage() { showPage(PageKind::Firewall); }
    void showServicesPage() { showPage(PageKind::Services); }
    void showProcessesPage() { showPage(PageKind::Processes); }
    void showSoftwarePage() { showPage(PageKind::Software); }
    void showUpdatePage() { showPage(PageKind::Update); }
    void showTasksPage() { showPage(PageKind::Tasks); }
    void showSchedulerPage() { showPage(PageKind::Scheduler); }
    void showUsersPage() { showPage(PageKind::Users); }
    void showSystemPage() { showPage(PageKind::System); }
    void showLocalLogPage() { showPage(PageKind::LocalLog); }
    void showFleetPage() { showPage(PageKind::Fleet); }
    void openServersInPage(const std::vector<int64_t>& serverIds, PageKind kind) override;
    // Re-shows the page by selectedPage() after the selection changed.
    void reshowCurrentPage(bool afterDelete = false);
    void closeActiveViews();

    // --- kept shell views ---
    bool keepShell() const override { return keepShell_; }
    void setKeepShell(bool keep) override;
    void clearInactiveShells(int64_t keepServerId) override;
    void closeCachedShells();
    std::map<int64_t, std::unique_ptr<PageView>>& shellCache() override { return shellCache_; }

    // --- servers ---
    Store& store() override { return store_; }
    ServerSelection& selection() { return selection_; }
    Result<std::vector<Server>> loadServers();
    // The primary server; nothing when the list is empty.
    Result<std::optional<Server>> currentSelectedServer();
    Result<std::vector<Server>> currentSelectedServers() override;
    // Makes `ids` the selection (the first one primary) and re-shows the
    // page, as a click would: the sidebar's "select every server of a tag".
    void selectServers(const std::vector<int64_t>& ids);
    void handleServerSelection(const Server& server);
    // Reloads the list and rebuilds the rows; callable from any thread.
    void refreshServerSidebar() override;

    // --- layout and zoom ---
    void persistLayoutPrefs();
    double leftPaneOffset() const;
    double rightPaneOffset() const;
    void setPaneOffsets(double left, double right);
    float uiScale() const { return theme_.scale(); }

    // --- parts, for the pages and the tests ---
    PageKind selectedPage() const { return selectedPage_; }
    bool hasSelectedPage() const { return hasSelectedPage_; }
    QWidget* currentContent() const { return shown_; }
    PageView* activeView() const;
    TooltipButton* menuButton(PageKind kind) const;
    QLabel* statusBar() const { return statusBar_; }
    ZoomContainer* zoomRoot() const { return zoomRoot_; }
    SplitPane* leftSplit() const { return leftSplit_; }
    SplitPane* rightSplit() const { return rightSplit_; }
    ActivityLight* activityLight() const { return activityLight_; }
    QWidget* serverPanel() const;
    ServerSidebar* serverSidebar() const { return serverSidebar_.get(); }

signals:
    // The close sequence has finished and the window is closing.
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs `next` once the shown view agrees to go; never if the user stays.
    void leaveActiveViewThen(std::function<void()> next);
    bool mayCloseWindow();
    void showPageNow(PageKind kind);
    QWidget* buildSidebar();
    QWidget* buildServerSidebar(StatusProbes probes);
    QWidget* buildStatusBar();
    void registerZoomShortcuts();
    void centreOnScreen();
    void onZoomChanged(float scale);
    void runCloseSequence();
    QWidget* makePagePlaceholder(PageKind kind);
    void releaseContent();

    QApplication& app_;
    Store& store_;
    PageRegistry pages_;
    CloseHooks hooks_;
    ScalableTheme theme_;

    MainWindow* window_ = nullptr;
    ZoomContainer* zoomRoot_ = nullptr;
    QWidget* contentArea_ = nullptr;
    QStackedLayout* contentStack_ = nullptr;
    QPointer<QWidget> shown_;
    bool shownOwned_ = false;
    QLabel* statusBar_ = nullptr;
    std::unique_ptr<ServerSidebar> serverSidebar_;
    SplitPane* leftSplit_ = nullptr;
    SplitPane* rightSplit_ = nullptr;
    ActivityLight* activityLight_ = nullptr;
    std::map<PageKind, TooltipButton*> menuButtons_;

    bool keepShell_ = true;
    PageKind selectedPage_ = PageKind::Ssh;
    bool hasSelectedPage_ = false;
    ServerSelection selection_;

    // The shown page's view: owned here, or a kept shell view in shellCache_.
    std::unique_ptr<PageView> activeView_;
    PageKind activeKind_ = PageKind::Ssh;
    PageView* activeShell_ = nullptr;
    int64_t activeShellId_ = 0;
    std::map<int64_t, std::unique_ptr<PageView>> shellCache_;
    // Last contents of cached pages, per page and server id; kept for the
    // window's life (also for deleted servers).
    std::map<PageKind, std::map<int64_t, std::any>> pageCaches_;

    std::function<void()> stopStatusWatch_;
    bool closing_ = false;
    // The view that agreed to go, while what it agreed to runs.
    PageView* leaveAgreed_ = nullptr;
    bool firstExposeLogged_ = false;
    QToolButton* settingsIcon_ = nullptr;
};

}  // namespace vx
