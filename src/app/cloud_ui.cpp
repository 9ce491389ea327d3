/*
 * Builds the main window and switches its pages, between a menu on the left and the server list on
 * the right. Menu clicks, server clicks and page requests pass through leaveActiveViewThen, so a
 * view can hold up the switch, and lead to showPageNow, which reads the servers, closes the old
 * view and starts the new one. The shown view is owned by activeView_ or, for a kept terminal, by
 * shellCache_ with activeShell_ pointing at it. Closing the window asks the view in the same way
 * and then runs one close sequence in a fixed order.
 */
#include "app/cloud_ui.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSettings>
#include <QShortcut>
#include <QStackedLayout>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <exception>

#include "app/screen_metrics.h"
#include "app/server_sidebar.h"
#include "app/settings_menu.h"
#include "app/startup_clock.h"
#include "common/logger.h"
#include "common/text.h"
#include "remote/pool.h"
#include "store/store.h"
#include "ui/activity_indicator.h"
#include "ui/app_activity.h"
#include "ui/app_identity.h"
#include "ui/background_work.h"
#include "ui/window_status.h"
#include "ui/dialogs.h"
#include "ui/icons.h"
#include "ui/placeholder.h"
#include "ui/split_pane.h"
#include "ui/theme.h"
#include "ui/tooltip.h"
#include "ui/zoom.h"

namespace vx {
namespace {

// Narrow enough that an 800 px window leaves the page most of its width.
constexpr int kSidebarMinWidth = 150;
// How long closing the window waits for cancelled work to end; the rest of
// the exit must fit in the same second.
constexpr std::chrono::milliseconds kCloseWorkWait{500};

}  // namespace

MainWindow::MainWindow(std::function<bool()> mayClose, std::function<void()> onCloseRequested)
    : mayClose_(std::move(mayClose)), onCloseRequested_(std::move(onCloseRequested)) {}

// A refusal ignores the event and the window stays open. The same callback may refuse now and call
// close() later, which brings a fresh event through here.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (mayClose_ && !mayClose_()) {
        event->ignore();
        return;
    }
    // The close sequence runs before the window goes; accepting the event
    // is its last step. (A nested close() from here would be ignored.)
    if (onCloseRequested_) onCloseRequested_();
    event->accept();
}

