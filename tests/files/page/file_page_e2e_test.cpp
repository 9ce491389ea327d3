// The file page and its browser against the throw-away sshd: browsing,
// search, download, bookmarks through the store, and drop uploads. The
// server runs on this machine, so remote files are made and checked on
// the local disk.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QDialog>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QHeaderView>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>

#include "app/cloud_ui.h"
#include "common/text.h"
#include "files/page/file_page.h"
#include "files/page/transfer_runner.h"
#include "files/page/folder_tree_model.h"
#include "files/page/remote_list_model.h"
#include "files/page/save_file_dialog.h"
#include "files/page/transfer_dialog.h"
#include "file_page_fixture.h"
#include "store/file_data_key.h"
#include "store/store.h"
#include "ui/app_activity.h"
#include "ui/tooltip.h"
#include "ui/failure_banner.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::readLocal;
using test::settleBackgroundWork;
using test::waitFor;
using test::writeLocal;

// Each test makes its own page with showPage() and then works it through its widgets: rows,
// buttons, labels and the search box. The helpers go through page_ by way of browser(), so they
// need showPage() first. Files are prepared with remote() and local() paths, and messages the page
// would put in a dialog are read from dialogs_.
class FilePageE2E : public test::FilePageFixture {
protected:
    void SetUp() override {
        FilePageFixture::SetUp();
        // A skip in the base SetUp only leaves that function, so it has to be asked for here
        // before going on.
        if (IsSkipped()) return;
        // Answers yes to each confirmation, so no modal question can halt a test. The base
        // TearDown takes it out again; a test that wants the wording installs its own.
        setConfirmInterceptor([](const QString&, const QString&) { return true; });
    }
    void TearDown() override {
        // Tests install lambdas that hold their own locals by reference, so the interceptor must
        // not outlive the test.
        setSaveFileInterceptor({});
        FilePageFixture::TearDown();
    }

    // showFileSystemPage: a new page (browser, connection) for the server.
    void showPage() {
        makePage();
        ++builds_;
        page_->start();
        // Waits for either outcome, so a refused connection ends the wait at once instead of
        // running into the timeout. The check for Ready below then prints the banner's details. A
        // failed ASSERT in here leaves only this helper, not the test that called it.
        ASSERT_TRUE(waitFor([&] { return status() == "Ready" || status() == "Connection failed"; }));
        settleBackgroundWork();
        ASSERT_EQ(status(), "Ready") << browser().failureBanner()->detailsText().toStdString();
    }
    std::string details() { return browser().detailsLabel()->text().toStdString(); }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& e : browser().entries()) out.push_back(e.name);
        return out;
    }
    // Gives the position in entries(), which selectRow() uses as the row in the list's model, so
    // both must keep the same order. A name that is not there marks the test failed but does not
    // stop it, and the caller gets -1.
    int rowOf(const std::string& name) {
        const auto entries = browser().entries();
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].name == name) return static_cast<int>(i);
        ADD_FAILURE() << name << " not listed";
        return -1;
    }
    // Clicks a row of the explorer list as the user would.
    void selectRow(const std::string& name) {
        QTreeView* list = browser().listView();
        const QModelIndex idx = list->model()->index(rowOf(name), 0);
        // Setting the current index does not emit clicked, so the signal is sent by hand after it,
        // in the order a real click gives.
        list->setCurrentIndex(idx);
        emit list->clicked(idx);
    }
    // Opens a folder row as a double click or Enter does.
    void openRow(const std::string& name) {
        selectRow(name);
        emit browser().listView()->activated(browser().listView()->currentIndex());
    }
    // Waits for a listing of `dir` to be shown.
    void waitForListing(const std::string& dir) {
        // Both conditions are needed. Ready alone still holds from the folder shown before, and
        // the path label alone says nothing about the status. The "Path: " prefix also tells a
        // listing from search results, whose label starts with "Search in: ".
        ASSERT_TRUE(waitFor([&] { return browser().pathLabel()->text().toStdString() == "Path: " + dir && status() == "Ready"; }))
            << status() << " / " << details();
        settleBackgroundWork();
    }
    template <class T>
    T* bookmarkWidget(const char* name) {
        // Looked up anew on each call, because the bar is replaced after a bookmark changes and an
        // old pointer would be stale. With several bookmarks this gives the first match; with none
        // it gives nullptr, which lets callers poll for the widget to appear.
        auto found = page_->bookmarksBar()->findChildren<T*>(name);
        return found.isEmpty() ? nullptr : found.front();
    }
    // Finds the form by object name among the window's children, so a form left over from an
    // earlier step could be found in place of a new one.
    QDialog* bookmarkDialog() { return window_.findChild<QDialog*>("fileBookmarkDialog"); }
    // Without a path the field keeps what the form proposed, which is how the add test stores the
    // shown folder. The click on Save is the last step, so the fields must be filled before it.
    void fillBookmarkDialog(const QString& name, const std::optional<QString>& path = std::nullopt) {
        QDialog* d = bookmarkDialog();
        ASSERT_TRUE(d);
        d->findChild<QLineEdit*>("bookmarkName")->setText(name);
        if (path) d->findChild<QLineEdit*>("bookmarkPath")->setText(*path);
        d->findChild<QPushButton*>("bookmarkSave")->click();
    }

    int builds_ = 0;
};

