// The processes page against the throw-away sshd. The sessions find a ps
// double first on PATH that logs every probe (and can be slowed down)
// before it runs the real ps, so the tests can count probes and catch two
// running at once. Kills go through sudo with the test user's password.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <sstream>
#include <thread>

#include "admin/processes/process_display.h"
#include "admin/processes/processes_model.h"
#include "admin/processes/processes_view.h"
#include "admin/support/doubles_sshd.h"
#include "admin/support/local_runner.h"
#include "app/cloud_ui.h"
#include "app/server_sidebar.h"
#include "common/text.h"
#include "remote/pool.h"
#include "store/file_data_key.h"
#include "store/store.h"
#include "support/gui_wait.h"
#include "support/ssh_test_server.h"
#include "ui/app_activity.h"
#include "ui/dialogs.h"
#include "ui/theme.h"
#include "ui/tooltip.h"
#include "ui/failure_banner.h"

namespace vx {
namespace {

using namespace std::chrono_literals;
using test::settleBackgroundWork;
using test::waitFor;

// A process of the test user that first burns a little CPU and then
// becomes "sleep N" (same PID): with a share of CPU time it ranks
// among the 120 busiest even on a machine with many idle processes. A
// thread waits for it, so once killed it never lingers as a zombie.
class UserSleep {
public:
    UserSleep() {
        const passwd* pw = getpwnam(test::testUser().name.c_str());
        if (!pw) return;
        const uid_t uid = pw->pw_uid;
        const gid_t gid = pw->pw_gid;
        pid_ = fork();
        if (pid_ == 0) {
            if (setgid(gid) != 0 || setuid(uid) != 0) _exit(126);
            const std::string script = "i=0; while [ $i -lt 300000 ]; do i=$((i+1)); done; exec sleep " + seconds_;
            execl("/bin/sh", "sh", "-c", script.c_str(), nullptr);
            _exit(127);
        }
        if (pid_ > 0) reaper_ = std::thread([this] {
            int status = 0;
            waitpid(pid_, &status, 0);
            killedBy_ = WIFSIGNALED(status) ? WTERMSIG(status) : -1;
            done_ = true;
        });
    }
    ~UserSleep() {
        if (pid_ > 0 && !done_) kill(pid_, SIGKILL);
        if (reaper_.joinable()) reaper_.join();
    }
    pid_t pid() const { return pid_; }
    // Its command line, unique to this test process (ctest runs tests in
    // parallel, each with its own sleeper).
    std::string args() const { return "sleep " + seconds_; }
    bool done() const { return done_; }
    int killedBy() const { return killedBy_; }

private:
    std::string seconds_ = std::to_string(900000 + getpid() % 90000);
    pid_t pid_ = -1;
    std::thread reaper_;
    std::atomic<bool> done_{false};
    std::atomic<int> killedBy_{0};
};

class ProcessesViewE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root (test sshd, a process of the test user)";
        log_ = shared_.file("ps.log");
        delay_ = shared_.file("ps.delay");
        auto s = test::startSshdWithDoubles(shared_, {"ps"}, {"VX_PS_LOG=" + log_, "VX_PS_DELAY_FILE=" + delay_});
        ASSERT_TRUE(s) << s.error().what();
        server_ = std::move(*s);
        home_ = std::make_unique<test::TempHome>();
        setDialogInterceptor([this](const QString& title, const QString& text) {
            dialogs_.push_back(title + ": " + text);
        });
        setConfirmInterceptor([this](const QString& title, const QString& text) {
            confirms_.push_back(title + ": " + text);
            return true;
        });
    }
    void TearDown() override {
        setDialogInterceptor({});
        setConfirmInterceptor({});
        settleBackgroundWork();
        sharedBackgroundSSH().closeAll();
        home_.reset();
        server_.reset();
    }

    // How many probes reached the server, and whether two ever overlapped.
    int probesSeen() const { return count("start"); }
    int overlaps() const { return count("overlap"); }
    int count(const std::string& word) const {
        std::istringstream lines(test::readFile(log_));
        int n = 0;
        for (std::string line; std::getline(lines, line);) n += line == word;
        return n;
    }