// The order matters: the window comes first because the sidebar's buttons are given it, the theme
// before the widgets that take pixel sizes from it, and the server list is filled before the first
// page is shown.
CloudUI::CloudUI(QApplication& app, Store& store, PageRegistry pages, CloseHooks hooks,
                 StatusProbes statusProbes)
    : app_(app), store_(store), pages_(std::move(pages)), hooks_(std::move(hooks)) {
    // The window's work starts here; its close sequence ends it.
    openBackgroundWork();
    window_ = new MainWindow([this] { return mayCloseWindow(); }, [this] { runCloseSequence(); });
    window_->setWindowTitle("Vexarin");
    window_->setWindowIcon(orangeSSHIcon());

    QSettings prefs;
    keepShell_ = prefs.value(kPrefKeepShell, true).toBool();
    // The scale has to be set before buildSidebar, which sizes the settings icon through
    // theme_.px.
    theme_.setScale(scaleFromPreference(prefs.value(kPrefUiScale, 1.0)));
    theme_.install(app_);

    QWidget* sidebar = buildSidebar();
    QWidget* serverSidebar = buildServerSidebar(std::move(statusProbes));
    // Defaults fill only the hooks the caller left empty, so a caller can replace either one
    // alone.
    if (!hooks_.closeBackgroundPool) hooks_.closeBackgroundPool = [] { sharedBackgroundSSH().closeAll(); };
    if (!hooks_.closeStatusLights) hooks_.closeStatusLights = [this] { serverSidebar_->closeStatusLights(); };

    contentArea_ = new QWidget();
    contentArea_->setObjectName("contentArea");
    contentStack_ = new QStackedLayout(contentArea_);
    auto* paddedContent = new QWidget();
    paddedContent->setObjectName("contentArea");
    auto* padLayout = new QVBoxLayout(paddedContent);
    padLayout->setContentsMargins(16, 16, 16, 16);
    padLayout->addWidget(contentArea_);

    rightSplit_ = new SplitPane(paddedContent, serverSidebar,
                                prefs.value(kPrefRightPaneOffset, kDefaultRightPaneOffset).toDouble());
    // The splits are nested: the outer one divides the menu from the rest, the inner one divides
    // the page from the server list.
    leftSplit_ = new SplitPane(sidebar, rightSplit_, prefs.value(kPrefLeftPaneOffset, kDefaultLeftPaneOffset).toDouble());

    auto* root = new QWidget();
    auto* rootLayout = new QVBoxLayout(root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(0);
    rootLayout->addWidget(leftSplit_, 1);
    rootLayout->addWidget(buildStatusBar());

    // Created after the sidebar, whose zoom callbacks therefore test zoomRoot_ for null when they
    // run.
    zoomRoot_ = new ZoomContainer(root, theme_.scale(), [this](float s) { onZoomChanged(s); });
    window_->setCentralWidget(zoomRoot_);
    registerZoomShortcuts();

    window_->resize(defaultWindowSize().toSize());
    centreOnScreen();

    refreshServerSidebar();
    showSSHPage();
    serverSidebar_->startStatusWatcher();
    // Set once the watcher runs. The close sequence calls it and clears it, so it stops the
    // watcher a single time.
    stopStatusWatch_ = [this] { serverSidebar_->stopStatusWatcher(); };
}

// Also has to work when the window was never closed by the user, so the views and shells are
// closed here too. After a normal close these steps find nothing left to do.
CloudUI::~CloudUI() {
    // Views own their roots; drop them before the window deletes its tree.
    releaseContent();
    if (activeView_) activeView_->close();
    activeView_.reset();
    // Only a borrowed pointer; the view it named belongs to shellCache_, which the next call
    // closes and empties.
    activeShell_ = nullptr;
    closeCachedShells();
    setAppActivityHandler(nullptr);
    // The watcher stops and the lamps close while their rows still exist.
    serverSidebar_.reset();
    // Last, because the window deletes whatever widgets are still in its tree, including the rows
    // the server list worked on.
    delete window_;
}

// Centres the window's current size on the primary screen, its top-left
// corner kept on the screen when the window is larger than the screen.
void CloudUI::centreOnScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect avail = screen->availableGeometry();
    QRect frame(QPoint(), window_->frameGeometry().size());
    // On a free area of 1000 by 700 at 0,0 a window of 1200 by 600 is centred at left -100, top
    // 50. The move below then uses 0 and 50, so the title bar's left end stays reachable.
    frame.moveCenter(avail.center());
    window_->move(std::max(frame.left(), avail.left()), std::max(frame.top(), avail.top()));
}

int CloudUI::run() {
    showWindow();
    // The native window handle exists only after showing, so the filter that logs the first expose
    // is installed here and not in the constructor.
    if (QWindow* handle = window_->windowHandle()) handle->installEventFilter(this);
    return app_.exec();
}

void CloudUI::showWindow() {
    // The size before showing is remembered, so the window is centred again only if showing it
    // changed the size.
    const QSize placed = window_->size();
    window_->show();
    // The pages' minimum sizes are only known once shown (a large zoom can
    // make the window grow past the default size): centre what it became.
    QTimer::singleShot(0, window_, [this, placed] {
        if (window_->size() != placed) centreOnScreen();
    });
}