TEST_F(FilePageE2E, NavigateSearchAndDownloadWithTheSameChecksum) {
    fs::create_directories(remote("docs/sub"));
    fs::create_directories(remote("conf.d"));
    std::string payload;
    for (int i = 0; payload.size() < 3 * 1024 * 1024; ++i) payload += std::to_string(i * 7919) + "\n";
    writeLocal(remote("nginx.conf"), payload);
    writeLocal(remote("docs/readme.txt"), "read me");

    showPage();
    EXPECT_EQ(browser().pathLabel()->text(), "Path: /");
    EXPECT_TRUE(browser().refreshButton()->isEnabled());
    EXPECT_FALSE(browser().downloadButton()->isEnabled());
    EXPECT_TRUE(browser().treeModel()->indexOf("/tmp").isValid()) << "the root's folders are in the tree";

    // Down through the list: /tmp, then the test folder.
    openRow("tmp");
    waitForListing("/tmp");
    // The test folder lies directly in /tmp, so the last part of its path is the name of its row
    // there.
    openRow(fs::path(remoteDir_).filename().string());
    waitForListing(remoteDir_);
    EXPECT_EQ(names(), (std::vector<std::string>{"conf.d", "docs", "nginx.conf"}));
    EXPECT_EQ(details(), "3 item(s) in " + remoteDir_);
    // Moving onto a folder row (keys, focus) opens nothing; a click does.
    browser().listView()->setCurrentIndex(browser().listView()->model()->index(rowOf("docs"), 0));
    // Gives a listing started by mistake the time to finish, so that the checks below would see
    // its effect.
    settleBackgroundWork();
    EXPECT_EQ(browser().currentDirectory(), remoteDir_);
    EXPECT_EQ(names().size(), 3u);
    EXPECT_EQ(browser().currentDirectory(), remoteDir_);
    // The tree must have followed the list: the node of the opened folder exists, is current and
    // is expanded.
    QModelIndex node = browser().treeModel()->indexOf(remoteDir_);
    ASSERT_TRUE(node.isValid());
    EXPECT_EQ(browser().treeView()->currentIndex(), node);
    EXPECT_TRUE(browser().treeView()->isExpanded(node));
    // The folder holds conf.d, docs and nginx.conf; the two folders are nodes, the file is not.
    EXPECT_EQ(browser().treeModel()->rowCount(node), 2) << "folders only";

    // Search below the shown folder, never the root.
    browser().searchEntry()->setText(" conf ");
    ASSERT_TRUE(waitFor([&] { return status() == "Search ready"; }));
    // Shown as the server finds them: in its order.
    auto found = names();
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"conf.d", "nginx.conf"}));
    // The text was typed as " conf " but is quoted without the blanks, so it is trimmed before the
    // search. The two matches are a folder and a file, and readme.txt in docs is left out.
    EXPECT_EQ(details(), "2 match(es) for \"conf\"");
    EXPECT_EQ(browser().pathLabel()->text().toStdString(), "Search in: " + remoteDir_);
    EXPECT_EQ(browser().currentDirectory(), remoteDir_);
    browser().searchEntry()->clear();
    // The label has to change from "Search in: " back to "Path: " for this wait to end, so it
    // cannot be satisfied by the search results.
    waitForListing(remoteDir_);
    EXPECT_EQ(names().size(), 3u);

    // Nothing selected: nothing to download.
    browser().downloadSelectedFile();
    // An ASSERT, since the next line reads element 0 and must not run on an empty list.
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_EQ(dialogs_[0], "No File Selected: Select a remote file first.");

    selectRow("nginx.conf");
    EXPECT_TRUE(browser().downloadButton()->isEnabled());
    // The payload stops growing at the first line that reaches 3 * 1024 * 1024 = 3145728 bytes, so
    // the size shows as 3.0 MiB. Only the start is compared, because what follows the permissions
    // is not fixed by the test.
    EXPECT_TRUE(details().starts_with("File: " + remote("nginx.conf") + "  |  3.0 MiB  |  -rw-r--r--  |  ")) << details();

    const std::string target = local("saved.conf");
    QString asked;
    // Stands in for the save dialog: it notes the title and the proposed name, then answers with
    // the target. The return type is spelled out because the body returns a plain QString where an
    // optional is expected.
    setSaveFileInterceptor([&](const QString& title, const QString& proposed) -> std::optional<QString> {
        asked = title + " / " + proposed;
        return QString::fromStdString(target);
    });
    browser().downloadButton()->click();
    // The name is asked for during the click, so it can be checked at once. The copy runs in the
    // background and is looked at only after settling.
    EXPECT_EQ(asked, "Download Remote File / nginx.conf");
    settleBackgroundWork();
    EXPECT_EQ(status(), "Downloaded nginx.conf");
    EXPECT_EQ(details(), "Downloaded " + remote("nginx.conf") + " to local disk.");
    // Reading from standard input makes sha256sum print "-" in place of a file name, so the two
    // output lines can be compared whole.
    auto sums = test::runLocal("sha256sum < '" + remote("nginx.conf") + "'; sha256sum < '" + target + "'");
    ASSERT_TRUE(sums);
    auto lines = splitLines(trim(*sums));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], lines[1]);
    auto shown = browser().lastTransferDialog()->shown();
    EXPECT_EQ(shown.message.toStdString(), "Saving nginx.conf to " + target);
    EXPECT_EQ(shown.stats, "3.0 MiB / 3.0 MiB");
    // Still the one message from the download without a selection: a download that succeeds adds
    // none.
    EXPECT_EQ(dialogs_.size(), 1u);
}

