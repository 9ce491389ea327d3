// The firewall page against three servers at once: two throw-away sshds
// whose sessions find the ufw double (one) or the firewall-cmd double
// (other) first on PATH, and a third that is unreachable: a listener that
// accepts the TCP connection but never says a word, or, once closed, a
// refused port. ss runs for real. Logins are root, so the rule scripts
// run directly and sudo's secure_path never hides a double.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <filesystem>

#include "admin/firewall/firewall_model.h"
#include "admin/firewall/firewall_view.h"
#include "admin/support/doubles_sshd.h"
#include "admin/support/local_runner.h"
#include "admin/support/local_shell.h"
#include "remote/pool.h"
#include "support/gui_wait.h"
#include "support/ssh_test_server.h"
#include "ui/app_activity.h"
#include "ui/dialogs.h"
#include "ui/theme.h"
#include "ui/failure_banner.h"

namespace vx {
namespace {

using test::settleBackgroundWork;
using test::waitFor;

// A loopback port that completes the TCP handshake (the kernel does that
// for a listening socket) but never sends an SSH banner.
class SilentListener {
public:
    // Binds to port 0 so the kernel picks a free port, then asks which one it was. If binding or
    // listening fails, port_ stays 0.
    SilentListener() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Nothing ever calls accept: up to the backlog, the kernel completes handshakes by itself
        // and clients then wait for a banner.
        if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 16) != 0) return;
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~SilentListener() { close(); }
    // Connections still waiting in the queue are reset; new ones refused.
    void close() {
        // The :: is needed to reach the system call, since the member function hides it. Resetting
        // fd_ makes a second close harmless, which matters because tests, TearDown and the
        // destructor all call it.
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Still gives the old number after close(), so the dead server's address stays the same while
    // its behaviour turns from silent to refusing.
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Holds the two live servers, the dead one and recorders for dialogs and questions. Tests drive a
// FirewallView and then compare what it shows with the state files the doubles keep on disk.
class FirewallViewE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root (test sshd)";
        ufwState_ = ufwShared_.file("state");
        fwdState_ = fwdShared_.file("state");
        std::filesystem::create_directories(ufwState_);
        std::filesystem::create_directories(fwdState_);
        test::writeFile(ufwState_ + "/ufw.active", "");
        test::writeFile(ufwState_ + "/ufw.rules", "65011/tcp\n");
        // Both files start with the same rule, because a firewalld reload replaces the runtime set
        // with the permanent one and would otherwise drop the seed.
        test::writeFile(fwdState_ + "/firewalld.runtime", "65012/udp\n");
        test::writeFile(fwdState_ + "/firewalld.permanent", "65012/udp\n");
        // The state folder reaches the double through the session's environment, so a rule changed
        // over SSH lands in the file the test reads.
        auto a = test::startSshdWithDoubles(ufwShared_, {"ufw"}, {"VX_DOUBLE_STATE_DIR=" + ufwState_});
        ASSERT_TRUE(a) << a.error().what();
        ufwSshd_ = std::move(*a);
        auto b = test::startSshdWithDoubles(fwdShared_, {"firewall-cmd"}, {"VX_DOUBLE_STATE_DIR=" + fwdState_});
        ASSERT_TRUE(b) << b.error().what();
        fwdSshd_ = std::move(*b);
        home_ = std::make_unique<test::TempHome>();

        ufw_ = ufwSshd_->rootServer(1);
        fwd_ = fwdSshd_->rootServer(2);
        dead_.id = 3;
        // The listener got its port when the fixture was constructed, before SetUp runs, so the
        // number is already known here.
        dead_.host = "127.0.0.1:" + std::to_string(silent_.port());
        dead_.username = "root";
        dead_.password = "unused";

        // Dialogs are recorded as "title: text" instead of being shown, which would block the
        // test. The expected strings below use that joined form.
        setDialogInterceptor([this](const QString& title, const QString& text) {
            dialogs_.push_back(title + ": " + text);
        });
        setConfirmInterceptor([this](const QString& title, const QString& text) {
            confirms_.push_back(title + ": " + text);
            // answer_ is looked up at the moment of each question, so a test can swap it between
            // two steps.
            return answer_(title);
        });
    }
    // Also runs when SetUp skipped, so it must cope with servers that were never started. The
    // order matters: closing the listener frees any probe stuck in a handshake, so the background
    // work can settle; pooled connections then close before their sshds go.
    void TearDown() override {
        silent_.close();
        // The interceptors capture this fixture and would dangle in the next test if left
        // installed.
        setDialogInterceptor({});
        setConfirmInterceptor({});
        settleBackgroundWork();
        sharedBackgroundSSH().closeAll();
        home_.reset();
        ufwSshd_.reset();
        fwdSshd_.reset();
    }