bool CloudUI::eventFilter(QObject* watched, QEvent* event) {
    // Expose events also arrive when a window becomes hidden, hence the isExposed test. The flag
    // limits the log line to the first time; the event itself is passed on.
    if (event->type() == QEvent::Expose && !firstExposeLogged_ && watched == window_->windowHandle() &&
        window_->windowHandle()->isExposed()) {
        firstExposeLogged_ = true;
        appLogf("main window shown: startup_ms=%lld", static_cast<long long>(millisSinceProcessStart()));
    }
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------- layout

QWidget* CloudUI::buildSidebar() {
    auto* column = new QWidget();
    column->setObjectName("pageSidebar");
    column->setMinimumWidth(kSidebarMinWidth);
    auto* box = new QVBoxLayout(column);
    box->setContentsMargins(12, 14, 12, 12);
    box->setSpacing(6);

    auto* titleRow = new QHBoxLayout();
    auto* title = makeHeading("Vexarin");
    title->setProperty("role", "appTitle");
    title->setObjectName("appTitle");
    title->setWordWrap(true);
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titleRow->addWidget(title, 1);
    activityLight_ = new ActivityLight();
    // From here on activity reports reach this light. Both the destructor and the close sequence
    // unhook it again.
    setAppActivityHandler(activityLight_->activityReceiver());
    titleRow->addWidget(activityLight_);
    SettingsMenuInfo about;
    // The log lives in the data folder; without a log (tests) neither is offered.
    about.logFile = QString::fromStdString(appLogPath());
    if (!about.logFile.isEmpty()) about.dataFolder = QFileInfo(about.logFile).absolutePath();
    about.zoomIn = [this] { if (zoomRoot_) zoomRoot_->zoomIn(); };
    about.zoomOut = [this] { if (zoomRoot_) zoomRoot_->zoomOut(); };
    about.resetZoom = [this] { if (zoomRoot_) zoomRoot_->resetZoom(); };
    settingsIcon_ = newSettingsButton(window_, std::move(about));
    settingsIcon_->setIconSize(QSize(theme_.px(20), theme_.px(20)));
    titleRow->addWidget(settingsIcon_);
    box->addLayout(titleRow);
    box->addSpacing(4);
    box->addWidget(newSeparator());
    box->addSpacing(6);

    auto* menuTitle = boldLabel("Main Menu");
    menuTitle->setProperty("role", "section");
    box->addWidget(menuTitle);

    for (const PageInfo& page : pageTable()) {
        const PageKind kind = page.kind;
        const QString action = QString::fromUtf8(page.actionName);
        // The kind and the name are captured by value, as both are locals of one loop pass. Going
        // through safeUIAction means an exception from opening a page becomes a dialog.
        auto* button = newTooltipButtonWithIcon(window_, page.label, appIcon(page.icon), page.helpText,
                                                [this, kind, action] { safeUIAction(action, [this, kind] { showPage(kind); }); });
        button->setObjectName(QStringLiteral("menu_") + page.id);
        button->setLeadingAlignment(true);
        menuButtons_[kind] = button;
        box->addWidget(button);
    }
    box->addStretch(1);
    return column;
}

QWidget* CloudUI::buildServerSidebar(StatusProbes probes) {
    // The object is owned here while its widget goes into the split pane. It must be destroyed
    // before the window, which the destructor takes care of.
    serverSidebar_ = std::make_unique<ServerSidebar>(*this, std::move(probes));
    return serverSidebar_->widget();
}

QWidget* CloudUI::serverPanel() const { return serverSidebar_->panel(); }

QWidget* CloudUI::buildStatusBar() {
    auto* bar = new QWidget();
    bar->setObjectName("statusBar");
    bar->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 6, 12, 6);
    statusBar_ = new QLabel("Pick a page on the left. Use the server list on the right to choose the active host.");
    statusBar_->setObjectName(kWindowStatusName);
    statusBar_->setWordWrap(false);
    statusBar_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(statusBar_, 1);
    return bar;
}

void CloudUI::registerZoomShortcuts() {
    if (!zoomRoot_) return;
    // Zooming in has two entries because plus shares a key with equals on many keyboards and would
    // otherwise need Shift.
    const struct {
        QKeySequence keys;
        void (ZoomContainer::*op)();
    } shortcuts[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_Equal), &ZoomContainer::zoomIn},
        {QKeySequence(Qt::CTRL | Qt::Key_Plus), &ZoomContainer::zoomIn},
        {QKeySequence(Qt::CTRL | Qt::Key_Minus), &ZoomContainer::zoomOut},
        {QKeySequence(Qt::CTRL | Qt::Key_0), &ZoomContainer::resetZoom},
    };
    for (const auto& s : shortcuts) {
        auto* shortcut = new QShortcut(s.keys, window_);
        shortcut->setContext(Qt::WindowShortcut);
        // The member pointer is copied into the lambda, since the table is a local that is gone
        // when a shortcut fires.
        connect(shortcut, &QShortcut::activated, zoomRoot_, [zoom = zoomRoot_, op = s.op] { (zoom->*op)(); });
    }
}