TEST_F(FilePageE2E, AFailedDownloadLeavesNoFileUnderTheChosenName) {
    writeLocal(remote("gone.txt"), "soon gone");
    showPage();
    browser().showDirectoryAsync(remoteDir_, false);
    waitForListing(remoteDir_);
    selectRow("gone.txt");
    // Removed after it was listed and selected, so the row is still there and the failure comes
    // from opening the file.
    fs::remove(remote("gone.txt"));
    setSaveFileInterceptor([&](const QString&, const QString&) { return QString::fromStdString(local("gone.txt")); });
    browser().downloadSelectedFile();
    settleBackgroundWork();
    ASSERT_EQ(dialogs_.size(), 1u);
    // Compared only up to " on ", as the rest of the message depends on the server and the cause.
    EXPECT_TRUE(dialogs_[0].startsWith(QString::fromStdString("Error: open remote file " + remote("gone.txt") + " on ")))
        << dialogs_[0].toStdString();
    EXPECT_FALSE(fs::exists(local("gone.txt")));
    // The absence of the chosen name is not enough: a partly written file under another name in
    // the folder would be a leftover too.
    EXPECT_TRUE(test::leftovers(localDir_).empty());
}

TEST_F(FilePageE2E, AFolderThatCannotBeReadKeepsTheList) {
    showPage();
    // The root's names, which must still be shown after the failed read.
    const auto before = names();
    browser().showDirectoryAsync(remote("missing"), false);
    ASSERT_TRUE(waitFor([&] { return status().starts_with("Failed to load"); }));
    settleBackgroundWork();
    EXPECT_EQ(status(), "Failed to load " + remote("missing"));
    EXPECT_TRUE(details().starts_with("read " + remote("missing") + " on root@")) << details();
    EXPECT_EQ(names(), before);
}