    std::vector<Server> allThree() const { return {ufw_, fwd_, dead_}; }

    // Loads with the dead server refusing at once.
    void loadRefused(FirewallView& view) {
        // The port must be closed before start(), or the dead server's probe would hang waiting
        // for a banner.
        silent_.close();
        view.start();
        // A fatal assertion leaves only this helper, not the calling test, so a timeout here is
        // followed by the test's own checks.
        ASSERT_TRUE(waitFor([&] { return !view.loading(); }, 60000));
        settleBackgroundWork();
    }
    // All three fields are needed, since the same port can be listed on both servers. The pointer
    // leads into the model's rows, so copy the row before anything that may reload them. Null
    // means no such row.
    const FirewallPortRow* findRow(const FirewallView& view, int64_t serverId, const std::string& spec,
                                   const std::string& protocol) const {
        for (const auto& r : view.model()->rows())
            if (r.serverId == serverId && r.activity.portSpec == spec && r.activity.protocol == protocol) return &r;
        return nullptr;
    }
    // Reads the double's own file rather than the view, which proves that a change reached the
    // server.
    std::string ufwRules() const { return test::readFile(ufwState_ + "/ufw.rules"); }
    std::string fwdRules() const { return test::readFile(fwdState_ + "/firewalld.permanent"); }

    // The add-rule form is looked up among this window's children, not the view's. Views are
    // locals of each test, so they are gone before this window is.
    QWidget window_;
    test::TempDir ufwShared_, fwdShared_;
    std::string ufwState_, fwdState_;
    std::unique_ptr<test::SshTestServer> ufwSshd_, fwdSshd_;
    std::unique_ptr<test::TempHome> home_;
    SilentListener silent_;
    Server ufw_, fwd_, dead_;
    std::vector<QString> dialogs_, confirms_;
    // Says yes to every question unless a test replaces it.
    std::function<bool(const QString&)> answer_ = [](const QString&) { return true; };
};

