// The log page against the throw-away sshd, logged in as the unprivileged
// test user whose discovery and tail reads go through the real sudo. The
// files it follows are made here in the real /var/log under unique names
// and removed afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "admin/logs/log_remote.h"
#include "admin/logs/log_view.h"
#include "admin/support/local_shell.h"
#include "admin/support/page_e2e.h"
#include "support/gui_wait.h"
#include "ui/app_activity.h"
#include "ui/tooltip.h"
#include "ui/failure_banner.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::settleBackgroundWork;
using test::waitFor;

std::string text(const QLabel* label) { return label->text().toStdString(); }
std::string text(const QPlainTextEdit* edit) { return edit->toPlainText().toStdString(); }

// Waits at most `ms` for the shown text and the status to settle on a
// file's last lines.
bool waitForFollowing(LocalLogView& view, const std::string& path, const std::string& shown, int ms = 15000) {
    const std::string status = "Following " + fs::path(path).filename().string();
    return waitFor([&] { return text(view.output()) == shown && text(view.statusLabel()) == status; }, ms);
}

TooltipButton* buttonFor(LocalLogView& view, const std::string& path) {
    for (auto* b : view.fileButtons())
        if (b->tooltipText().toStdString() == path) return b;
    return nullptr;
}

std::string lines(int from, int to, const std::string& word = "entry") {
    std::string out;
    for (int i = from; i <= to; ++i) out += word + " " + std::to_string(i) + "\n";
    return out;
}

// Log files under unique names in /var/log, removed at the end.
class LogFiles {
public:
    ~LogFiles() {
        for (const auto& p : made_) fs::remove(p);
    }
    std::string make(const std::string& tag, const std::string& content) {
        std::string path = "/var/log/vxlogview-" + std::to_string(getpid()) + "-" + tag + ".log";
        std::ofstream(path) << content;
        made_.push_back(path);
        return path;
    }
    static void append(const std::string& path, const std::string& content) {
        std::ofstream(path, std::ios::app) << content;
    }

private:
    std::vector<std::string> made_;
};

class LogViewE2E : public test::PageE2E {
protected:
    LogFiles logs_;
};

TEST_F(LogViewE2E, ListsFollowsAndSwitchesToTheNewestFile) {
    const std::string a = logs_.make("a", lines(1, 400));
    LocalLogView view(&window_, server_->userServer(1));
    EXPECT_EQ(text(view.statusLabel()), "Loading logs...");
    EXPECT_EQ(appActivityCount(), 0) << "construction discovers nothing";

    // First load: the real files of /var/log, newest first, the newest followed.
    view.start();
    EXPECT_EQ(text(view.statusLabel()), "Loading logs...") << "the discovery does not block the window";
    ASSERT_TRUE(waitFor([&] { return !view.files().empty(); })) << text(view.statusLabel());
    const auto files = view.files();
    for (size_t i = 0; i < files.size(); ++i) {
        // Other tests add and remove their own files in /var/log meanwhile.
        if (files[i].path == a) {
            EXPECT_TRUE(fs::is_regular_file(files[i].path)) << files[i].path;
        }
        EXPECT_EQ(files[i].path, "/var/log/" + files[i].name);
        EXPECT_EQ(view.fileButtons()[i]->text().toStdString(), files[i].name);
        if (i > 0) {
            EXPECT_GE(files[i - 1].modTime, files[i].modTime);
        }
    }
    ASSERT_EQ(view.fileButtons().size(), files.size());
    EXPECT_EQ(view.selectedPath(), files.front().path);
    EXPECT_EQ(view.fileButtons().front()->importance(), Importance::Success);
    ASSERT_NE(buttonFor(view, a), nullptr);

    // Following a file: its last 300 lines, the view at the end.
    buttonFor(view, a)->click();
    EXPECT_EQ(text(view.statusLabel()), "Following log...");
    EXPECT_EQ(text(view.output()), "Loading log...\n");
    EXPECT_EQ(text(view.pathLabel()), a);
    EXPECT_EQ(buttonFor(view, a)->importance(), Importance::Success);
    ASSERT_TRUE(waitForFollowing(view, a, lines(101, 400))) << text(view.statusLabel());
    QScrollBar* bar = view.output()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(view.output()->textCursor().atEnd());

    // New lines show up within a tick or two; only the lines that left
    // the tail and the new ones are edited, the rest stays in place.
    int added = 0;
    auto edits = QObject::connect(view.output()->document(), &QTextDocument::contentsChange,
                                  [&](int, int, int chars) { added += chars; });
    LogFiles::append(a, lines(401, 420));
    ASSERT_TRUE(waitForFollowing(view, a, lines(121, 420), 6000)) << text(view.output()).substr(0, 200);
    QObject::disconnect(edits);
    EXPECT_EQ(added, static_cast<int>(lines(401, 420).size()));
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(view.output()->textCursor().atEnd());

    // An unchanged file is not put in again.
    int replaced = 0;
    QObject::connect(view.output()->document(), &QTextDocument::contentsChanged, [&] { ++replaced; });
    waitFor([] { return false; }, 4500);
    EXPECT_EQ(replaced, 0);

    // Refresh finds a new (empty) file; the followed one still exists, so
    // nothing else changes.
    const std::string empty = logs_.make("empty", "");
    for (auto* b : view.root()->findChildren<QPushButton*>("logRefresh")) b->click();
    ASSERT_TRUE(waitFor([&] { return buttonFor(view, empty) != nullptr; }));
    settleBackgroundWork();
    EXPECT_EQ(replaced, 0);
    EXPECT_EQ(view.selectedPath(), a);

    // Re-selecting the file and at once an empty one: the first file's
    // read in flight never reaches the text area, and the empty file's
    // tail equals the empty start, so the loading texts stay.
    buttonFor(view, a)->click();
    buttonFor(view, empty)->click();
    waitFor([] { return false; }, 4500);
    EXPECT_EQ(text(view.output()), "Loading log...\n");
    EXPECT_EQ(text(view.statusLabel()), "Following log...");
    EXPECT_EQ(buttonFor(view, empty)->importance(), Importance::Success);
    EXPECT_EQ(buttonFor(view, a)->importance(), Importance::Medium);

    // The followed file disappears: the next list refresh (10 s) follows
    // the newest file instead, here one dated tomorrow.
    buttonFor(view, a)->click();
    ASSERT_TRUE(waitForFollowing(view, a, lines(121, 420)));
    const std::string newest = logs_.make("newest", lines(1, 3, "fresh"));
    test::runLocalScript("touch -d tomorrow " + shellQuote(newest) + "\n");
    fs::remove(a);
    fs::remove(empty);
    ASSERT_TRUE(waitForFollowing(view, newest, lines(1, 3, "fresh"), 20000)) << text(view.statusLabel());
    EXPECT_EQ(view.selectedPath(), newest);
    EXPECT_EQ(view.fileButtons().front()->tooltipText().toStdString(), newest);
    EXPECT_EQ(view.fileButtons().front()->importance(), Importance::Success);
    EXPECT_EQ(buttonFor(view, a), nullptr);
    EXPECT_TRUE(dialogs_.empty());

    // Closed: nothing follows any more.
    view.close();
    LogFiles::append(newest, "after close\n");
    waitFor([] { return false; }, 4500);
    EXPECT_EQ(text(view.output()), lines(1, 3, "fresh"));
}