TEST_F(FilePageE2E, BookmarksAreAddedEditedOpenedAndDeleted) {
    fs::create_directories(remote("www"));
    showPage();
    ASSERT_TRUE(page_->bookmarksBar());
    // With no bookmarks the bar is itself a QLabel, with bookmarks it is another widget. The same
    // cast is used at the end to see that the last bookmark is gone.
    EXPECT_EQ(qobject_cast<QLabel*>(page_->bookmarksBar())->text(), "No folder bookmarks yet.");
    browser().showDirectoryAsync(remoteDir_, false);
    waitForListing(remoteDir_);

    // Add: the path proposed is the shown folder.
    page_->bookmarksBar();  // the add button sits beside the bar
    page_->root()->findChild<QPushButton*>("bookmarkAdd")->click();
    ASSERT_TRUE(bookmarkDialog());
    EXPECT_EQ(bookmarkDialog()->windowTitle(), "Add Bookmark");
    EXPECT_EQ(bookmarkDialog()->findChild<QLineEdit*>("bookmarkPath")->text().toStdString(), remoteDir_);
    EXPECT_EQ(bookmarkDialog()->findChild<QLineEdit*>("bookmarkName")->placeholderText(), "Bookmark name");
    const int builds = builds_;
    // The blanks around the name must not reach the store, which is checked below to hold "Test
    // folder". No path is given, so the proposed folder is the one saved.
    fillBookmarkDialog("  Test folder  ");
    ASSERT_TRUE(waitFor([&] { return bookmarkWidget<TooltipButton>("bookmarkOpen") != nullptr; })) << "the bar is renewed";
    settleBackgroundWork();
    EXPECT_EQ(builds_, builds) << "the page stays";
    EXPECT_EQ(browser().currentDirectory(), remoteDir_);
    auto stored = store_->listFileBookmarks(record_.id);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_EQ((*stored)[0].name, "Test folder");
    EXPECT_EQ((*stored)[0].path, remoteDir_);
    auto* open = bookmarkWidget<TooltipButton>("bookmarkOpen");
    ASSERT_TRUE(open);
    EXPECT_EQ(open->text(), "Test folder");
    EXPECT_EQ(open->tooltipText(), "Open this bookmarked remote folder.");

    // An empty name is refused by the store: the form stays open with the
    // reason and what was typed, and the page stays.
    page_->root()->findChild<QPushButton*>("bookmarkAdd")->click();
    // Three blanks count as an empty name once trimmed. The path is typed as well, to show that a
    // refusal does not lose it.
    fillBookmarkDialog("   ", QString("/srv/typed"));
    settleBackgroundWork();
    // The reason belongs in the form's own label, so no message dialog may appear.
    EXPECT_TRUE(dialogs_.empty());
    QDialog* refused = bookmarkDialog();
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->isVisible());
    EXPECT_EQ(refused->findChild<QLabel*>("bookmarkProblem")->text(), "bookmark name is required");
    EXPECT_EQ(refused->findChild<QLineEdit*>("bookmarkPath")->text(), "/srv/typed");
    EXPECT_EQ(builds_, builds);
    refused->reject();
    // Rejecting closes the form but need not remove it from the window's children. Deleting it
    // makes sure that the next bookmarkDialog() finds the edit form and not this one.
    delete refused;

    // Edit: name and path change.
    bookmarkWidget<TooltipButton>("bookmarkEdit")->click();
    ASSERT_TRUE(bookmarkDialog());
    EXPECT_EQ(bookmarkDialog()->windowTitle(), "Edit Bookmark");
    EXPECT_EQ(bookmarkDialog()->findChild<QLineEdit*>("bookmarkName")->text(), "Test folder");
    fillBookmarkDialog("Web root", QString::fromStdString(remote("www")));
    ASSERT_TRUE(waitFor([&] { return bookmarkWidget<TooltipButton>("bookmarkOpen")->text() == "Web root"; }));
    settleBackgroundWork();

    // Open: the browser shows the bookmarked folder.
    bookmarkWidget<TooltipButton>("bookmarkOpen")->click();
    waitForListing(remote("www"));

    // Delete, confirmed.
    QString asked;
    // Replaces the silent yes from SetUp so that the question's wording can be checked; the answer
    // stays yes, so the deletion goes on.
    setConfirmInterceptor([&](const QString& title, const QString& text) {
        asked = title + ": " + text;
        return true;
    });
    bookmarkWidget<TooltipButton>("bookmarkDelete")->click();
    EXPECT_EQ(asked, "Delete Bookmark: Remove bookmark Web root?");
    ASSERT_TRUE(waitFor([&] { return qobject_cast<QLabel*>(page_->bookmarksBar()) != nullptr; }));
    settleBackgroundWork();
    EXPECT_EQ(builds_, builds);
    EXPECT_TRUE(store_->listFileBookmarks(record_.id)->empty());
    EXPECT_EQ(qobject_cast<QLabel*>(page_->bookmarksBar())->text(), "No folder bookmarks yet.");
}