// Installs the theme again at the new scale. The icon size is a fixed pixel count set on the
// button, so it is recomputed by hand. A scale of 1.25 is reported as "UI scale 125%".
void CloudUI::onZoomChanged(float scale) {
    theme_.setScale(scale);
    theme_.install(app_);
    if (settingsIcon_) settingsIcon_->setIconSize(QSize(theme_.px(20), theme_.px(20)));
    statusBar_->setText(QString::asprintf("UI scale %.0f%%", static_cast<double>(scale) * 100.0));
}

// ---------------------------------------------------------------- pages

void CloudUI::releaseContent() {
    // Calling this with nothing shown is harmless, which lets several close paths call it without
    // checking first.
    if (!shown_) return;
    QWidget* old = shown_;
    contentStack_->removeWidget(old);
    if (shownOwned_) {
        delete old;
    } else {
        // A view's root belongs to its view, which may be kept (shells).
        old->hide();
        // Without a parent the root is out of the window's tree, so deleting the window cannot
        // delete a widget that its view will delete as well.
        old->setParent(nullptr);
    }
    shown_ = nullptr;
    shownOwned_ = false;
}

// A view must be made the active one before its root is passed in. Otherwise the root would be
// taken for a placeholder and deleted by releaseContent, and later again by its view. Null just
// empties the area.
void CloudUI::setContent(QWidget* widget) {
    releaseContent();
    if (!widget) return;
    // Widgets that are not some view's root (placeholders) belong to us.
    shownOwned_ = !(activeView() && activeView()->root() == widget);
    shown_ = widget;
    contentStack_->addWidget(widget);
    contentStack_->setCurrentWidget(widget);
    widget->show();
}

QWidget* CloudUI::hostWindow() const { return window_; }

// At most one of the two is set, because showPageNow clears both before it installs a new view.
PageView* CloudUI::activeView() const {
    if (activeShell_) return activeShell_;
    return activeView_.get();
}

TooltipButton* CloudUI::menuButton(PageKind kind) const {
    auto it = menuButtons_.find(kind);
    return it == menuButtons_.end() ? nullptr : it->second;
}

void CloudUI::setActivePage(PageKind kind) {
    selectedPage_ = kind;
    if (serverSidebar_) serverSidebar_->setShownPage(kind);
    // From now on reshowCurrentPage has a page to repeat after a change of selection.
    hasSelectedPage_ = true;
    for (auto& [k, button] : menuButtons_) button->setImportance(k == kind ? Importance::Success : Importance::Medium);
}

// Covers only what operation does before it returns; an exception from work it queued for later is
// not caught here.
void CloudUI::safeUIAction(const QString& actionName, const std::function<void()>& operation) {
    const std::string name = actionName.toStdString();
    appLogf("ui action start: %s", name.c_str());
    std::string fault;
    try {
        operation();
    } catch (const std::exception& e) {
        fault = e.what();
    } catch (...) {
        fault = "unknown exception";
    }
    if (fault.empty()) {
        appLogf("ui action end: %s", name.c_str());
        return;
    }
    // Logging and the dialog come after the try block, so the exception is already finished with
    // when they run.
    logRecoveredPanic("ui action " + name, fault);
    showErrorDialog(window_, panicError(name));
}

QWidget* CloudUI::makePagePlaceholder(PageKind kind) {
    const PageInfo& info = pageInfo(kind);
    if (kind == PageKind::Ssh) {
        // The terminal page's hint reads as instruction first, state second.
        auto* root = new QWidget();
        root->setObjectName("placeholder");
        auto* box = new QVBoxLayout(root);
        box->addStretch(1);
        auto* message = new QLabel(info.placeholderMessage);
        message->setObjectName("placeholderMessage");
        message->setWordWrap(true);
        message->setAlignment(Qt::AlignCenter);
        auto* state = new QLabel("No server selected.");
        state->setObjectName("placeholderTitle");
        state->setProperty("role", "muted");
        state->setAlignment(Qt::AlignCenter);
        box->addWidget(message);
        box->addWidget(state);
        box->addStretch(1);
        return root;
    }
    return makePlaceholder(info.placeholderTitle, info.placeholderMessage);
}

