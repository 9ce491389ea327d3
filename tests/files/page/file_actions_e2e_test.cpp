// The file page's operations against the throw-away sshd as the
// unprivileged test user: the path bar, the buttons, the context menu and
// the keys, the name, delete and permissions dialogs, and the retry as
// root through sudo. The server runs on this machine, so results are
// checked on the local disk.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <filesystem>

#include "common/text.h"
#include "files/page/file_actions.h"
#include "files/page/file_page.h"
#include "files/page/name_dialog.h"
#include "files/page/path_bar.h"
#include "files/page/permissions_dialog.h"
#include "file_page_fixture.h"
#include "store/file_data_key.h"
#include "store/store.h"
#include "ui/tooltip.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::settleBackgroundWork;
using test::waitFor;

uint32_t modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xffffffff;
}

class FileActionsE2E : public test::FilePageFixture {
protected:
    Server storeServer() override { return storeUserServer(*store_, "box"); }
    void SetUp() override {
        FilePageFixture::SetUp();
        if (IsSkipped()) return;
        // The test user's folder, and one of root's that it may only read.
        ASSERT_TRUE(test::runLocal("chown " + shellQuote(test::testUser().name) + " " + shellQuote(remoteDir_)));
        fs::create_directory(remote("locked"));
        ::chmod(remote("locked").c_str(), 0755);
        setConfirmInterceptor([this](const QString& title, const QString& text) {
            confirms_.push_back(title + ": " + text);
            return answer_;
        });
    }
    void showPage() {
        makePage();
        window_.show();
        window_.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
        page_->start();
        ASSERT_TRUE(waitFor([&] { return status() == "Ready"; })) << status();
        settleBackgroundWork();
        goTo(remoteDir_);
    }
    FileActions& actions() { return page_->actions(); }
    QLineEdit* field() { return actions().pathBar()->field(); }
    // Types a path into the path field and presses Enter.
    void type(const std::string& path) {
        window_.activateWindow();
        (void)QTest::qWaitForWindowActive(&window_);  // offscreen windows may never be active
        field()->setFocus();
        field()->selectAll();
        QTest::keyClicks(field(), QString::fromStdString(path));
        QTest::keyClick(field(), Qt::Key_Return);
    }
    void goTo(const std::string& dir) {
        type(dir);
        waitForListing(dir);
    }
    void waitForListing(const std::string& dir) {
        ASSERT_TRUE(waitFor([&] { return browser().currentDirectory() == dir && status() == "Ready"; }))
            << "waiting for " << dir << ": " << status() << " / " << browser().detailsLabel()->text().toStdString();
        settleBackgroundWork();
    }
    // Waits for the operation's reload to show `dir` again.
    void waitForReload(const std::string& dir) {
        settleBackgroundWork();
        waitForListing(dir);
    }
    int rowOf(const std::string& name) {
        const auto entries = browser().entries();
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].name == name) return static_cast<int>(i);
        return -1;
    }
    // Keys go to the list of the active window (a closed dialog leaves
    // no window active on the offscreen platform).
    void focusList() {
        window_.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
        browser().listView()->setFocus();
    }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = {}) {
        focusList();
        QTest::keyClick(browser().listView(), k, mods);
    }
    // A single click on a row, as the user makes it.
    void click(const std::string& name) {
        QTreeView* list = browser().listView();
        const int row = rowOf(name);
        ASSERT_GE(row, 0) << name << " not listed";
        focusList();
        const QRect cell = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    }
    template <class T>
    T* openDialog(const char* name) {
        T* found = nullptr;
        waitFor([&] {
            for (auto* d : window_.findChildren<T*>(name))
                if (d->isVisible()) found = d;
            return found != nullptr;
        }, 5000);
        return found;
    }

    std::vector<QString> confirms_;
    bool answer_ = true;
};

}  // namespace

