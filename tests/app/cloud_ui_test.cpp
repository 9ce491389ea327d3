/*
 * Runs the main window against a real store, with status probes that answer offline, and checks
 * its pages, selection, zoom, settings and log. A test adds its servers to the store, calls
 * start(), and then clicks sidebar buttons through open(). Where the handling of page views
 * matters, the registry builds FakeView objects, which write each call they get into a Journal
 * held by the test, so the order of calls can be compared as a list. Saved settings outlive a
 * window, so a second start() acts as a restart of the app.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QSettings>
#include <QTest>
#include <QAction>
#include <QMenu>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/cloud_ui.h"
#include "common/logger.h"
#include "store/file_data_key.h"
#include "store/store.h"
#include "ui/activity_indicator.h"
#include "ui/app_identity.h"
#include "ui/dialogs.h"
#include "ui/split_pane.h"
#include "ui/tooltip.h"
#include "ui/zoom.h"

namespace vx {
namespace {

// A real store in a private folder, with a key file for the secrets.
class TestStore {
public:
    // Failures throw, as a constructor cannot return an error and gtest reports the exception as a
    // failed test.
    TestStore() {
        // The process id keeps parallel test processes apart and the counter keeps the stores of
        // one process apart, as in cloud_ui_store_4711_1 followed by cloud_ui_store_4711_2.
        dir_ = testing::TempDir() + "cloud_ui_store_" + std::to_string(getpid()) + "_" + std::to_string(++counter_);
        std::filesystem::create_directories(dir_);
        auto opened = Store::open(dir_ + "/servers.db", std::make_shared<FileDataKeyProvider>(dir_ + "/secrets.key"));
        if (!opened) throw std::runtime_error(opened.error().message);
        store_ = std::move(*opened);
    }
    ~TestStore() {
        (void)store_->close();
        // The store is closed first, so its database is no longer in use when the folder goes.
        // Some tests have closed it by then, which is why the result of that close is ignored.
        std::filesystem::remove_all(dir_);
    }
    Store& operator*() { return *store_; }
    Store* operator->() { return store_.get(); }
    int64_t add(const std::string& host, const std::string& name = "") {
        auto s = store_->addServer(name, "", "", host, "root", "secret");
        if (!s) throw std::runtime_error(s.error().message);
        return s->id;
    }

private:
    // Shared by the stores of the process and raised before use, so the first folder ends in 1.
    static inline int counter_ = 0;
    std::string dir_;
    std::unique_ptr<Store> store_;
};

// A page view that records what the window does with it.
struct FakeView : PageView {
    // Kept outside the view, because the window builds and destroys views as pages change while
    // the record has to cover them all. The test owns it, and it must outlive the window.
    struct Journal {
        std::vector<std::string> events;
        std::vector<std::vector<int64_t>> serverIds;
        std::function<void()> leave;  // the open question's "yes"
    };
    FakeView(Journal& j, std::vector<Server> servers, bool cached)
        : journal(j), servers(std::move(servers)), cached(cached), widget(new QLabel("fake page")) {
        // Reads this->servers, since the parameter of the same name has been moved from and hides
        // the member.
        std::vector<int64_t> ids;
        for (const auto& s : this->servers) ids.push_back(s.id);
        journal.serverIds.push_back(ids);
        journal.events.push_back("build");
    }
    // The view owns its widget. Deleting a QWidget also takes it out of its parent, so the window
    // will not delete it a second time.
    ~FakeView() override { delete widget; }
    QWidget* root() override { return widget; }
    void start() override { journal.events.push_back("start"); }
    void close() override { journal.events.push_back("close"); }
    // No key means that this view is not cached. A cached view uses the id of its first server, or
    // 0 when there is none.
    std::optional<int64_t> cacheKey() const override {
        if (!cached) return std::nullopt;
        return servers.empty() ? 0 : servers.front().id;
    }
    // Takes the key without a check, so it is meant for cached views. For the server with id 1 the
    // text is "snapshot of 1", which shows in the journal whose snapshot came back.
    std::any snapshot() const override { return std::string("snapshot of ") + std::to_string(*cacheKey()); }
    // any_cast throws if the snapshot holds another type, so a mix-up between pages would not pass
    // unnoticed.
    void applySnapshot(const std::any& s) override {
        journal.events.push_back("apply " + std::any_cast<std::string>(s));
    }
    // A guarded view holds on to `leave` as if its question were open.
    void askToLeave(std::function<void()> leave) override {
        // Agrees at once, inside the call, so an unguarded view leaves no "ask" in the journal.
        if (!guarded) return leave();
        journal.events.push_back("ask");
        // Nothing more happens until the test calls journal.leave(); not calling it stands for a
        // question still open.
        journal.leave = std::move(leave);
    }
    Journal& journal;
    // Set by the page factory after construction, so a guarded view differs in nothing but its
    // answer to askToLeave().
    bool guarded = false;
    std::vector<Server> servers;
    bool cached;
    QWidget* widget;
};

// Reads the whole file at once. A file that cannot be opened gives an empty string, so a search in
// a missing log fails at the check and does not throw.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Each test starts with cleared settings, a new log and an empty store. The window is not built in
// SetUp, because tests first add servers or write preferences that it reads when it starts.
class CloudUITest : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings persist between tests and would otherwise carry zoom, pane offsets and the like
        // from one to the next.
        QSettings().clear();
        logPath = testing::TempDir() + "cloud_ui_" + std::to_string(getpid()) + ".log";
        // Deleted before the logger is pointed at it, so the checks see lines of this test alone.
        std::remove(logPath.c_str());
        resetAppLoggerForTest(logPath);
        // Collects the text and drops the title. Dialogs go to this list, so no test hangs on a
        // message waiting for a click.
        setDialogInterceptor([this](const QString&, const QString& text) { dialogs << text; });
    }
    void TearDown() override {
        // The window goes first, while the interceptor and the log are still in place for anything
        // it reports on the way out.
        ui.reset();
        setDialogInterceptor(nullptr);
        resetAppLoggerForTest("");
        std::remove(logPath.c_str());
    }
    CloudUI& start(PageRegistry pages = {}) {
        // Status checks that fail at once: nothing here touches the network.
        StatusProbes offline{
            .checkConnection = [](const Server&) -> Status { return fail(ErrorCode::Connect, "offline"); },
            .ping = [](const Server&) { return std::string("-"); },
            .resolveIP = [](const Server& s) { return s.host; },
            .hostname = [](const Server&) { return std::string(); },
        };
        // On a second call the new window is built before the old one is destroyed, as the
        // assignment comes last. Tests that need the old one gone first call ui.reset()
        // themselves.
        ui = std::make_unique<CloudUI>(*qApp, *store, std::move(pages), CloudUI::CloseHooks{}, std::move(offline));
        return *ui;
    }
    // Clicks a sidebar button as the user would.
    void open(PageKind kind) { ui->menuButton(kind)->click(); }
    // Gives an empty text when there is no content or no such label, so a wrong page fails the
    // comparison and does not crash the test.
    QString contentText(const char* name) const {
        auto* label = ui->currentContent() ? ui->currentContent()->findChild<QLabel*>(name) : nullptr;
        return label ? label->text() : QString();
    }
    // Key events and real pane sizes need a window that is exposed and active. A failed wait is
    // recorded as a failure but leaves this helper alone, not the test.
    void showAndActivate() {
        ui->window()->resize(1400, 900);
        ui->window()->show();
        ui->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(ui->window()));
        ASSERT_TRUE(QTest::qWaitForWindowActive(ui->window()));
    }

    // Declared before the window, which holds a reference to it, so it is also destroyed after it.
    TestStore store;
    std::unique_ptr<CloudUI> ui;
    QStringList dialogs;
    std::string logPath;
};

// With settings cleared and no servers, these are the values the window falls back to by itself.
TEST_F(CloudUITest, FirstStartDefaults) {
    CloudUI& w = start();
    EXPECT_EQ(w.window()->windowTitle(), "Vexarin");
    EXPECT_DOUBLE_EQ(w.leftPaneOffset(), 0.22);
    EXPECT_DOUBLE_EQ(w.rightPaneOffset(), 0.72) << "room for server names at the default size";
    EXPECT_FLOAT_EQ(w.uiScale(), 1.0f);
    EXPECT_TRUE(w.keepShell());
    EXPECT_EQ(w.selectedPage(), PageKind::Ssh);
    EXPECT_EQ(w.statusBar()->text(),
              "Pick a page on the left. Use the server list on the right to choose the active host.");
    EXPECT_EQ(contentText("placeholderTitle"), "No server selected.");
    EXPECT_EQ(contentText("placeholderMessage"), "Add a server, then highlight it on the right to open its SSH shell here.");
    auto* empty = w.serverPanel()->findChild<QLabel*>();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text(), "No servers configured yet.");
}

TEST_F(CloudUITest, WithNoServersEveryPageShowsItsPlaceholder) {
    start();
    for (const PageInfo& page : pageTable()) {
        open(page.kind);
        EXPECT_EQ(ui->selectedPage(), page.kind);
        // The empty text of the SSH page is checked in FirstStartDefaults.
        if (page.kind == PageKind::Ssh) continue;
        EXPECT_EQ(contentText("placeholderTitle"), page.placeholderTitle) << page.id;
        EXPECT_EQ(contentText("placeholderMessage"), page.placeholderMessage) << page.id;
    }
    // A few texts pinned literally, so a slip in the table shows.
    open(PageKind::Users);
    EXPECT_EQ(contentText("placeholderMessage"),
              "Add a server first, then select it on the right to inspect and manage user accounts.");
    open(PageKind::LocalLog);
    EXPECT_EQ(contentText("placeholderTitle"), "Logs");
    EXPECT_EQ(contentText("placeholderMessage"),
              "Add a server first, then select it on the right to browse /var/log on that machine.");
    EXPECT_TRUE(dialogs.isEmpty());
}

TEST_F(CloudUITest, PagesWithoutAViewNameTheSelectedServer) {
    // Added before start(). Nothing is clicked in the server list afterwards, so the window must
    // pick the first server on its own.
    store.add("db.example");
    start();
    EXPECT_EQ(contentText("placeholderTitle"), "SSH");
    EXPECT_EQ(contentText("placeholderMessage"), "root@db.example");
    open(PageKind::Scheduler);
    EXPECT_EQ(contentText("placeholderTitle"), "Scheduler");
    EXPECT_EQ(contentText("placeholderMessage"), "root@db.example");
}

TEST_F(CloudUITest, HighlightFollowsTheShownPage) {
    start();
    for (PageKind shown : {PageKind::Firewall, PageKind::System, PageKind::Ssh}) {
        open(shown);
        for (const PageInfo& page : pageTable()) {
            // Checked for each page in the table, so a highlight left on the page shown before
            // fails as well. The last round goes back to the start page.
            const Importance want = page.kind == shown ? Importance::Success : Importance::Medium;
            EXPECT_EQ(ui->menuButton(page.kind)->importance(), want) << page.id;
        }
    }
}

TEST_F(CloudUITest, SidebarButtonsCarryLabelsAndHelp) {
    start();
    EXPECT_EQ(ui->menuButton(PageKind::FileSystem)->text(), "File System");
    EXPECT_EQ(ui->menuButton(PageKind::LocalLog)->text(), "Logs");
    EXPECT_EQ(ui->menuButton(PageKind::Update)->tooltipText(), "Run apt update and upgrade on the selected server.");
    EXPECT_EQ(ui->menuButton(PageKind::Ssh)->toolTip(), "Open the shell for the selected server.");
    EXPECT_FALSE(ui->menuButton(PageKind::Firewall)->icon().isNull());
}

TEST_F(CloudUITest, CloseWritesSplitOffsetsThatTheNextStartRestores) {
    start();
    showAndActivate();
    ui->setPaneOffsets(0.3, 0.65);
    // Lets the layout run; the sizes read next would otherwise still be the old ones.
    QCoreApplication::processEvents();
    // The laid-out panes follow the fractions.
    const QList<int> sizes = ui->rightSplit()->sizes();
    // Pixels are whole numbers, so the share of the first pane is compared within one percent.
    EXPECT_NEAR(double(sizes[0]) / (sizes[0] + sizes[1]), 0.65, 0.01);

    bool closed = false;
    QObject::connect(ui.get(), &CloudUI::closed, [&] { closed = true; });
    ui->window()->close();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(ui->window()->isVisible());
    EXPECT_TRUE(ui->activityLight()->isClosed());
    // Far stricter than the check on the panes: the stored number is the fraction that was set,
    // not one worked out again from rounded pixel widths.
    EXPECT_NEAR(QSettings().value(kPrefLeftPaneOffset).toDouble(), 0.3, 1e-9);
    EXPECT_NEAR(QSettings().value(kPrefRightPaneOffset).toDouble(), 0.65, 1e-9);

    // The restart: a new window that has nothing but the saved settings to go by.
    start();
    EXPECT_NEAR(ui->leftPaneOffset(), 0.3, 1e-9);
    EXPECT_NEAR(ui->rightPaneOffset(), 0.65, 1e-9);
}

TEST_F(CloudUITest, DraggingTheDividerChangesTheStoredOffset) {
    start();
    showAndActivate();
    SplitPane* split = ui->rightSplit();
    const int total = split->sizes()[0] + split->sizes()[1];
    // The second size is the remainder, so an odd total is kept: 1001 becomes 500 and 501.
    split->setSizes({total / 2, total - total / 2});
    // setSizes does not emit this signal, and it is the signal that tells the window about a drag.
    emit split->splitterMoved(total / 2, 1);  // as QSplitter does after a drag
    EXPECT_NEAR(ui->rightPaneOffset(), 0.5, 0.01);
}

TEST_F(CloudUITest, StoredScaleIsValidated) {
    // 2.5 and 0.5 lie outside the accepted range and fall back to 1.0, not to the nearest limit.
    // 0.8 and 1.6 are taken as stored.
    const struct {
        double stored;
        float want;
    } cases[] = {{2.5, 1.0f}, {0.8, 0.8f}, {0.5, 1.0f}, {1.6, 1.6f}};
    for (const auto& c : cases) {
        QSettings().setValue(kPrefUiScale, c.stored);
        start();
        EXPECT_FLOAT_EQ(ui->uiScale(), c.want) << c.stored;
        // The application font starts from 10 points, so 1.6 gives 16 and the refused 2.5 gives
        // 10.
        EXPECT_NEAR(QApplication::font().pointSizeF(), 10.0 * c.want, 0.01);
        // The window must be gone before the next round writes its value, so that each start reads
        // the new one.
        ui.reset();
    }
}

// At a large zoom the pages need more than the default window size; the
// window is centred at the size it really gets and never starts off the
// screen's top-left edge.
TEST_F(CloudUITest, ShownWindowIsCentredAtItsRealSize) {
    for (double scale : {1.0, 1.6}) {
        QSettings().setValue(kPrefUiScale, scale);
        start();
        ui->showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(ui->window()));
        // Leaves time for a move or resize that follows the first showing.
        QTest::qWait(50);
        const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect frame = ui->window()->frameGeometry();
        EXPECT_GE(frame.left(), avail.left()) << scale;
        EXPECT_GE(frame.top(), avail.top()) << scale;
        // Centring can be checked when the frame fits the screen. Two pixels are allowed for
        // rounding.
        if (frame.width() <= avail.width())
            EXPECT_NEAR(frame.center().x(), avail.center().x(), 2) << scale;
        else  // wider than the screen: as much of it shown as fits
            EXPECT_EQ(frame.left(), avail.left()) << scale;
        ui.reset();
    }
}

TEST_F(CloudUITest, KeepShellPreferenceIsRead) {
    QSettings().setValue(kPrefKeepShell, false);
    start();
    EXPECT_FALSE(ui->keepShell());
    // The setter writes the preference at once, with no need to close the window first.
    ui->setKeepShell(true);
    EXPECT_TRUE(QSettings().value(kPrefKeepShell).toBool());
}

TEST_F(CloudUITest, ZoomShortcuts) {
    // Starts two steps below the top. Five presses of 0.1 would reach 2.3, but the scale goes to
    // 1.9, then 2.0, and stays there.
    QSettings().setValue(kPrefUiScale, 1.8);
    start();
    showAndActivate();
    for (int i = 0; i < 5; ++i) QTest::keyClick(ui->window(), Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_FLOAT_EQ(ui->uiScale(), 2.0f);
    EXPECT_EQ(ui->statusBar()->text(), "UI scale 200%");
    // Saved with the zoom itself, since the window is still open here.
    EXPECT_NEAR(QSettings().value(kPrefUiScale).toDouble(), 2.0, 1e-6);

    QTest::keyClick(ui->window(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_FLOAT_EQ(ui->uiScale(), 1.0f);
    EXPECT_EQ(ui->statusBar()->text(), "UI scale 100%");

    // The equals key zooms in too, so a plus that needs Shift is not required. From 100% this
    // gives 110%, and two presses of minus lead to 90%.
    QTest::keyClick(ui->window(), Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(ui->statusBar()->text(), "UI scale 110%");
    QTest::keyClick(ui->window(), Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(ui->window(), Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(ui->statusBar()->text(), "UI scale 90%");
    EXPECT_NEAR(QApplication::font().pointSizeF(), 9.0, 0.01);
}

// The gear looks like a button, so it is one: its menu zooms and tells
// where the app keeps its data and log.
TEST_F(CloudUITest, TheGearOpensTheAppMenu) {
    start();
    auto* gear = ui->window()->findChild<QToolButton*>("settingsIcon");
    ASSERT_NE(gear, nullptr);
    ASSERT_NE(gear->menu(), nullptr);
    // Separators carry no label, so they are left out before the order of the entries is compared.
    QStringList labels;
    for (QAction* a : gear->menu()->actions())
        if (!a->isSeparator()) labels << a->text();
    EXPECT_EQ(labels, (QStringList{"Zoom In", "Zoom Out", "Actual Size", "Open Data Folder", "Open Log File",
                                   "About Vexarin"}));
    // Does nothing for an unknown label. The list compared just above covers that case.
    auto trigger = [&](const QString& label) {
        for (QAction* a : gear->menu()->actions())
            if (a->text() == label) a->trigger();
    };
    trigger("Zoom In");
    EXPECT_FLOAT_EQ(ui->uiScale(), 1.1f);
    trigger("Actual Size");
    EXPECT_FLOAT_EQ(ui->uiScale(), 1.0f);
    // Emptied so that the count below belongs to the About entry alone.
    dialogs.clear();
    trigger("About Vexarin");
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_TRUE(dialogs[0].contains(QString::fromStdString("Log file: " + logPath))) << dialogs[0].toStdString();
}

TEST_F(CloudUITest, ZoomGrowsOrdinaryControls) {
    start();
    showAndActivate();
    TooltipButton* button = ui->menuButton(PageKind::Services);
    const int before = button->sizeHint().height();
    // Set on the zoom root directly, without the shortcut, to test how the controls follow the
    // scale.
    ui->zoomRoot()->setScale(1.5f);
    QCoreApplication::processEvents();
    // Asks for clearly more than 1.3 times the height and not exactly 1.5, as the parts of a size
    // hint need not all grow alike.
    EXPECT_GT(button->sizeHint().height(), before * 1.3);
    // 27 is 18 times 1.5, so the icon follows the scale in full.
    EXPECT_EQ(button->iconSize(), QSize(27, 27));
}

TEST_F(CloudUITest, SafeUIActionCatchesAFault) {
    start();
    // The exception must end inside safeUIAction; if it got out, the test itself would fail with
    // it.
    ui->safeUIAction("explode", [] { throw std::runtime_error("kaboom"); });
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0], QString::fromStdString("application error in explode; see log file: " + logPath));
    const std::string log = readFile(logPath);
    EXPECT_NE(log.find("ui action start: explode\n"), std::string::npos) << log;
    // The line break and tab at the end show that indented detail lines follow the message.
    EXPECT_NE(log.find("panic in ui action explode: kaboom\n\t"), std::string::npos) << log;
    // A failed action has a start line and a fault line but no end line, so the log tells which
    // actions ran to their end.
    EXPECT_EQ(log.find("ui action end: explode"), std::string::npos) << log;

    // The window stays usable, and a good action logs its end.
    ui->safeUIAction("open users page", [this] { ui->showUsersPage(); });
    EXPECT_NE(readFile(logPath).find("ui action end: open users page\n"), std::string::npos);
    EXPECT_EQ(ui->selectedPage(), PageKind::Users);
}

TEST_F(CloudUITest, StoreErrorShowsADialogAndKeepsTheContent) {
    start();
    open(PageKind::Users);
    // The pointer is kept to show that the content is still the same widget and not an equal copy.
    QWidget* before = ui->currentContent();
    (void)store->close();
    open(PageKind::Services);
    // Comparing the whole list also makes sure that the error is shown once.
    EXPECT_EQ(dialogs, QStringList{"store is closed"});
    EXPECT_EQ(ui->currentContent(), before);
    const std::string log = readFile(logPath);
    EXPECT_NE(log.find("showServicesPage: currentSelectedServer failed: store is closed"), std::string::npos);
}

TEST_F(CloudUITest, StoreErrorWhileSwitchingLeavesTheShownViewInPlace) {
    FakeView::Journal journal;
    PageRegistry pages;
    pages[PageKind::Services] = [&](const PageRequest& r) { return std::make_unique<FakeView>(journal, r.servers, true); };
    pages[PageKind::Users] = [&](const PageRequest& r) { return std::make_unique<FakeView>(journal, r.servers, false); };
    store.add("a.example");
    start(std::move(pages));
    open(PageKind::Services);
    PageView* view = ui->activeView();
    ASSERT_NE(view, nullptr);
    QWidget* before = ui->currentContent();
    ASSERT_EQ(before, view->root());
    // Drops the calls from opening the page, so the journal shows what the failed switch did,
    // which should be nothing.
    journal.events.clear();

    (void)store->close();
    open(PageKind::Users);
    EXPECT_EQ(dialogs, QStringList{"store is closed"});
    EXPECT_EQ(ui->currentContent(), before) << "the content area was emptied";
    EXPECT_EQ(ui->activeView(), view);
    // The window is never shown in this test, so isVisible() would be false either way.
    // isVisibleTo() asks whether the widget would be seen if the window were.
    EXPECT_TRUE(before->isVisibleTo(ui->window()));
    // Page, highlight and content must agree: after the failed switch all three still stand for
    // Services.
    EXPECT_EQ(ui->selectedPage(), PageKind::Services);
    EXPECT_EQ(ui->menuButton(PageKind::Services)->importance(), Importance::Success);
    EXPECT_EQ(ui->menuButton(PageKind::Users)->importance(), Importance::Medium);
    EXPECT_TRUE(journal.events.empty()) << "the shown view was closed";
    ui.reset();  // while the journal its view writes to exists
}

TEST_F(CloudUITest, PageProtocolWithViewsAndCaches) {
    FakeView::Journal journal;
    PageRegistry pages;
    // Services and Firewall are cached and Users is not, so the test can leave a cached page
    // through one that stores nothing.
    pages[PageKind::Services] = [&](const PageRequest& r) { return std::make_unique<FakeView>(journal, r.servers, true); };
    pages[PageKind::Firewall] = [&](const PageRequest& r) { return std::make_unique<FakeView>(journal, r.servers, true); };
    pages[PageKind::Users] = [&](const PageRequest& r) { return std::make_unique<FakeView>(journal, r.servers, false); };
    const int64_t a = store.add("a.example");
    const int64_t b = store.add("b.example");
    const int64_t c = store.add("c.example");
    start(std::move(pages));

    open(PageKind::Services);
    // No snapshot exists yet, so the view is started without an apply.
    EXPECT_EQ(journal.events, (std::vector<std::string>{"build", "start"}));
    EXPECT_EQ(journal.serverIds.back(), (std::vector<int64_t>{a}));
    EXPECT_EQ(ui->currentContent(), ui->activeView()->root());

    open(PageKind::Users);  // leaving services stores its snapshot
    open(PageKind::Services);
    // Three builds for Services, Users and Services again. Users is closed without leaving a
    // snapshot, and the second Services view gets the stored one before its start, so it can show
    // old data while it loads.
    EXPECT_EQ(journal.events, (std::vector<std::string>{"build", "start", "close", "build", "start", "close", "build",
                                                        "apply snapshot of " + std::to_string(a), "start"}));

    // The firewall page gets every selected server, in list order.
    ui->selection().toggle(c);
    ui->selection().toggle(b);
    journal.events.clear();
    open(PageKind::Firewall);
    // c was switched on before b, yet the page gets a, b, c: the order of the list counts, not
    // that of the clicks.
    EXPECT_EQ(journal.serverIds.back(), (std::vector<int64_t>{a, b, c}));
    const std::string log = readFile(logPath);
    EXPECT_NE(log.find("showFirewallPage: connect dispatched for 3 server(s)"), std::string::npos);
    EXPECT_NE(log.find("showServicesPage: connect dispatched for root@a.example"), std::string::npos);

    // Closing the window closes the shown view.
    journal.events.clear();
    // One view covers the three servers, so a single close is expected.
    ui->window()->close();
    EXPECT_EQ(journal.events, (std::vector<std::string>{"close"}));
}

// A page (the fleet board) hands servers over: they become the sidebar's
// selection, the first the primary, and the page asked for is shown once
// the asking page's handler has returned.
TEST_F(CloudUITest, APageOpensServersInAnotherPage) {
    // Declared before the window's pages are built, as the views keep a reference to it.
    FakeView::Journal journal;
    PageRegistry pages;
    pages[PageKind::Fleet] = [&](const PageRequest& r) { return std::make_unique<FakeView>(journal, r.servers, false); };
    pages[PageKind::Firewall] = [&](const PageRequest& r) { return std::make_unique<FakeView>(journal, r.servers, false); };
    const int64_t a = store.add("a.example");
    const int64_t b = store.add("b.example");
    const int64_t c = store.add("c.example");
    start(std::move(pages));
    open(PageKind::Fleet);
    PageView* board = ui->activeView();
    journal.events.clear();

    // c is named first and so becomes the primary, although a stands above it in the list.
    ui->openServersInPage({c, a}, PageKind::Firewall);
    // The asking view must still exist when the call returns, because a real page would make this
    // call from one of its own handlers.
    EXPECT_EQ(ui->activeView(), board) << "switched inside the asking page's handler";
    EXPECT_TRUE(journal.events.empty());
    // The switch is queued, and a few rounds leave room for events that queue further ones.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(ui->selectedPage(), PageKind::Firewall);
    EXPECT_EQ(ui->selection().primary(), c);
    EXPECT_EQ(ui->selection().selected(), (std::set<int64_t>{a, c}));
    EXPECT_EQ(journal.serverIds.back(), (std::vector<int64_t>{a, c})) << "list order, as every page gets them";
    auto buttons = ui->serverPanel()->findChildren<TooltipButton*>("selectServer");
    ASSERT_EQ(buttons.size(), 3);
    // The three looks of a row: High for selected but not primary, Low for not selected, Success
    // for the primary.
    EXPECT_EQ(buttons[0]->importance(), Importance::High);
    EXPECT_EQ(buttons[1]->importance(), Importance::Low);
    EXPECT_EQ(buttons[2]->importance(), Importance::Success);

    // An empty list changes neither the selection nor the page, even though another page was
    // named.
    ui->openServersInPage({}, PageKind::Services);
    QCoreApplication::processEvents();
    EXPECT_EQ(ui->selectedPage(), PageKind::Firewall) << "nothing to open";
    EXPECT_EQ(ui->selection().selected(), (std::set<int64_t>{a, c}));
    (void)b;
    ui.reset();  // while the journal its views write to exists
}

// A view with work to lose is asked before a page switch, a change of the
// selected server and the window's close; nothing changes until it agrees,
// and what it agreed to does not ask again.
TEST_F(CloudUITest, AViewWithWorkToLoseIsAskedBeforeItGoes) {
    FakeView::Journal journal;
    PageRegistry pages;
    pages[PageKind::Services] = [&](const PageRequest& r) {
        auto view = std::make_unique<FakeView>(journal, r.servers, false);
        // Set before the view is handed over, so it asks from the first attempt to leave.
        view->guarded = true;
        return view;
    };
    pages[PageKind::Users] = [&](const PageRequest& r) { return std::make_unique<FakeView>(journal, r.servers, false); };
    const int64_t a = store.add("a.example");
    const int64_t b = store.add("b.example");
    start(std::move(pages));
    // The window has to be visible, or the later check that a held-back close leaves it open would
    // mean nothing.
    showAndActivate();
    bool closed = false;
    QObject::connect(ui.get(), &CloudUI::closed, [&] { closed = true; });

    open(PageKind::Services);
    PageView* services = ui->activeView();
    journal.events.clear();
    open(PageKind::Users);
    EXPECT_EQ(journal.events, (std::vector<std::string>{"ask"}));
    // The question is still open, so the old view, the page choice and the selection must all be
    // as before.
    EXPECT_EQ(ui->activeView(), services);
    EXPECT_EQ(ui->selectedPage(), PageKind::Services);
    journal.leave();
    // After the yes, the held-back switch goes on from where it stopped. There is no second "ask"
    // in the list.
    EXPECT_EQ(journal.events, (std::vector<std::string>{"ask", "close", "build", "start"}));
    EXPECT_EQ(ui->selectedPage(), PageKind::Users);

    open(PageKind::Services);
    journal.events.clear();
    // The page stays the same here, but its view is built for the old server, so a new selection
    // also means losing it.
    ui->selectServers({b});
    EXPECT_EQ(journal.events, (std::vector<std::string>{"ask"}));
    EXPECT_EQ(ui->selection().primary(), a) << "the selection waits for the answer";
    journal.leave();
    EXPECT_EQ(ui->selection().primary(), b);
    // The same page is built again for b, and the new view is guarded as well, which the close
    // below relies on.
    EXPECT_EQ(journal.events, (std::vector<std::string>{"ask", "close", "build", "start"}));
    EXPECT_EQ(journal.serverIds.back(), (std::vector<int64_t>{b}));

    journal.events.clear();
    ui->window()->close();
    EXPECT_EQ(journal.events, (std::vector<std::string>{"ask"}));
    // While the question is open the window must neither hide nor report that it closed.
    EXPECT_FALSE(closed);
    EXPECT_TRUE(ui->window()->isVisible());
    // The yes finishes the close by itself; the user does not have to close the window again.
    journal.leave();
    EXPECT_TRUE(closed);
    EXPECT_EQ(journal.events, (std::vector<std::string>{"ask", "close"}));
    EXPECT_FALSE(ui->window()->isVisible());
    ui.reset();  // while the journal its views write to exists
}

TEST_F(CloudUITest, ServerRowsShowTheSelection) {
    const int64_t alpha = store.add("alpha.example", "Alpha");
    const int64_t beta = store.add("beta.example");
    start();
    auto buttons = ui->serverPanel()->findChildren<TooltipButton*>("selectServer");
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->text(), "Alpha");
    EXPECT_EQ(buttons[0]->importance(), Importance::Success);
    // This server was added without a name, so its row shows a waiting text and not the host.
    EXPECT_EQ(buttons[1]->text(), "Connecting...");
    EXPECT_EQ(buttons[1]->importance(), Importance::Low);

    // Qt keeps the modifiers of the last input event; start from none.
    QTest::keyClick(ui->window(), Qt::Key_A);
    buttons[1]->click();
    EXPECT_EQ(ui->selection().primary(), beta);
    // Fetched again after each change of the selection, so the checks do not rely on buttons from
    // before it.
    buttons = ui->serverPanel()->findChildren<TooltipButton*>("selectServer");
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[1]->importance(), Importance::Success);
    EXPECT_EQ(buttons[0]->importance(), Importance::Low);

    // Control-click adds the server and makes it the primary.
    QTest::keyPress(ui->window(), Qt::Key_Control, Qt::ControlModifier);
    // click() carries no modifiers, so the row has to learn of the held Control key from the
    // application's keyboard state, set by the key press above.
    buttons[0]->click();
    // Released again so that the key does not stay down for whatever runs next.
    QTest::keyRelease(ui->window(), Qt::Key_Control);
    buttons = ui->serverPanel()->findChildren<TooltipButton*>("selectServer");
    // Control-click moves the primary to Alpha and keeps the other server selected, so its look
    // changes from Success to High and not to Low.
    EXPECT_EQ(buttons[0]->importance(), Importance::Success);
    EXPECT_EQ(buttons[1]->importance(), Importance::High);
    EXPECT_EQ(ui->selection().selected(), (std::set<int64_t>{alpha, beta}));
}

}  // namespace
}  // namespace vx