TEST_F(FirewallViewE2E, RowsOfAnsweringServersDoNotWaitForADeadOne) {
    FirewallView view(&window_, allThree());
    EXPECT_EQ(view.statusLabel()->text(), "Loading firewall activity...");
    EXPECT_EQ(view.detailsLabel()->text().toStdString(), kFirewallInitialDetails);
    EXPECT_EQ(appActivityCount(), 0) << "construction starts nothing";
    view.start();

    // Both live servers' rows arrive while the silent one still holds its
    // probe (the SSH handshake waits for a banner that never comes).
    ASSERT_TRUE(waitFor([&] {
        // 65011 and 65012 are the rules seeded in SetUp, one for each live server.
        return findRow(view, 1, "65011", "tcp") && findRow(view, 2, "65012", "udp");
    }, 15000)) << view.statusLabel()->text().toStdString();
    // One unfinished probe keeps the whole page loading, although rows are already shown.
    EXPECT_TRUE(view.loading());
    const std::string waiting = view.statusLabel()->text().toStdString();
    // The number in front is left out of the match; the tail must name the dead server alone.
    EXPECT_NE(waiting.find(" server(s) (waiting for " + dead_.userLabel() + ")"), std::string::npos) << waiting;
    EXPECT_TRUE(dialogs_.empty());

    // Rows are grouped by server and sorted by port inside each group.
    const auto& rows = view.model()->rows();
    // Comparing each row with the one before it is enough to prove the whole order. The port is
    // compared only within a server, as it starts again from a low number in the next group.
    for (size_t i = 1; i < rows.size(); ++i) {
        const auto& a = rows[i - 1];
        const auto& b = rows[i];
        ASSERT_LE(a.serverLabel, b.serverLabel);
        if (a.serverLabel == b.serverLabel) {
            EXPECT_LE(a.activity.port, b.activity.port) << a.serverLabel;
        }
    }
    // Each live sshd shows up with its process and this page's connection.
    const FirewallPortRow* sshd = findRow(view, 1, std::to_string(ufwSshd_->port()), "tcp");
    ASSERT_NE(sshd, nullptr);
    EXPECT_EQ(sshd->activity.process, "sshd");
    // At least one, because the probe itself came in over an SSH connection to this port.
    EXPECT_GE(sshd->activity.connections, 1);
    EXPECT_EQ(sshd->serverLabel, ufw_.userLabel());

    // The dead server fails on its own: its error in the details and on
    // the banner, named, without a dialog; the other rows stay.
    silent_.close();
    ASSERT_TRUE(waitFor([&] { return !view.loading(); }, 30000));
    settleBackgroundWork();
    const std::string details = view.detailsLabel()->text().toStdString();
    EXPECT_NE(details.find("  Errors: " + dead_.userLabel() + ": "), std::string::npos) << details;
    EXPECT_NE(details.find(ufw_.userLabel() + ": Listening ports"), std::string::npos) << details;
    // The message is built only when the check fails, and then the list has a first entry to read.
    EXPECT_TRUE(dialogs_.empty()) << dialogs_.front().toStdString();
    auto* banner = view.root()->findChild<FailureBanner*>("failureBanner");
    ASSERT_NE(banner, nullptr);
    // The window is never shown, so isVisible() would be false for every child. isVisibleTo asks
    // whether the banner would appear once the root does.
    EXPECT_TRUE(banner->isVisibleTo(view.root()));
    EXPECT_TRUE(banner->reasonText().startsWith(QString::fromStdString(dead_.userLabel() + ": ")))
        << banner->reasonText().toStdString();
    EXPECT_EQ(banner->reasonText().count('\n'), 0) << "only the dead server is named";
    // The total counts the servers asked, including the one that failed.
    EXPECT_EQ(view.statusLabel()->text().toStdString(),
              std::to_string(view.model()->rowCount()) + " open port row(s) across 3 server(s)");
    EXPECT_NE(findRow(view, 1, "65011", "tcp"), nullptr);
    EXPECT_NE(findRow(view, 2, "65012", "udp"), nullptr);
    EXPECT_EQ(view.tableView()->verticalHeader()->defaultSectionSize(), FirewallView::kRowHeight);
}