// Runs next at once when no view has to be asked, otherwise when the view agrees; if it never
// agrees, next is dropped. Only activeView_ is asked: a terminal held in shellCache_ is not.
void CloudUI::leaveActiveViewThen(std::function<void()> next) {
    PageView* view = activeView_.get();
    if (!view || view == leaveAgreed_) return next();
    view->askToLeave([this, view, next = std::move(next)] {
        // The answer may come after the window moved on or began to close.
        if (closing_ || activeView_.get() != view) return;
        // The consent lasts while next runs. A server click asks once here, then reaches showPage
        // through reshowCurrentPage, which calls this function again and passes straight through
        // because the view matches.
        leaveAgreed_ = view;
        next();
        // Cleared, so the next switch away from the same view asks again.
        leaveAgreed_ = nullptr;
    });
}

bool CloudUI::mayCloseWindow() {
    // The view was already asked and the close sequence has begun, so a further close event is not
    // held up.
    if (closing_) return true;
    // An answer given at once lets this close go on; a later one closes
    // the window again, and the view, having agreed, is not asked twice.
    auto asking = std::make_shared<bool>(true);
    // Captured by reference, yet written only while asking is true, that is, before this function
    // returns. asking itself is shared because a late answer still has to read it.
    bool agreed = false;
    leaveActiveViewThen([this, asking, &agreed] {
        if (*asking)
            agreed = true;
        else
            window_->close();
    });
    *asking = false;
    // False when the answer is still open, so this close event is ignored. A later yes calls
    // close() while leaveAgreed_ is set, and that second pass returns true.
    return agreed;
}

void CloudUI::showPage(PageKind kind) {
    leaveActiveViewThen([this, kind] { showPageNow(kind); });
}

void CloudUI::showPageNow(PageKind kind) {
    const PageInfo& info = pageInfo(kind);
    const bool logged = kind == PageKind::Firewall || kind == PageKind::Services || kind == PageKind::FileSystem;
    // The last choice stands for every other kind too, which does no harm because op is used only
    // when logged is true.
    const char* op = kind == PageKind::Firewall     ? "showFirewallPage"
                     : kind == PageKind::FileSystem ? "showFileSystemPage"
                                                    : "showServicesPage";
    if (logged) appLogf("%s: begin selectedServer=%lld", op, static_cast<long long>(selection_.primary()));

    // The store is read before anything changes: when the read fails, the
    // page shown stays as it was.
    std::vector<Server> servers;
    if (info.multiServer) {
        auto selected = currentSelectedServers();
        if (!selected) {
            if (logged) appLogf("%s: currentSelectedServers failed: %s", op, selected.error().message.c_str());
            showErrorDialog(window_, selected.error());
            return;
        }
        servers = std::move(*selected);
    } else {
        auto selected = currentSelectedServer();
        if (!selected) {
            if (logged) appLogf("%s: currentSelectedServer failed: %s", op, selected.error().message.c_str());
            showErrorDialog(window_, selected.error());
            return;
        }
        // No selected server is not an error: the list stays empty and the placeholder is shown
        // below.
        if (*selected) servers.push_back(**selected);
        if (kind == PageKind::FileSystem)
            appLogf("showFileSystemPage: selectedServer ok=%s server=%s", boolText(selected->has_value()),
                    *selected ? (*selected)->userLabel().c_str() : "");
    }

    // The old view is closed before the new one is built, and its snapshot is stored under
    // activeKind_, which still names the old page.
    closeActiveViews();
    setActivePage(kind);

    // The page is already marked as selected, so choosing a server later opens it in place of the
    // placeholder.
    if (servers.empty()) {
        if (logged) appLogf("%s: no server available", op);
        setContent(makePagePlaceholder(kind));
        return;
    }
    auto factory = pages_.find(kind);
    std::unique_ptr<PageView> view = factory == pages_.end() ? nullptr : factory->second(PageRequest{*this, servers});
    if (!view) {
        // A page this build does not provide: name it and the server, so the
        // hint does not claim that nothing is selected.
        setContent(makePlaceholder(info.placeholderTitle, QString::fromStdString(servers.front().userLabel())));
        return;
    }
    if (view->cacheKey()) {
        // Looked up under the primary selection, stored under the view's key.
        auto& cache = pageCaches_[kind];
        // The earlier snapshot is applied before the view is shown and started, so start() comes
        // after the old state is in place.
        if (auto hit = cache.find(selection_.primary()); hit != cache.end()) view->applySnapshot(hit->second);
    }
    // Taken before the move below, which leaves view null.
    PageView* shown = view.get();
    if (kind == PageKind::Ssh && keepShell_) {
        activeShellId_ = servers.front().id;
        shellCache_[activeShellId_] = std::move(view);
        activeShell_ = shown;
    } else {
        activeView_ = std::move(view);
        // Remembered for closeActiveViews, which files this view's snapshot under it.
        activeKind_ = kind;
    }
    setContent(shown->root());
    if (logged) {
        if (kind == PageKind::Firewall)
            appLogf("showFirewallPage: connect dispatched for %zu server(s)", servers.size());
        else if (kind == PageKind::Services)
            appLogf("showServicesPage: connect dispatched for %s", servers.front().userLabel().c_str());
    }
    // Starting comes last, when the view is registered and its root is in the window.
    shown->start();
}