    static bool shows(const ProcessesView& view, int pid) {
        for (const auto& p : view.filteredProcesses())
            if (p.pid == pid) return true;
        return false;
    }
    static bool loaded(const ProcessesView& view) {
        return view.statusLabel()->text().endsWith("process(es), updating every 3 seconds");
    }
    // Runs the event loop for a while (ticks and deliveries happen).
    static void spin(std::chrono::milliseconds d) {
        waitFor([] { return false; }, static_cast<int>(d.count()));
    }

    QWidget window_;
    test::TempDir shared_;
    std::string log_, delay_;
    std::unique_ptr<test::SshTestServer> server_;
    std::unique_ptr<test::TempHome> home_;
    std::vector<QString> dialogs_;
    std::vector<QString> confirms_;
};

TEST_F(ProcessesViewE2E, ListFilterAndKillThroughSudo) {
    UserSleep sleeper;
    ASSERT_GT(sleeper.pid(), 0);
    const int pid = sleeper.pid();
    ProcessesView view(&window_, server_->userServer(1));  // password stored: sudo works
    window_.resize(1200, 800);
    view.root()->setParent(&window_);
    view.root()->resize(1200, 800);
    EXPECT_EQ(view.statusLabel()->text(), "Loading processes...");
    EXPECT_EQ(view.detailsLabel()->text(), "Top remote processes by CPU and memory usage.");
    EXPECT_EQ(appActivityCount(), 0) << "construction starts nothing";
    EXPECT_EQ(probesSeen(), 0);

    view.setRefreshInterval(500ms);
    view.start();
    // Listed once its shell has become sleep (the first loads may catch it
    // still counting).
    auto listedAsSleep = [&] {
        for (const auto& p : view.filteredProcesses())
            if (p.pid == pid) return p.command == "sleep";
        return false;
    };
    ASSERT_TRUE(waitFor(listedAsSleep, 60000))
        << view.statusLabel()->text().toStdString() << " " << view.detailsLabel()->text().toStdString();
    EXPECT_TRUE(loaded(view)) << view.statusLabel()->text().toStdString();
    EXPECT_LE(view.filteredProcesses().size(), 120u);

    // Filter to it: one row, its texts, the match line.
    const QString query = " " + QString::fromStdString(sleeper.args());
    view.searchEntry()->setText(query);
    auto* model = view.listView()->model();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(view.detailsLabel()->text(), "1 process(es) match \"" + query + "\"");
    auto text = [&](size_t column) { return model->index(0, static_cast<int>(column)).data().toString(); };
    EXPECT_EQ(text(kNameColumn), "sleep");
    EXPECT_EQ(text(kPidColumn), QString::number(pid));
    EXPECT_EQ(text(kUserColumn).toStdString(), test::testUser().name) << "the owner, not who runs the probe";
    EXPECT_EQ(text(kPathColumn).toStdString(), sleeper.args());
    EXPECT_TRUE(text(kCpuColumn).endsWith("%"));

    // Its kill button: confirm, then kill -9 through sudo; the row's button
    // is disabled while the kill runs.
    const QRect cell = view.listView()->visualRect(model->index(0, ProcessesModel::kKillColumn));
    QTest::mouseClick(view.listView()->viewport(), Qt::LeftButton, {},
                      ProcessesDelegate::killButtonRect(cell).center());
    ASSERT_EQ(confirms_.size(), 1u);
    EXPECT_EQ(confirms_[0].toStdString(), "Kill Process: Kill process " + std::to_string(pid) + " (sleep)?");
    EXPECT_EQ(view.statusLabel()->text().toStdString(), "Killing " + std::to_string(pid) + " ...");
    EXPECT_TRUE(view.isBusy(pid));
    ASSERT_TRUE(waitFor([&] { return sleeper.done(); }));
    EXPECT_EQ(sleeper.killedBy(), SIGKILL);

    // Gone at the next refresh; the filter line follows the load.
    ASSERT_TRUE(waitFor([&] { return !shows(view, pid) && loaded(view); }));
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(view.detailsLabel()->text(), "0 process(es) match \"" + query + "\"");
    EXPECT_EQ(view.statusLabel()->text(), "0 process(es), updating every 3 seconds");
    EXPECT_FALSE(view.isBusy(pid));
    EXPECT_TRUE(dialogs_.empty()) << dialogs_.front().toStdString();
    EXPECT_EQ(overlaps(), 0);

    view.searchEntry()->clear();
    EXPECT_GT(model->rowCount(), 1);
    EXPECT_EQ(view.detailsLabel()->text(), "Top remote processes by CPU and memory usage.");
    view.close();
}