TEST_F(FirewallViewE2E, AddAndRemoveARuleOnAllServers) {
    FirewallView view(&window_, allThree());
    loadRefused(view);
    dialogs_.clear();

    // Add through the form: asked once for all three, done on the two
    // that answer, and the third's failure named.
    view.showAddRuleDialog();
    auto* form = window_.findChild<QDialog*>("firewallAddRuleDialog");
    ASSERT_NE(form, nullptr);
    // The spaces are typed on purpose: the question, the busy key and the stored rule must all
    // carry the plain 65100.
    form->findChild<QLineEdit*>("firewallRulePort")->setText(" 65100 ");
    EXPECT_EQ(form->findChild<QComboBox*>("firewallRuleProtocol")->currentText(), "tcp");
    for (auto* b : form->findChildren<QPushButton*>())
        if (b->text() == "Add") b->click();
    ASSERT_EQ(confirms_.size(), 1u);
    EXPECT_EQ(confirms_[0], "Add Firewall Rule: Add firewall rule 65100/TCP to all 3 selected servers?");
    EXPECT_EQ(view.statusLabel()->text(), "Adding firewall rule 65100/TCP on selected server(s) ...");
    // The busy key has the lower-case form of firewallRuleKey, while the texts on screen show the
    // protocol in capitals.
    EXPECT_TRUE(view.isBusy("tcp/65100"));
    settleBackgroundWork();
    // The key must be released after a failure too, or the same rule could not be tried again.
    EXPECT_FALSE(view.isBusy("tcp/65100"));
    EXPECT_EQ(view.statusLabel()->text(), "Firewall update failed");
    // One dialog sums up all servers: the failed one with its reason first, then those that were
    // updated.
    ASSERT_EQ(dialogs_.size(), 1u);
    const std::string failure = dialogs_[0].toStdString();
    EXPECT_EQ(failure.rfind("Error: " + dead_.userLabel() + ": ", 0), 0u) << failure;
    EXPECT_NE(failure.find("\nUpdated on: " + ufw_.userLabel() + ", " + fwd_.userLabel()), std::string::npos)
        << failure;
    // A failure on one server does not roll back the others: both live ones keep the new rule.
    EXPECT_EQ(ufwRules(), "65011/tcp\n65100/tcp\n");
    EXPECT_EQ(fwdRules(), "65012/udp\n65100/tcp\n");

    // The refreshed list shows the new rule on both live servers.
    dialogs_.clear();
    view.loadAsync();
    ASSERT_TRUE(waitFor([&] { return !view.loading(); }));
    settleBackgroundWork();
    const FirewallPortRow* added = findRow(view, 1, "65100", "tcp");
    ASSERT_NE(added, nullptr);
    EXPECT_NE(findRow(view, 2, "65100", "tcp"), nullptr);

    // Deleting the row of one server removes the rule from every server.
    FirewallPortRow row = *added;
    confirms_.clear();
    dialogs_.clear();
    view.confirmDeleteRule(row);
    ASSERT_EQ(confirms_.size(), 1u) << "no extra question for a port that is not SSH's";
    EXPECT_EQ(confirms_[0], "Delete Firewall Rule: Remove firewall rule for 65100/TCP on all 3 selected servers?");
    EXPECT_EQ(view.statusLabel()->text(), "Deleting firewall rule 65100/TCP on selected server(s) ...");
    settleBackgroundWork();
    EXPECT_EQ(view.statusLabel()->text(), "Firewall update failed");
    // Only the added rule is gone; the seeded one on each server is untouched.
    EXPECT_EQ(ufwRules(), "65011/tcp\n");
    EXPECT_EQ(fwdRules(), "65012/udp\n");
}