TEST_F(FileActionsE2E, NewFolderRenamePermissionsAndDeleteFromButtonsKeysAndMenu) {
    showPage();
    // New folder from the button, with a name that needs quoting.
    const std::string name = "it's \"new\" \xc3\xa9";
    browser().root()->findChild<TooltipButton*>("opNewFolder")->click();
    auto* dialog = openDialog<NameDialog>("nameDialog");
    ASSERT_TRUE(dialog);
    dialog->nameEdit()->setText("a/b");
    dialog->submit();
    EXPECT_EQ(dialog->problemLabel()->text(), "a name cannot contain \"/\"");
    dialog->nameEdit()->setText(QString::fromStdString(name));
    dialog->submit();
    waitForReload(remoteDir_);
    EXPECT_TRUE(fs::is_directory(remote(name)));
    EXPECT_EQ(actions().outcomeLabel()->text().toStdString(), "Created folder " + remote(name));

    // A single click selects the folder and stays; F2 renames it.
    click(name);
    QApplication::processEvents();
    settleBackgroundWork();
    EXPECT_EQ(browser().currentDirectory(), remoteDir_);
    ASSERT_EQ(actions().selectedEntry().value_or(RemoteEntry{}).name, name);
    key(Qt::Key_F2);
    dialog = openDialog<NameDialog>("nameDialog");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->nameEdit()->text().toStdString(), name);
    dialog->nameEdit()->setText("renamed");
    dialog->submit();
    waitForReload(remoteDir_);
    EXPECT_TRUE(fs::is_directory(remote("renamed")));
    EXPECT_FALSE(fs::exists(remote(name)));

    // A name that exists is refused with the core's text.
    test::writeLocal(remote("taken"), "x");
    click("renamed");
    key(Qt::Key_F2);
    dialog = openDialog<NameDialog>("nameDialog");
    ASSERT_TRUE(dialog);
    dialog->nameEdit()->setText("taken");
    dialog->submit();
    ASSERT_TRUE(waitFor([&] { return !dialogs_.empty(); }));
    EXPECT_EQ(dialogs_.back().toStdString(), "Error: rename " + remote("renamed") + " to " + remote("taken") + " on " +
                                                 record_.userLabel() + ": already exists");
    settleBackgroundWork();

    // Permissions from the context menu: grid and octal, recursively.
    test::writeLocal(remote("renamed/inner"), "x");
    ASSERT_TRUE(test::runLocal("chown -R " + shellQuote(test::testUser().name) + " " + shellQuote(remote("renamed"))));
    waitFor([&] { return true; }, 10);
    click("renamed");
    std::unique_ptr<QMenu> menu(actions().buildContextMenu());
    QStringList texts;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) texts << a->text();
    EXPECT_EQ(texts.join("|"), "Open|New Folder|Rename|Delete|Permissions...|Copy Full Path|Refresh|Up to the Parent Folder");
    // A file offers Edit where a folder offers Open.
    actions().action("actionRefresh")->trigger();
    waitForReload(remoteDir_);
    click("taken");
    menu.reset(actions().buildContextMenu());
    texts.clear();
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) texts << a->text();
    EXPECT_EQ(texts.join("|"), "Edit|New Folder|Rename|Delete|Permissions...|Copy Full Path|Refresh|Up to the Parent Folder");
    click("renamed");
    actions().action("actionPermissions")->trigger();
    auto* perms = openDialog<PermissionsDialog>("permissionsDialog");
    ASSERT_TRUE(perms);
    EXPECT_EQ(perms->octalEdit()->text(), "755");
    ASSERT_TRUE(perms->recursiveBox());
    perms->box(2, 0)->setChecked(false);  // others: read
    perms->box(2, 2)->setChecked(false);  // others: execute
    EXPECT_EQ(perms->octalEdit()->text(), "750");
    perms->recursiveBox()->setChecked(true);
    perms->okButton()->click();
    waitForReload(remoteDir_);
    EXPECT_EQ(modeOf(remote("renamed")), 0750u);
    EXPECT_EQ(modeOf(remote("renamed/inner")), 0750u);

    // Copy Full Path, then Delete: the question names the folder and counts.
    click("renamed");
    actions().action("actionCopyPath")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), remote("renamed"));
    key(Qt::Key_Delete);
    ASSERT_TRUE(waitFor([&] { return !confirms_.empty(); }));
    EXPECT_EQ(confirms_.back().toStdString(),
              "Delete: Delete the folder " + vx::quoted(remote("renamed")) +
                  " and everything in it?\n2 items will be deleted: 1 folder and 1 file or link (the folder itself "
                  "included).");
    waitForReload(remoteDir_);
    EXPECT_FALSE(fs::exists(remote("renamed")));
    EXPECT_EQ(actions().outcomeLabel()->text().toStdString(), "Deleted " + remote("renamed") + " (2 item(s))");
    EXPECT_EQ(rowOf("renamed"), -1);
}