// A drop as the window system delivers it.
void dropOn(QWidget* target, const QList<QUrl>& urls) {
    // The events keep only a pointer to the data, so it must outlive both of them. A local is
    // enough because sendEvent returns after the event was handled.
    QMimeData mime;
    mime.setUrls(urls);
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    // The enter event takes whole pixels and the drop event fractions, hence toPoint() here only.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

TEST_F(FilePageE2E, FilesDroppedOnTheWindowGoToTheShownFolder) {
    writeLocal(local("one.txt"), std::string(3000, '1'));
    writeLocal(local("two.txt"), std::string(1000, '2'));
    fs::create_directories(local("folder"));
    showPage();
    browser().showDirectoryAsync(remoteDir_, false);
    waitForListing(remoteDir_);

    // A folder goes up whole, through the transfer queue; a drop of
    // nothing uploadable says so.
    writeLocal(local("folder") + "/inside.txt", "in");
    // The same folder is dropped twice in this test, so the second time it is already on the
    // server. The asker answers Replace and sets `all`, so that no question holds up the transfer.
    page_->transfers().setConflictAsker([](const TransferItem&, const ExistingTarget&, size_t, bool& all) {
        all = true;
        return std::optional(ConflictChoice::Replace);
    });
    dropOn(&window_, {QUrl::fromLocalFile(QString::fromStdString(local("folder")))});
    // Waits for the content and not for the mere presence of the file, which can exist before its
    // bytes are written.
    ASSERT_TRUE(waitFor([&] { return readLocal(remote("folder/inside.txt")) == "in"; }));
    EXPECT_TRUE(dialogs_.empty());
    dropOn(&window_, {QUrl("https://example.org/x")});
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_EQ(dialogs_[0], "Upload Skipped: Drop one or more files onto the file system page to upload them.");

    // A folder, two files and a web address: the two files go up.
    dropOn(browser().listView()->viewport(),
           {QUrl::fromLocalFile(QString::fromStdString(local("folder"))),
            QUrl::fromLocalFile(QString::fromStdString(local("one.txt"))), QUrl("https://example.org/x"),
            QUrl::fromLocalFile(QString::fromStdString(local("two.txt")))});
    auto dialog = page_->lastUploadDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->dialog()->windowTitle(), "Uploading Files");
    settleBackgroundWork();
    EXPECT_EQ(readLocal(remote("one.txt")), std::string(3000, '1'));
    EXPECT_EQ(readLocal(remote("two.txt")), std::string(1000, '2'));
    auto shown = dialog->shown();
    EXPECT_FALSE(shown.visible);
    EXPECT_EQ(shown.message.toStdString(), "Uploading two.txt to " + remoteDir_);
    // 3000 + 1000 = 4000 bytes, and 4000 / 1024 = 3.906, shown as 3.9 KiB. The total covers both
    // files, while the message above names the last one.
    EXPECT_EQ(shown.stats, "3.9 KiB / 3.9 KiB");
    EXPECT_DOUBLE_EQ(shown.fraction, 1.0);
    EXPECT_EQ(status(), "Ready") << "the folder was read again after the upload";
    EXPECT_EQ(details(), "3 item(s) in " + remoteDir_);  // the dropped folder too
    EXPECT_EQ(names(), (std::vector<std::string>{"folder", "one.txt", "two.txt"}));
    // Only the message from the earlier drop of a lone web address. Among files that can be
    // uploaded, the address is passed over without a word.
    EXPECT_EQ(dialogs_.size(), 1u);
}