TEST_F(ProcessesViewE2E, AFailedKillKeepsTheRowsAndSaysWhy) {
    ProcessesView view(&window_, server_->userServer(2));
    // Above the kernel's PID limit: kill itself refuses.
    const ProcessInfo missing{4194304 + 7, 0, 0, "00:01", "00:00:00", "ghost", "ghost --x"};
    view.killProcess(missing);
    EXPECT_TRUE(view.isBusy(missing.pid));
    settleBackgroundWork();
    EXPECT_EQ(view.statusLabel()->text(), "Kill failed");
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_TRUE(dialogs_[0].startsWith("Error: ")) << dialogs_[0].toStdString();
    EXPECT_FALSE(view.isBusy(missing.pid));
    EXPECT_EQ(probesSeen(), 0) << "a failed kill reloads nothing";
}

TEST_F(ProcessesViewE2E, PauseStopsRefreshingAndLeavingStopsTheTask) {
    ProcessesView view(&window_, server_->userServer(3));
    view.setRefreshInterval(200ms);
    view.start();
    ASSERT_TRUE(waitFor([&] { return view.probesStarted() >= 3; }));
    ASSERT_TRUE(waitFor([&] { return loaded(view); }));

    view.pauseButton()->click();
    EXPECT_TRUE(view.paused());
    EXPECT_EQ(view.statusLabel()->text(), "Updates paused");
    EXPECT_EQ(view.pauseButton()->importance(), Importance::Warning);
    settleBackgroundWork();
    const int pausedAt = probesSeen();
    spin(1200ms);  // six intervals
    EXPECT_EQ(probesSeen(), pausedAt);
    EXPECT_EQ(view.statusLabel()->text(), "Updates paused");

    // The refresh button still works while paused; the status stays.
    view.refreshButton()->click();
    settleBackgroundWork();
    EXPECT_EQ(probesSeen(), pausedAt + 1);
    EXPECT_EQ(view.statusLabel()->text(), "Updates paused");

    // Resuming loads at once and says so until that load lands.
    view.pauseButton()->click();
    EXPECT_FALSE(view.paused());
    EXPECT_EQ(view.statusLabel()->text(), "Updating every 3 seconds");
    EXPECT_EQ(view.pauseButton()->importance(), Importance::Low);
    EXPECT_TRUE(view.probeInFlight());
    ASSERT_TRUE(waitFor([&] { return probesSeen() >= pausedAt + 4; }));

    // Leaving the page: the probe in flight is dropped, no new one starts.
    view.close();
    settleBackgroundWork();
    const int closedAt = probesSeen();
    const int startedAt = view.probesStarted();
    spin(1000ms);
    EXPECT_EQ(probesSeen(), closedAt);
    EXPECT_EQ(view.probesStarted(), startedAt);
    view.loadAsync();
    view.start();
    EXPECT_EQ(view.probesStarted(), startedAt) << "a closed page starts nothing";
    EXPECT_EQ(overlaps(), 0);
}

TEST_F(ProcessesViewE2E, ASlowServerSkipsTicksInsteadOfQueueingThem) {
    test::writeFile(delay_, "1\n");  // every probe takes a second or more
    ProcessesView view(&window_, server_->userServer(4));
    view.setRefreshInterval(100ms);
    view.start();
    ASSERT_TRUE(waitFor([&] { return probesSeen() >= 1; }));
    // A refresh asked for during a probe runs once after it, not alongside.
    view.refreshButton()->click();
    view.refreshButton()->click();
    spin(3500ms);  // 35 ticks
    view.close();
    settleBackgroundWork();
    EXPECT_EQ(overlaps(), 0);
    EXPECT_LE(probesSeen(), 5) << "ticks during a probe must be dropped";
    EXPECT_GE(probesSeen(), 2);
    EXPECT_EQ(probesSeen(), view.probesStarted());
    EXPECT_EQ(count("end"), probesSeen()) << "every probe ran to its end";
}