TEST_F(FirewallViewE2E, BadInputAndASecondChangeOfTheSameRule) {
    FirewallView view(&window_, {ufw_, fwd_});
    loadRefused(view);
    dialogs_.clear();

    // The last argument is false for adding, as the rule files at the end of this test show. Port
    // 0 is below the valid range, so the call stops at the error.
    view.mutateRule("0", "tcp", false);
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_EQ(dialogs_[0], "Error: invalid port");
    EXPECT_EQ(appActivityCount(), 0) << "nothing is sent";

    // Through the form: a bad port keeps it open with the reason and the
    // typed text; nothing is sent.
    view.showAddRuleDialog();
    auto* form = window_.findChild<QDialog*>("firewallAddRuleDialog");
    ASSERT_NE(form, nullptr);
    form->findChild<QLineEdit*>("firewallRulePort")->setText("70000");
    for (auto* b : form->findChildren<QPushButton*>())
        if (b->text() == "Add") b->click();
    // 70000 is above 65535, so the form refuses it and stays open for correction.
    EXPECT_TRUE(form->isVisible());
    auto* problem = form->findChild<QLabel*>("firewallRuleProblem");
    ASSERT_NE(problem, nullptr);
    EXPECT_FALSE(problem->isHidden());
    EXPECT_FALSE(problem->text().isEmpty());
    EXPECT_EQ(form->findChild<QLineEdit*>("firewallRulePort")->text(), "70000");
    EXPECT_EQ(dialogs_.size(), 1u) << "no second error dialog";
    EXPECT_EQ(appActivityCount(), 0) << "nothing is sent";
    form->reject();
    // The form is a child of window_. Its destructor takes it off the parent's list, so it is not
    // freed a second time.
    delete form;

    view.mutateRule("65200-65210", "UDP", false);
    EXPECT_TRUE(view.isBusy("udp/65200-65210"));
    // Any status text written by the second call would overwrite this marker, so finding it
    // unchanged proves the call did nothing visible.
    view.statusLabel()->setText("marker");
    // Normalizing turns this into udp/65200-65210, the key that is already busy.
    view.mutateRule(" 65200 - 65210 ", "udp", false);  // the same rule: ignored silently
    EXPECT_EQ(view.statusLabel()->text(), "marker");
    ASSERT_TRUE(waitFor([&] { return !view.isBusy("udp/65200-65210"); }));
    // The test asks for no reload itself; the page starts one after a successful change, and the
    // rows checked below come from it.
    ASSERT_TRUE(waitFor([&] { return !view.loading() && appActivityCount() == 0; }));
    settleBackgroundWork();
    EXPECT_EQ(dialogs_.size(), 1u);
    // The same range is stored with a colon by ufw and with a dash by firewalld, yet both rows
    // show the dash form.
    EXPECT_EQ(ufwRules(), "65011/tcp\n65200:65210/udp\n");
    EXPECT_EQ(fwdRules(), "65012/udp\n65200-65210/udp\n");
    EXPECT_NE(findRow(view, 1, "65200-65210", "udp"), nullptr);
    EXPECT_NE(findRow(view, 2, "65200-65210", "udp"), nullptr);
}

TEST_F(FirewallViewE2E, RemovingTheRuleForTheSshPortAsksAgainNamingTheRisk) {
    // Written before the first load so that the sshd's own port, known only at run time, has a
    // rule to delete.
    test::writeFile(ufwState_ + "/ufw.rules", "65011/tcp\n" + std::to_string(ufwSshd_->port()) + "/tcp\n");
    FirewallView view(&window_, {ufw_});
    loadRefused(view);
    const FirewallPortRow* sshRow = findRow(view, 1, std::to_string(ufwSshd_->port()), "tcp");
    ASSERT_NE(sshRow, nullptr);
    // Copied because the same row is used for two deletions.
    const FirewallPortRow row = *sshRow;
    const std::string rule = std::to_string(ufwSshd_->port()) + "/TCP";

    // Yes to the first question, no to the warning: nothing happens.
    answer_ = [](const QString& title) { return title != "Connection At Risk"; };
    view.confirmDeleteRule(row);
    ASSERT_EQ(confirms_.size(), 2u);
    EXPECT_EQ(confirms_[0].toStdString(), "Delete Firewall Rule: Remove firewall rule for " + rule + " on " +
                                              ufw_.userLabel() + "?");
    const std::string warning = confirms_[1].toStdString();
    // Only the start of the warning is fixed; the wording after it is free.
    EXPECT_EQ(warning.rfind("Connection At Risk: The rule for " + rule + " may be what lets this app reach " +
                                ufw_.userLabel() + " (SSH port " + std::to_string(ufwSshd_->port()) + ") over SSH.",
                            0),
              0u)
        << warning;
    // Refusing the second question must stop the change before any work is queued, so no settling
    // is needed first.
    EXPECT_EQ(appActivityCount(), 0);
    EXPECT_NE(ufwRules().find(std::to_string(ufwSshd_->port()) + "/tcp"), std::string::npos);

    // Yes to both: the rule goes.
    answer_ = [](const QString&) { return true; };
    confirms_.clear();
    view.confirmDeleteRule(row);
    EXPECT_EQ(confirms_.size(), 2u);
    // Lets the removal finish; the wait after it covers the reload that the removal starts, and
    // the last call clears what remains.
    settleBackgroundWork();
    ASSERT_TRUE(waitFor([&] { return !view.loading(); }));
    settleBackgroundWork();
    EXPECT_EQ(ufwRules(), "65011/tcp\n");
}