void CloudUI::openServersInPage(const std::vector<int64_t>& serverIds, PageKind kind) {
    // Without servers nothing happens: the selection and the page stay as they are.
    if (serverIds.empty()) return;
    // Queued: the asking page's view is destroyed by the switch, so the
    // switch must not run inside its handler.
    QTimer::singleShot(0, this, [this, serverIds, kind] {
        if (closing_) return;
        // The view is asked before the selection changes, so a refusal leaves the selection alone.
        // The showPage call inside runs under the same consent and does not ask again.
        leaveActiveViewThen([this, serverIds, kind] {
            selection_.selectAll(serverIds);
            refreshServerSidebar();
            safeUIAction(QString::fromUtf8(pageInfo(kind).actionName), [this, kind] { showPage(kind); });
        });
    });
}

// Repeats the selected page for the new selection. With no page chosen yet it does nothing, except
// after a delete, when the terminal page is shown.
void CloudUI::reshowCurrentPage(bool afterDelete) {
    if (!hasSelectedPage_) {
        if (afterDelete) showSSHPage();
        return;
    }
    showPage(selectedPage_);
}

void CloudUI::closeActiveViews() {
    // A page's root leaves the content area before its view is destroyed.
    if (shown_ && !shownOwned_) releaseContent();
    if (activeShell_) {
        // A kept shell is only let go of: it stays open in shellCache_. Otherwise it is closed and
        // erased, which destroys it. The setting is read now, so turning it off applies to the
        // shell on screen at the next switch.
        if (!keepShell_) {
            activeShell_->close();
            shellCache_.erase(activeShellId_);
        }
        activeShell_ = nullptr;
        activeShellId_ = 0;
    }
    if (!activeView_) return;
    // The snapshot is taken before close(), while the view still has its state. A view without a
    // cache key leaves nothing behind.
    if (auto key = activeView_->cacheKey()) pageCaches_[activeKind_][*key] = activeView_->snapshot();
    activeView_->close();
    activeView_.reset();
}

// Stores the choice and closes nothing itself; closeActiveViews and showPageNow read it at the
// next switch.
void CloudUI::setKeepShell(bool keep) {
    keepShell_ = keep;
    QSettings().setValue(kPrefKeepShell, keep);
}

// With shells open for servers 3, 5 and 9 and keepServerId 5, the ones for 3 and 9 are closed. An
// id that is not in the cache closes them all.
void CloudUI::clearInactiveShells(int64_t keepServerId) {
    for (auto it = shellCache_.begin(); it != shellCache_.end();) {
        if (it->first == keepServerId) {
            ++it;
            continue;
        }
        // Cleared before the erase destroys the view, or activeView() would return a dangling
        // pointer.
        if (activeShell_ == it->second.get()) activeShell_ = nullptr;
        it->second->close();
        // erase returns the following entry, so this branch must not advance the iterator itself.
        it = shellCache_.erase(it);
    }
}