TEST_F(ProcessesViewE2E, SortAndRefreshKeepSelectionAndScrollWithoutResets) {
    UserSleep sleeper;  // a process that stays listed for the whole test
    ASSERT_GT(sleeper.pid(), 0);
    const int pid = sleeper.pid();
    ProcessesView view(&window_, server_->userServer(5));
    window_.resize(1200, 500);
    view.root()->setParent(&window_);
    view.root()->resize(1200, 500);
    window_.show();
    view.setRefreshInterval(300ms);
    view.start();
    ASSERT_TRUE(waitFor([&] { return shows(view, pid) && view.filteredProcesses().size() > 20; }, 60000));
    int resets = 0;
    QObject::connect(view.listView()->model(), &QAbstractItemModel::modelReset, [&] { ++resets; });

    // Select it and scroll so that the list is not at its top.
    view.toggleSort("pid");  // ascending
    EXPECT_EQ(view.order(), (ProcessOrder{"pid", false}));
    view.selectPid(pid);
    QScrollBar* scroll = view.listView()->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0);
    scroll->setValue(scroll->maximum() / 2);
    const int offset = scroll->value();

    // A few refreshes land.
    const int before = view.probesStarted();
    ASSERT_TRUE(waitFor([&] { return view.probesStarted() >= before + 3; }));
    EXPECT_EQ(view.selectedPid(), pid);
    EXPECT_EQ(scroll->value(), offset);

    // Header clicks: CPU descending -> name ascending -> memory descending
    // -> again memory, now ascending. Selection and scroll stay.
    QHeaderView* header = view.sortBar();
    auto clickColumn = [&](int section) {
        const int x = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    };
    clickColumn(kCpuColumn);
    EXPECT_EQ(view.order(), (ProcessOrder{"cpu", true}));
    clickColumn(kNameColumn);
    EXPECT_EQ(view.order(), (ProcessOrder{"name", false}));
    const auto byName = view.filteredProcesses();
    for (size_t i = 1; i < byName.size(); ++i)
        EXPECT_LE(toLower(byName[i - 1].command), toLower(byName[i].command)) << i;
    clickColumn(kUserColumn);
    EXPECT_EQ(view.order(), (ProcessOrder{"user", false}));
    const auto byUser = view.filteredProcesses();
    for (size_t i = 1; i < byUser.size(); ++i)
        EXPECT_LE(toLower(byUser[i - 1].user), toLower(byUser[i].user)) << i;
    clickColumn(kMemColumn);
    EXPECT_EQ(view.order(), (ProcessOrder{"mem", true}));
    clickColumn(kMemColumn);
    EXPECT_EQ(view.order(), (ProcessOrder{"mem", false}));
    EXPECT_EQ(view.selectedPid(), pid);
    EXPECT_EQ(scroll->value(), offset);
    EXPECT_EQ(header->model()->headerData(kPathColumn, Qt::Horizontal, Qt::ToolTipRole).toString(), "Sort by path");
    EXPECT_EQ(header->model()->headerData(kUserColumn, Qt::Horizontal, Qt::DisplayRole).toString(), "USER");
    EXPECT_EQ(header->model()->headerData(kUserColumn, Qt::Horizontal, Qt::ToolTipRole).toString(), "Sort by user");

    // The shown rows are the model's rows, in the chosen order.
    auto* model = view.listView()->model();
    const auto shown = view.filteredProcesses();
    ASSERT_EQ(model->rowCount(), static_cast<int>(shown.size()));
    for (int i = 0; i < model->rowCount(); ++i)
        ASSERT_EQ(model->index(i, kPidColumn).data().toString().toInt(), shown[static_cast<size_t>(i)].pid) << i;
    EXPECT_EQ(resets, 0) << "refreshes and re-sorts update rows in place";
    view.close();
    window_.hide();
}