TEST_F(FirewallViewE2E, ComingBackShowsTheCachedRowsAtOnceThenFreshOnes) {
    // Declared outside the block, because the snapshot has to outlive the view it came from.
    std::any kept;
    int rows = 0;
    {
        FirewallView first(&window_, {ufw_, fwd_});
        loadRefused(first);
        rows = first.model()->rowCount();
        ASSERT_GT(rows, 0);
        // The key equals the id of the first server in the list, here 1.
        EXPECT_EQ(first.cacheKey(), std::optional<int64_t>(1));
        kept = first.snapshot();
        first.close();
    }
    FirewallView again(&window_, {ufw_, fwd_});
    // Applied before start(), so the rows and labels checked next can come only from the snapshot
    // and not from a probe.
    again.applySnapshot(kept);
    EXPECT_EQ(again.model()->rowCount(), rows);
    EXPECT_EQ(again.statusLabel()->text().toStdString(),
              std::to_string(rows) + " open port row(s) across 2 server(s)");
    EXPECT_NE(again.detailsLabel()->text().toStdString().find(ufw_.userLabel() + ": "), std::string::npos);

    // A rule added behind the page's back appears with the fresh probe.
    test::writeFile(ufwState_ + "/ufw.rules", "65011/tcp\n65300/tcp\n");
    again.start();
    ASSERT_TRUE(waitFor([&] { return !again.loading(); }));
    settleBackgroundWork();
    EXPECT_NE(findRow(again, 1, "65300", "tcp"), nullptr);
}

TEST_F(FirewallViewE2E, ALoadThatEndsAfterCloseIsDropped) {
    FirewallView view(&window_, {ufw_, dead_});
    // With the port refusing, the dead server's probe ends quickly and the settling below does not
    // hang.
    silent_.close();
    view.start();
    // No events are processed between start() and close(), so the results can arrive only
    // afterwards. The untouched label and the empty model show that they were dropped.
    view.close();
    settleBackgroundWork();
    EXPECT_EQ(view.model()->rowCount(), 0);
    EXPECT_EQ(view.statusLabel()->text(), "Loading firewall activity...");
    EXPECT_TRUE(dialogs_.empty());
}

// Under Xvfb with VX_SCREENSHOT=path.png: the page as the app draws it.
TEST_F(FirewallViewE2E, Screenshot) {
    const char* path = std::getenv("VX_SCREENSHOT");
    if (!path) GTEST_SKIP() << "set VX_SCREENSHOT to a .png path";
    ScalableTheme().install(*qApp);
    FirewallView view(&window_, allThree());
    loadRefused(view);
    QWidget* root = view.root();
    root->resize(1100, 700);
    root->show();
    // The condition is never true, so this just runs the event loop for 300 ms to let painting
    // finish. The result is ignored for that reason.
    waitFor([] { return false; }, 300);
    ASSERT_TRUE(root->grab().save(path));
    view.showAddRuleDialog();
    auto* form = window_.findChild<QDialog*>("firewallAddRuleDialog");
    ASSERT_NE(form, nullptr);
    form->findChild<QLineEdit*>("firewallRulePort")->setText("8000-8100");
    waitFor([] { return false; }, 300);
    std::string formPath = path;
    // Puts the suffix before the extension: page.png becomes page-add.png. The path must contain a
    // dot, since insert throws when rfind finds none.
    formPath.insert(formPath.rfind('.'), "-add");
    ASSERT_TRUE(form->grab().save(QString::fromStdString(formPath)));
    form->reject();
    root->hide();
    root->setParent(nullptr);
}

}  // namespace
}  // namespace vx