TEST_F(FilePageE2E, TenThousandEntriesListWhileTheWindowKeepsRunning) {
    fs::create_directories(remote("big"));
    for (int i = 0; i < 10000; ++i) writeLocal(remote("big/f" + std::to_string(i)), "");
    showPage();
    // Ticks count only while the listing is still on its way. A read on
    // the GUI thread would leave room for one late tick at most (missed
    // timeouts coalesce into one), delivered beside its posted result.
    int ticksWhileReading = 0;
    QTimer timer;
    // The lambda uses locals by reference. The counter is declared before the timer, so the timer
    // is destroyed first and cannot tick into a dead variable.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (browser().listModel()->rowCount() != 10000) ++ticksWhileReading;
    });
    timer.start(5);
    browser().showDirectoryAsync(remote("big"), false);
    // No event loop has run since the call, so a full list here would mean that the call itself
    // did the reading.
    EXPECT_NE(browser().listModel()->rowCount(), 10000) << "the folder was listed before the call returned";
    waitForListing(remote("big"));
    EXPECT_GE(ticksWhileReading, 2) << "the GUI thread did not run while the folder was read";
    EXPECT_EQ(browser().listModel()->rowCount(), 10000);
    EXPECT_EQ(details(), "10000 item(s) in " + remote("big"));
}

// A slow listing asked for first and answered last never covers the
// folder asked for after it, nor does its failure.
TEST_F(FilePageE2E, AListingOvertakenByANewerOneIsDropped) {
    fs::create_directories(remote("big"));
    for (int i = 0; i < 10000; ++i) writeLocal(remote("big/f" + std::to_string(i)), "");
    fs::create_directories(remote("small"));
    writeLocal(remote("small/only.txt"), "");
    showPage();
    // Listed once beforehand so that the later requests for it can be answered from the cache
    // while the slow folder is still being read.
    browser().showDirectoryAsync(remote("small"), false);
    waitForListing(remote("small"));
    // The two ways a late answer can do harm: 10000 names would replace the list and the path, and
    // an error would replace the status. The name is printed when a check fails, to tell the
    // rounds apart.
    struct Case {
        const char* name;
        std::string slow;
    } cases[] = {{"a large folder", remote("big")}, {"a folder that is gone", remote("missing")}};
    for (const auto& c : cases) {
        // With true the folder is read from the server, so this request is still under way when
        // the next line asks for the small one.
        browser().showDirectoryAsync(c.slow, true);
        browser().showDirectoryAsync(remote("small"), false);  // from the cache: at once
        settleBackgroundWork();
        // Delivers whatever the finished read may have posted to the GUI thread, so that a late
        // result would show before the checks.
        QApplication::processEvents();
        EXPECT_EQ(browser().pathLabel()->text().toStdString(), "Path: " + remote("small")) << c.name;
        EXPECT_EQ(status(), "Ready") << c.name;
        EXPECT_EQ(names(), (std::vector<std::string>{"only.txt"})) << c.name;
    }
}