// A zoom (a larger inherited font) widens the columns and heightens the
// rows to fit their texts again; nothing remote is needed for that.
TEST_F(ProcessesViewE2E, ColumnsAndRowsRefitWhenTheFontGrows) {
    ProcessesView view(&window_, server_->userServer(6));
    QHeaderView* header = view.sortBar();
    QHeaderView* rows = view.listView()->verticalHeader();
    QFont font = view.root()->font();
    font.setPointSizeF(10.0);
    view.root()->setFont(font);
    const int nameWidth = header->sectionSize(0);
    const int rowHeight = rows->defaultSectionSize();
    font.setPointSizeF(16.0);
    view.root()->setFont(font);
    EXPECT_GT(header->sectionSize(0), nameWidth * 14 / 10);
    EXPECT_GT(rows->defaultSectionSize(), rowHeight * 13 / 10);
    EXPECT_LE(rows->defaultSectionSize(), QFontMetrics(view.listView()->font()).height() + 12);
}

// Rows are one line of text with a little air, so a normal window shows
// dozens of processes; the kill button still fits inside its row. The
// column header is drawn in the dark theme's colours, not as a light bar.
// The owner column names root for the server's own sshd.
TEST_F(ProcessesViewE2E, CompactRowsThemedHeaderAndOwners) {
    ProcessesView view(&window_, server_->userServer(7));
    window_.resize(1200, 800);
    view.root()->setParent(&window_);
    view.root()->resize(1200, 800);
    window_.show();
    view.start();
    ASSERT_TRUE(waitFor([&] { return loaded(view); }, 30000)) << view.statusLabel()->text().toStdString();
    QTableView* list = view.listView();
    ASSERT_GT(list->model()->rowCount(), 30) << "this machine runs more than 30 processes";

    const int lineHeight = QFontMetrics(list->font()).height();
    const int rowHeight = list->rowHeight(0);
    EXPECT_LE(rowHeight, lineHeight + 12) << "line height " << lineHeight;
    EXPECT_GE(rowHeight, lineHeight);
    EXPECT_GE(list->viewport()->height() / rowHeight, 30) << "an 800 px page shows at least 30 processes";
    const QRect cell = list->visualRect(list->model()->index(0, ProcessesModel::kKillColumn));
    const QRect button = ProcessesDelegate::killButtonRect(cell);
    EXPECT_TRUE(cell.contains(button)) << "the kill button fits its row";
    EXPECT_GE(button.height(), 16) << "and is big enough to hit";

    // Sample the header's background beside the first title (left padding).
    QHeaderView* header = view.sortBar();
    const QImage image = header->grab().toImage();
    const QColor background = image.pixelColor(2, image.height() / 2);
    EXPECT_EQ(background.rgb(), colors::kSurface.rgb()) << background.name().toStdString();
    EXPECT_LT(background.lightness(), 80) << "a light header on the dark page";

    // The test sshd runs as root; whichever of its processes is listed
    // (listener or the session's privileged half) shows that owner.
    auto rootSshd = [&] {
        for (const auto& p : view.filteredProcesses())
            if (p.command == "sshd" && p.user == "root") return true;
        return false;
    };
    ASSERT_TRUE(waitFor(rootSshd, 15000));
    // The column shows it (other tests' sshd sessions may run as other
    // accounts, so only "some sshd as root" is certain).
    view.searchEntry()->setText("sshd");
    bool shownAsRoot = false;
    for (int i = 0; i < list->model()->rowCount(); ++i) {
        if (list->model()->index(i, kNameColumn).data().toString() != "sshd") continue;
        const QString owner = list->model()->index(i, kUserColumn).data().toString();
        EXPECT_NE(owner, "-") << "every process has an owner";
        shownAsRoot = shownAsRoot || owner == "root";
    }
    EXPECT_TRUE(shownAsRoot);
    view.close();
    window_.hide();
}