void CloudUI::closeCachedShells() {
    // A shell on screen still has its root in the content area; it is taken out before the view
    // and its root are destroyed.
    if (shown_ && !shownOwned_ && activeShell_) releaseContent();
    for (auto& [id, view] : shellCache_) view->close();
    shellCache_.clear();
    activeShell_ = nullptr;
}

// ---------------------------------------------------------------- servers

Result<std::vector<Server>> CloudUI::loadServers() {
    auto servers = store_.listServers();
    if (!servers) return servers;
    // Brings the selection in line with the list just read, before either caller below asks for
    // the selected servers. A failed read returns earlier and leaves the selection untouched.
    selection_.ensure(*servers);
    return servers;
}

Result<std::optional<Server>> CloudUI::currentSelectedServer() {
    auto servers = VX_TRY(loadServers());
    // An empty optional means there is no server to use; an error means the store could not be
    // read. showPageNow treats the two differently.
    return selection_.primaryFrom(servers);
}

Result<std::vector<Server>> CloudUI::currentSelectedServers() {
    auto servers = VX_TRY(loadServers());
    return selection_.selectedFrom(servers);
}

void CloudUI::handleServerSelection(const Server& server) {
    // The live state from the window system, not the last event's.
    const bool control = QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;
    // Whether Control was held is settled before asking, because the answer may come long after
    // the key was released. The id is copied for the same reason.
    leaveActiveViewThen([this, control, id = server.id] {
        if (control) selection_.toggle(id);
        else selection_.select(id);
        // The list is redrawn before the page is, so the new selection shows even when opening the
        // page fails.
        refreshServerSidebar();
        reshowCurrentPage();
    });
}

void CloudUI::selectServers(const std::vector<int64_t>& ids) {
    // An empty list is ignored, so this call cannot clear the selection.
    if (ids.empty()) return;
    leaveActiveViewThen([this, ids] {
        selection_.selectAll(ids);
        refreshServerSidebar();
        reshowCurrentPage();
    });
}

void CloudUI::refreshServerSidebar() { serverSidebar_->refresh(); }

// ---------------------------------------------------------------- close

double CloudUI::leftPaneOffset() const { return leftSplit_->offset(); }
double CloudUI::rightPaneOffset() const { return rightSplit_->offset(); }

void CloudUI::setPaneOffsets(double left, double right) {
    leftSplit_->setOffset(left);
    rightSplit_->setOffset(right);
}

void CloudUI::persistLayoutPrefs() {
    QSettings prefs;
    prefs.setValue(kPrefLeftPaneOffset, leftSplit_->offset());
    prefs.setValue(kPrefRightPaneOffset, rightSplit_->offset());
    // Written out now, without waiting for the settings object to do it in its own time.
    prefs.sync();
}

void CloudUI::runCloseSequence() {
    // Runs once, however often the window is told to close.
    if (closing_) return;
    // Set before anything else: late answers in leaveActiveViewThen and queued page requests test
    // it and give up.
    closing_ = true;
    closeActiveViews();
    // Done before the bounded wait below, so the pane positions are saved whatever the remote work
    // does.
    persistLayoutPrefs();
    if (stopStatusWatch_) {
        stopStatusWatch_();
        stopStatusWatch_ = nullptr;
    }
    // Nothing new starts from here; running remote work is cut off and
    // waited for a bounded time, so the window goes at once whatever runs
    // (an upgrade, a task that never ends, a silent server). The store is
    // closed after the window, by its owner.
    (void)finishBackgroundWork(kCloseWorkWait);
    // The shared connections go only after the wait, which gives cancelled work its chance to end
    // first.
    if (hooks_.closeBackgroundPool) hooks_.closeBackgroundPool();
    closeCachedShells();
    if (hooks_.closeStatusLights) hooks_.closeStatusLights();
    if (activityLight_) {
        // The receiver is unhooked before the light closes, so no report can reach a closed light.
        setAppActivityHandler(nullptr);
        activityLight_->close();
    }
    // Sent at the end, when views, shells and connections are closed but the window object still
    // exists.
    emit closed();
}

}  // namespace vx