TEST_F(FilePageE2E, TheWindowShowsThePageAndKeepsItAfterABookmarkChange) {
    // Fixed answers for the window's status checks, so their outcome does not depend on a server.
    // The file page opens its own connection and does reach the sshd.
    StatusProbes offline{
        .checkConnection = [](const Server&) -> Status { return fail(ErrorCode::Connect, "offline"); },
        .ping = [](const Server&) { return std::string("-"); },
        .resolveIP = [](const Server& s) { return s.host; },
        .hostname = [](const Server&) { return std::string(); },
    };
    PageRegistry pages;
    pages[PageKind::FileSystem] = makeFilePage;
    auto ui = std::make_unique<CloudUI>(*qApp, *store_, std::move(pages), CloudUI::CloseHooks{}, std::move(offline));
    // Asks for the active view anew each time and gives nullptr when it is not a file page.
    // ready() accepts that nullptr, so both can be polled while the view changes.
    auto shownPage = [&] { return dynamic_cast<FilePage*>(ui->activeView()); };
    auto ready = [&](FilePage* p) { return p && p->browser().statusLabel()->text() == "Ready"; };

    ui->menuButton(PageKind::FileSystem)->click();
    FilePage* first = shownPage();
    ASSERT_TRUE(first);
    ASSERT_TRUE(waitFor([&] { return ready(first); }));
    first->browser().showDirectoryAsync(remoteDir_, false);
    // Ready was already shown for the first folder, so the directory is checked with it to know
    // that the new listing has arrived.
    ASSERT_TRUE(waitFor([&] { return first->browser().currentDirectory() == remoteDir_ && ready(first); }));

    // A new bookmark: the page stays, with its browser on the same folder.
    ui->currentContent()->findChild<QPushButton*>("bookmarkAdd")->click();
    auto* dialog = ui->window()->findChild<QDialog*>("fileBookmarkDialog");
    ASSERT_TRUE(dialog);
    dialog->findChild<QLineEdit*>("bookmarkName")->setText("Here");
    dialog->findChild<QPushButton*>("bookmarkSave")->click();
    ASSERT_TRUE(waitFor([&] {
        return shownPage() && shownPage()->bookmarksBar()->findChild<TooltipButton*>("bookmarkOpen") &&
               ready(shownPage());
    }));
    FilePage* second = shownPage();
    // The same address means the same page object: the bookmark renewed the bar and did not
    // rebuild the page.
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->browser().currentDirectory(), remoteDir_);
    // Moves away first; otherwise the browser would already be in the bookmarked folder and
    // opening it would prove nothing.
    second->browser().showDirectoryAsync("/", false);
    ASSERT_TRUE(waitFor([&] { return second->browser().currentDirectory() == "/" && ready(second); }));
    auto* open = second->bookmarksBar()->findChild<TooltipButton*>("bookmarkOpen");
    ASSERT_TRUE(open);
    open->click();
    ASSERT_TRUE(waitFor([&] { return second->browser().currentDirectory() == remoteDir_ && ready(second); }));

    // Drops on the window reach the page shown now; after leaving the page
    // they reach nothing.
    writeLocal(local("late.txt"), "late");
    dropOn(ui->window(), {QUrl::fromLocalFile(QString::fromStdString(local("late.txt")))});
    settleBackgroundWork();
    EXPECT_EQ(readLocal(remote("late.txt")), "late");
    ui->menuButton(PageKind::Services)->click();
    EXPECT_EQ(shownPage(), nullptr);
    writeLocal(local("ignored.txt"), "x");
    dropOn(ui->window(), {QUrl::fromLocalFile(QString::fromStdString(local("ignored.txt")))});
    settleBackgroundWork();
    EXPECT_FALSE(fs::exists(remote("ignored.txt")));
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(dialogs_.empty()) << dialogs_.front().toStdString();
    // The window works on *store_, which TearDown closes, so it has to be gone by then.
    ui.reset();
}

TEST_F(FilePageE2E, OnlyTheLatestSearchIsShown) {
    fs::create_directories(remote("a/ab/abc"));
    writeLocal(remote("a/ab/abc/abcd.txt"), "");
    showPage();
    browser().showDirectoryAsync(remoteDir_, false);
    waitForListing(remoteDir_);
    // Keystrokes without a pause: three searches, one result.
    for (const char* text : {"a", "ab", "abc"}) browser().searchEntry()->setText(text);
    settleBackgroundWork();
    EXPECT_EQ(status(), "Search ready");
    // The count tells the searches apart: "a" would match four names, "ab" three and "abc" only
    // the folder abc and abcd.txt.
    EXPECT_EQ(details(), "2 match(es) for \"abc\"");
    EXPECT_EQ(names(), (std::vector<std::string>{"abc", "abcd.txt"}));
    // Clearing the text shows the folder again, from the cache.
    browser().searchEntry()->clear();
    waitForListing(remoteDir_);
    EXPECT_EQ(names(), (std::vector<std::string>{"a"}));
}