TEST_F(ProcessesViewE2E, AFailingServerShowsTheBannerWithoutDialogs) {
    Server gone = server_->userServer(6);
    const test::RefusingLoopbackPort refusing;
    gone.host = "127.0.0.1:" + std::to_string(refusing.port());  // nobody listens
    ProcessesView view(&window_, gone);
    view.setRefreshInterval(100ms);
    view.start();
    ASSERT_TRUE(waitFor([&] { return view.statusLabel()->text() == "Process load failed"; }));
    spin(800ms);  // several failing ticks
    view.loadAsync();  // asked for: the same banner, still no dialog
    spin(300ms);
    view.close();
    settleBackgroundWork();
    EXPECT_GE(view.probesStarted(), 2);
    EXPECT_TRUE(dialogs_.empty()) << "a server that stays down must not raise a dialog every refresh";
    auto* banner = view.root()->findChild<FailureBanner*>("failureBanner");
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisibleTo(view.root()));
    EXPECT_EQ(banner->reasonText(), QString("Connection refused on port %1").arg(refusing.port()));
    EXPECT_EQ(view.listView()->model()->rowCount(), 0);
    EXPECT_FALSE(view.detailsLabel()->text().isEmpty());
}

// In the main window: while the page is shown the sidebar's status watcher
// skips its SSH checks (the page probes the server anyway); leaving the
// page ends its refresh and the checks come back.
TEST_F(ProcessesViewE2E, InTheWindowTheSidebarSkipsItsChecksAndLeavingStopsProbes) {
    const std::string dir = shared_.file("store");
    std::filesystem::create_directories(dir);
    auto store = Store::open(dir + "/servers.db", std::make_shared<FileDataKeyProvider>(dir + "/secrets.key"));
    ASSERT_TRUE(store) << store.error().what();
    const Server u = server_->userServer(0);
    ASSERT_TRUE((*store)->addServer("procs", "", "", u.host, u.username, u.password));
    std::atomic<int> checks{0};
    StatusProbes probes{
        .checkConnection = [&checks](const Server&) -> Status {
            ++checks;
            return {};
        },
        .ping = [](const Server&) { return std::string("1ms"); },
        .resolveIP = [](const Server&) { return std::string("127.0.0.1"); },
        .hostname = [](const Server&) { return std::string("test"); },
    };
    PageRegistry pages;
    pages[PageKind::Processes] = [](const PageRequest& r) -> std::unique_ptr<PageView> {
        return std::make_unique<ProcessesView>(r.host.hostWindow(), r.servers.front());
    };
    {
        CloudUI ui(*qApp, **store, std::move(pages), CloudUI::CloseHooks{}, probes);
        ASSERT_TRUE(waitFor([&] { return checks > 0; }));
        ui.showPage(PageKind::Processes);
        auto* view = dynamic_cast<ProcessesView*>(ui.activeView());
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(waitFor([&] { return loaded(*view); }));
        if (const char* shots = std::getenv("VX_SCREENSHOT_DIR")) {
            // For looking at the page: run under Xvfb with this set.
            ui.window()->resize(1400, 900);
            ui.window()->show();
            view->selectPid(view->filteredProcesses().at(2).pid);
            waitFor([] { return false; }, 500);
            ui.window()->grab().save(QString(shots) + "/processes-page.png");
            view->pauseButton()->click();
            view->searchEntry()->setText("ss");
            waitFor([] { return false; }, 300);
            ui.window()->grab().save(QString(shots) + "/processes-paused-filtered.png");
            view->searchEntry()->clear();
            view->pauseButton()->click();
            ui.window()->resize(900, 620);  // the narrowest useful window
            waitFor([] { return false; }, 300);
            ui.window()->grab().save(QString(shots) + "/processes-narrow.png");
        }
        // Wait for a watcher refresh that began after the switch to pass.
        waitFor([&] { return false; }, 1500);
        const int checksShown = checks;
        ASSERT_TRUE(waitFor([&] { return probesSeen() >= 2; }, 10000)) << "the 3-second refresh runs";
        EXPECT_EQ(checks, checksShown) << "no SSH check while the page is shown";

        ui.showPage(PageKind::Services);  // a placeholder here
        EXPECT_EQ(ui.activeView(), nullptr);
        settleBackgroundWork();
        const int probesLeft = probesSeen();
        ASSERT_TRUE(waitFor([&] { return checks > checksShown + 1; }, 10000)) << "checks resume";
        waitFor([&] { return false; }, 3500);  // more than one refresh interval
        EXPECT_EQ(probesSeen(), probesLeft) << "no probe after leaving the page";
    }
    (void)(*store)->close();
}

}  // namespace
}  // namespace vx