TEST_F(FileActionsE2E, PathFieldUpAndKeysMoveAroundABadPathKeepsTheView) {
    fs::create_directories(remote("a/b"));
    test::writeLocal(remote("file.txt"), "x");
    fs::create_directory_symlink(remote("a"), remote("to-a"));
    showPage();
    // A click selects a folder, Enter opens it; a double click opens one.
    click("a");
    settleBackgroundWork();
    EXPECT_EQ(browser().currentDirectory(), remoteDir_);
    {
        SCOPED_TRACE("Enter");
        key(Qt::Key_Return);
        waitForListing(remote("a"));
    }
    key(Qt::Key_Backspace);
    waitForListing(remoteDir_);
    SCOPED_TRACE("double click");
    {
        QTreeView* list = browser().listView();
        const QRect cell = list->visualRect(list->model()->index(rowOf("a"), 0));
        // A double click is a press and release, then a second press that
        // the platform reports as a double click.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    }
    waitForListing(remote("a"));
    goTo(remoteDir_);

    const auto before = browser().entries();

    type(remote("nope") + "/x");
    ASSERT_TRUE(waitFor([&] { return actions().pathBar()->problemLabel()->isVisible(); }));
    EXPECT_EQ(actions().pathBar()->problemLabel()->text().toStdString(),
              "Cannot open " + vx::quoted(remote("nope/x")) + ": file does not exist");
    settleBackgroundWork();
    EXPECT_EQ(browser().currentDirectory(), remoteDir_);
    EXPECT_EQ(browser().entries(), before);
    EXPECT_EQ(field()->text().toStdString(), remote("nope") + "/x") << "the typed text stays to be fixed";
    QTest::keyClick(field(), Qt::Key_Escape);
    EXPECT_EQ(field()->text().toStdString(), remoteDir_);
    EXPECT_FALSE(actions().pathBar()->problemLabel()->isVisible());

    type(remote("file.txt"));
    ASSERT_TRUE(waitFor([&] { return actions().pathBar()->problemLabel()->isVisible(); }));
    EXPECT_EQ(actions().pathBar()->problemLabel()->text().toStdString(),
              "Cannot open " + vx::quoted(remote("file.txt")) + ": it is not a folder");

    // A typed path is cleaned as any typed path: spaces, backslashes, "..".
    type("  " + remote("a") + "\\b\\..\\b ");
    waitForListing(remote("a/b"));
    EXPECT_EQ(field()->text().toStdString(), remote("a/b"));

    // Backspace on the list, Alt+Up anywhere in the browser, the Up button.
    key(Qt::Key_Backspace);
    waitForListing(remote("a"));
    key(Qt::Key_Up, Qt::AltModifier);
    waitForListing(remoteDir_);
    actions().pathBar()->upButton()->click();
    waitForListing(remoteDirName(remoteDir_));
    goTo(remoteDir_);

    // F5 reads the folder again from the server.
    test::writeLocal(remote("late.txt"), "x");
    key(Qt::Key_F5);
    ASSERT_TRUE(waitFor([&] { return rowOf("late.txt") >= 0; }));
    settleBackgroundWork();

    // A link shows its target, and Enter follows it to the folder.
    const int link = rowOf("to-a");
    ASSERT_GE(link, 0);
    auto* model = browser().listView()->model();
    EXPECT_EQ(model->index(link, 0).data().toString().toStdString(), "to-a \xe2\x86\x92 " + remote("a"));
    EXPECT_EQ(model->index(link, 1).data().toString(), "Link to folder");
    EXPECT_TRUE(model->index(link, 2).data().toString().startsWith("lrwxrwxrwx"));
    click("to-a");
    EXPECT_FALSE(actions().action("actionPermissions")->isEnabled()) << "a link has no permissions of its own";
    EXPECT_EQ(browser().detailsLabel()->text().toStdString().rfind("Link: " + remote("to-a") + " \xe2\x86\x92 " + remote("a"), 0), 0u)
        << browser().detailsLabel()->text().toStdString();
    key(Qt::Key_Return);
    waitForListing(remote("to-a"));
    EXPECT_EQ(rowOf("b"), 0);
}

TEST_F(FileActionsE2E, APermissionRefusalOffersRootAndTheTabStaysElevated) {
    showPage();
    EXPECT_FALSE(actions().elevatedMark()->isVisible());
    goTo(remote("locked"));
    browser().root()->findChild<TooltipButton*>("opNewFolder")->click();
    auto* dialog = openDialog<NameDialog>("nameDialog");
    ASSERT_TRUE(dialog);
    dialog->nameEdit()->setText("made as root");
    answer_ = false;
    dialog->submit();
    ASSERT_TRUE(waitFor([&] { return !confirms_.empty(); }));
    const std::string refusal = "create folder " + remote("locked/made as root") + " on " + record_.userLabel() +
                                ": permission denied";
    EXPECT_EQ(confirms_.back().toStdString(),
              "Permission Denied: " + refusal +
                  "\n\nRetry as root through the server's sudo? This tab then stays in elevated mode (marked above "
                  "the list) until you switch it off.");
    settleBackgroundWork();
    EXPECT_FALSE(fs::exists(remote("locked/made as root")));
    EXPECT_FALSE(actions().elevated());

    // Accepted: done as root, and the tab says it is elevated.
    browser().root()->findChild<TooltipButton*>("opNewFolder")->click();
    dialog = openDialog<NameDialog>("nameDialog");
    ASSERT_TRUE(dialog);
    dialog->nameEdit()->setText("made as root");
    answer_ = true;
    dialog->submit();
    ASSERT_TRUE(waitFor([&] { return fs::exists(remote("locked/made as root")); }, 60000));
    waitForReload(remote("locked"));
    EXPECT_TRUE(actions().elevated());
    EXPECT_TRUE(actions().elevatedMark()->isVisible());
    EXPECT_TRUE(actions().elevatedButton()->isChecked());
    struct stat st {};
    ASSERT_EQ(::stat(remote("locked/made as root").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);

    // Later operations run as root without asking again.
    const size_t asked = confirms_.size();
    click("made as root");
    key(Qt::Key_Delete);
    ASSERT_TRUE(waitFor([&] { return confirms_.size() == asked + 1; }, 60000));
    EXPECT_EQ(confirms_.back().left(8), "Delete: ");
    ASSERT_TRUE(waitFor([&] { return !fs::exists(remote("locked/made as root")); }, 60000));
    waitForReload(remote("locked"));
    EXPECT_EQ(confirms_.size(), asked + 1);

    // Switched off, the tab runs as the login user again.
    actions().elevatedButton()->click();
    EXPECT_FALSE(actions().elevated());
    EXPECT_FALSE(actions().elevatedMark()->isVisible());
}

TEST(PermissionsDialogGrid, BoxesAndOctalFollowEachOther) {
    uint32_t accepted = 0;
    bool recursive = true;
    PermissionsDialog d(nullptr, "/srv/www", 0644, false, [&](uint32_t m, bool r) {
        accepted = m;
        recursive = r;
    });
    EXPECT_EQ(d.octalEdit()->text(), "644");
    EXPECT_EQ(d.recursiveBox(), nullptr) << "a file has nothing inside";
    struct Box {
        int row, column;
        bool checked;
        const char* octal;
    };
    // Owner x, group w, others r off, then the special row: setuid, sticky.
    for (const Box& b : {Box{0, 2, true, "744"}, Box{1, 1, true, "764"}, Box{2, 0, false, "760"},
                         Box{3, 0, true, "4760"}, Box{3, 2, true, "5760"}, Box{3, 0, false, "1760"}}) {
        d.box(b.row, b.column)->setChecked(b.checked);
        EXPECT_EQ(d.octalEdit()->text().toStdString(), b.octal);
    }
    struct Typed {
        const char* text;
        uint32_t mode;
        bool valid;
    };
    for (const Typed& t : {Typed{"755", 0755, true}, Typed{"2711", 02711, true}, Typed{"64", 02711, false},
                           Typed{"0600", 0600, true}}) {
        d.octalEdit()->setText(t.text);
        emit d.octalEdit()->textEdited(t.text);
        EXPECT_EQ(d.mode(), t.mode) << t.text;
        EXPECT_EQ(d.okButton()->isEnabled(), t.valid) << t.text;
    }
    // 0600: owner read and write, nothing else.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(d.box(r, c)->isChecked(), r == 0 && c < 2) << r << "," << c;
    d.okButton()->click();
    EXPECT_EQ(accepted, 0600u);
    EXPECT_FALSE(recursive);
}

}  // namespace vx