// The name column fills what the other columns leave, but a narrow pane
// keeps it readable (the list scrolls sideways) instead of squeezing it to
// a sliver.
TEST_F(FilePageE2E, TheNameColumnStaysReadableInANarrowPane) {
    // Never connected: only the layout is measured, so no client is needed.
    RemoteFileBrowser b(nullptr, record_);
    QTreeView* list = b.listView();
    QHeaderView* columns = list->header();
    // The least width of the name column, 24 digits in the list's own font, so the test holds for
    // other fonts and scales.
    const int readable = list->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 24;
    for (int width : {300, 1600}) {
        b.root()->resize(width, 500);
        b.root()->show();
        QApplication::processEvents();
        const int others = columns->sectionSize(1) + columns->sectionSize(2) + columns->sectionSize(3);
        // Say 24 digits take 192 pixels and the other columns 300. A viewport of 290 leaves -10,
        // so the name column stays at 192 and the list scrolls; one of 1590 leaves 1290, which it
        // fills.
        EXPECT_EQ(columns->sectionSize(0), std::max(readable, list->viewport()->width() - others)) << width;
    }
    b.root()->hide();
}

TEST_F(FilePageE2E, AFailedConnectIsShownAndLeavesTheBrowserWithoutAClient) {
    QWidget window;
    // The third argument takes the place of the real connect, so the failure is the same on each
    // run and needs no server.
    RemoteFileBrowser b(&window, record_, [] {
        return Result<std::unique_ptr<RemoteFSClient>>(fail(ErrorCode::Auth, "ssh: unable to authenticate"));
    });
    EXPECT_EQ(b.statusLabel()->text(), "Connecting...");
    EXPECT_FALSE(b.refreshButton()->isEnabled());
    b.connect();
    settleBackgroundWork();
    EXPECT_EQ(b.statusLabel()->text(), "Connection failed");
    EXPECT_TRUE(dialogs_.empty()) << "the banner, not a dialog, says why";
    ASSERT_NE(b.failureBanner(), nullptr);
    // The window is not shown in this test, so isVisible() would be false in any case.
    // isVisibleTo() tells whether the banner would appear along with the browser.
    EXPECT_TRUE(b.failureBanner()->isVisibleTo(b.root()));
    EXPECT_EQ(b.failureBanner()->reasonText().toStdString(), "Login failed for " + record_.username);
    EXPECT_EQ(b.failureBanner()->detailsText(), "ssh: unable to authenticate");
    EXPECT_FALSE(b.refreshButton()->isEnabled());
    // The state can still be called without a client and answers with an error instead of a
    // listing.
    EXPECT_EQ(b.state().readDirectory("/", false).error().message, "remote file browser is not connected");
}

TEST_F(FilePageE2E, ACrashWhileConnectingIsReportedNotFatal) {
    QWidget window;
    // The return type must be written out, as a body that only throws gives nothing to deduce it
    // from.
    RemoteFileBrowser b(&window, record_,
                        []() -> Result<std::unique_ptr<RemoteFSClient>> { throw std::runtime_error("boom"); });
    b.connect();
    settleBackgroundWork();
    EXPECT_EQ(b.statusLabel()->text(), "File browser crashed");
    // Taken from the same function that builds such errors, so the test does not repeat its
    // wording.
    const std::string expected = panicError("file system connect").message;
    EXPECT_EQ(b.detailsLabel()->text().toStdString(), expected);
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_EQ(dialogs_[0].toStdString(), "Error: " + expected);
    // The exception's own text is looked for in the log, along with the place where it was caught.
    EXPECT_NE(readLocal(home_->home() + "/test.log").find("panic in RemoteFileBrowser.Connect: boom"), std::string::npos);
}

TEST_F(FilePageE2E, ClosingThePageClosesTheClientAndDropsLateResults) {
    showPage();
    browser().showDirectoryAsync("/etc", true);
    // Closes while the read asked for with true may still be running; settling then lets its
    // result arrive at a closed browser. The page object itself stays until TearDown, which calls
    // close() a second time, so closing twice has to work.
    page_->close();
    settleBackgroundWork();
    auto client = browser().state().client();
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().message, "file browser is closed");
    // Reads after close fail the same way.
    EXPECT_EQ(browser().state().readDirectory("/", true).error().message, "file browser is closed");
}

}  // namespace
}  // namespace vx