TEST_F(LogViewE2E, DiscoveryErrorGoesToTheBanner) {
    // Nobody listens on the port.
    Server dead = server_->userServer(2);
    const test::RefusingLoopbackPort refusing;
    dead.host = "127.0.0.1:" + std::to_string(refusing.port());
    LocalLogView view(&window_, dead);
    view.start();
    ASSERT_TRUE(waitFor([&] { return text(view.statusLabel()) != "Loading logs..."; }));
    EXPECT_EQ(text(view.statusLabel()), "Log load failed");
    ASSERT_NE(view.failureBanner(), nullptr);
    EXPECT_TRUE(view.failureBanner()->isVisibleTo(view.root()));
    EXPECT_EQ(view.failureBanner()->reasonText(), QString("Connection refused on port %1").arg(refusing.port()));
    EXPECT_EQ(view.failureBanner()->detailsText().toStdString(), discoverRemoteLogFiles(dead).error().message);
    EXPECT_TRUE(view.fileButtons().empty());
    EXPECT_EQ(text(view.output()), "");
    EXPECT_TRUE(dialogs_.empty());
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

TEST_F(LogViewE2E, EmptyListAndAListThatKeepsTheFollowedFile) {
    const std::string a = logs_.make("keep", "one\ntwo\n");
    LocalLogView view(&window_, server_->userServer(3));
    const std::vector<LogFileInfo> listed = {{"keep.log", a, 2}, {"other.log", "/var/log/vx-none", 1}};
    view.applyFiles(listed);
    EXPECT_EQ(view.selectedPath(), a);
    ASSERT_TRUE(waitForFollowing(view, a, "one\ntwo\n"));

    // The same file listed again, now second: only the buttons change.
    view.applyFiles({listed[1], listed[0]});
    EXPECT_EQ(view.selectedPath(), a);
    EXPECT_EQ(text(view.output()), "one\ntwo\n");
    EXPECT_EQ(view.fileButtons()[0]->importance(), Importance::Medium);
    EXPECT_EQ(view.fileButtons()[1]->importance(), Importance::Success);

    view.applyFiles({});
    EXPECT_TRUE(view.fileButtons().empty());
    EXPECT_EQ(text(view.pathLabel()), "");
    EXPECT_EQ(text(view.output()), "No log files found.");
    EXPECT_EQ(text(view.statusLabel()), "No logs available");
    // The followed file is still followed: a change to it shows again.
    LogFiles::append(a, "three\n");
    ASSERT_TRUE(waitForFollowing(view, a, "one\ntwo\nthree\n", 6000)) << text(view.output());
}

}  // namespace
}  // namespace vx
