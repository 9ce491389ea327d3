// The file page's editor tabs, search results panel and bookmarks over the
// throw-away sshd, on the offscreen platform. The server runs on this
// machine, so remote files are made and checked on the local disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <filesystem>
#include <set>

#include "files/page/file_editor_tabs.h"
#include "files/page/file_page.h"
#include "files/page/folder_tree_model.h"
#include "files/page/remote_text_editor.h"
#include "files/page/search_results_model.h"
#include "files/page/search_results_panel.h"
#include "file_page_fixture.h"
#include "store/file_data_key.h"
#include "store/store.h"
#include "ui/line_numbered_edit.h"
#include "ui/text_find_bar.h"
#include "ui/tooltip.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::readLocal;
using test::settleBackgroundWork;
using test::waitFor;
using test::writeLocal;

// Each test gets a page that has been started and has reached Ready. The tests then make files
// under remoteDir_ on the local disk and drive the page's widgets, and the helpers wait for the
// page between steps because listing, loading, saving and searching finish later than the call
// that starts them.
class FileEditorE2E : public test::FilePageFixture {
protected:
    void SetUp() override {
        FilePageFixture::SetUp();
        // A skip in the base SetUp returns from that function only, so without this check the code
        // below would go on to build a page for a test that is not going to run.
        if (IsSkipped()) return;
        makePage();
        page_->start();
        ASSERT_TRUE(waitFor([&] { return status() == "Ready"; }));
        settleBackgroundWork();
    }
    FileEditorTabs& tabs() { return *page_->editorTabs(); }
    // Read afresh: the tests make files after the folder was listed.
    void showFolder(const std::string& dir) {
        browser().showDirectoryAsync(dir, true);
        // Both conditions are needed: the label proves that this folder is the one shown, the
        // status that its reading is over. A failed ASSERT returns from this helper only, so the
        // calling test carries on and fails at its own checks.
        ASSERT_TRUE(waitFor([&] { return browser().pathLabel()->text().toStdString() == "Path: " + dir && status() == "Ready"; }));
        settleBackgroundWork();
    }
    // The position in entries() is used as the row in the list's model, so both must keep the same
    // order. A name that is not listed records a failure without stopping the test, and the
    // selection stays as it was.
    void selectFile(const std::string& name) {
        const auto entries = browser().entries();
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].name == name) {
                QTreeView* list = browser().listView();
                list->setCurrentIndex(list->model()->index(static_cast<int>(i), 0));
                return;
            }
        ADD_FAILURE() << name << " not listed";
    }
    // Opens `name` of the remote folder with the Edit button; the editor,
    // once loaded when `loaded`.
    RemoteTextEditor* editWithButton(const std::string& name, bool loaded = true) {
        showFolder(remoteDir_);
        selectFile(name);
        EXPECT_TRUE(browser().editButton()->isEnabled());
        browser().editButton()->click();
        RemoteTextEditor* editor = tabs().editorFor(remote(name));
        // EXPECT and an early return are used here because gtest's ASSERT macros need a function
        // that returns void. Callers therefore check the pointer themselves. The tab is looked up
        // right after the click, before its file has been loaded.
        EXPECT_TRUE(editor);
        if (!editor || !loaded) return editor;
        EXPECT_TRUE(waitFor([&] { return editor->isLoaded(); }));
        return editor;
    }
    // Appends at the end wherever the cursor was, so the expected file is the old text followed by
    // the new: "one\n" and "two\n" give "one\ntwo\n".
    void type(RemoteTextEditor* editor, const QString& text) {
        editor->textEdit()->moveCursor(QTextCursor::End);
        editor->textEdit()->insertPlainText(text);
    }

};

}  // namespace

TEST_F(FileEditorE2E, EditAndSaveKeepTheModeAndMarkUnsavedChanges) {
    for (mode_t mode : {mode_t{0640}, mode_t{0755}}) {
        SCOPED_TRACE(mode);
        // to_string writes the mode in decimal, so 0640 gives app-416.conf and 0755 gives
        // app-493.conf. The two rounds thus use different files, and the second does not find the
        // tab of the first.
        const std::string name = "app-" + std::to_string(mode) + ".conf";
        writeLocal(remote(name), "port=80\r\nhost=a\r\n");
        ::chmod(remote(name).c_str(), mode);
        // Taken before the editor opens the file, so that the mode and inode after the save can be
        // compared with the original ones.
        struct stat before {};
        ::stat(remote(name).c_str(), &before);

        RemoteTextEditor* editor = editWithButton(name);
        ASSERT_TRUE(editor);
        EXPECT_EQ(tabs().currentWidget(), editor);
        EXPECT_EQ(tabs().tabText(tabs().currentIndex()).toStdString(), name);
        EXPECT_EQ(editor->textEdit()->exactText(), "port=80\nhost=a\n") << "CR LF shown as line breaks";
        EXPECT_GT(editor->textEdit()->gutterWidth(), 0);
        EXPECT_FALSE(editor->isModified());

        type(editor, "debug=1\n");
        EXPECT_TRUE(editor->isModified());
        EXPECT_EQ(tabs().tabText(tabs().currentIndex()).toStdString(), "*" + name);
        editor->save();
        // The save runs in the background. Waiting for isSaving() to end is not enough, as it
        // would also end after a refused save; the cleared modified mark shows that the text was
        // stored.
        ASSERT_TRUE(waitFor([&] { return !editor->isSaving() && !editor->isModified(); }));
        // The line was typed with a bare "\n" yet is stored with CR LF: the file's own line ending
        // is put back on saving, for new lines as well as old ones.
        EXPECT_EQ(readLocal(remote(name)), "port=80\r\nhost=a\r\ndebug=1\r\n");
        struct stat after {};
        ::stat(remote(name).c_str(), &after);
        EXPECT_EQ(after.st_mode & 07777, mode);
        // A new inode shows that the save put another file in place of the old one instead of
        // writing into it. That is why the mode has to be checked too: a new file does not inherit
        // it by itself.
        EXPECT_NE(after.st_ino, before.st_ino);
        EXPECT_TRUE(test::leftovers(remoteDir_).empty());
        EXPECT_EQ(tabs().tabText(tabs().currentIndex()).toStdString(), name);
        EXPECT_EQ(editor->statusLabel()->text().toStdString(), "Saved " + remote(name));

        // The find bar searches the text.
        editor->findBar()->queryEdit()->setText("host");
        EXPECT_EQ(editor->findBar()->matchCount(), 1);

        // Opening it again shows the same tab.
        const int count = tabs().count();
        page_->openInEditor(remote(name));
        EXPECT_EQ(tabs().count(), count);
    }
}

TEST_F(FileEditorE2E, AChangeOnTheServerIsOverwrittenOnlyWhenTheUserSaysSo) {
    writeLocal(remote("shared.txt"), "one\n");
    RemoteTextEditor* editor = editWithButton("shared.txt");
    ASSERT_TRUE(editor);
    // Must come after the editor has loaded "one\n" and before save(), so that the file on disk is
    // no longer the one the editor read.
    writeLocal(remote("shared.txt"), "someone else\n");
    type(editor, "two\n");

    QString asked;
    bool overwrite = false;
    // The answer is captured by reference, so setting overwrite later changes the reply to the
    // next question without installing another interceptor.
    setConfirmInterceptor([&](const QString& title, const QString& text) {
        asked = title + ": " + text;
        return overwrite;
    });
    editor->save();
    // The question comes in the middle of a save, so the test also waits for the save to end
    // before it looks at the file.
    ASSERT_TRUE(waitFor([&] { return !asked.isEmpty() && !editor->isSaving(); }));
    EXPECT_EQ(asked.toStdString(), "File Changed on Server: " + remote("shared.txt") +
                                       " was changed on the server since it was opened.\n\n"
                                       "Overwrite it with the text in the editor?");
    settleBackgroundWork();
    EXPECT_EQ(readLocal(remote("shared.txt")), "someone else\n") << "cancel keeps the server's file";
    EXPECT_TRUE(editor->isModified());

    asked.clear();
    overwrite = true;
    editor->save();
    ASSERT_TRUE(waitFor([&] { return !asked.isEmpty() && !editor->isModified(); }));
    settleBackgroundWork();
    // The editor's whole text replaces the file; nothing of "someone else" is merged in.
    EXPECT_EQ(readLocal(remote("shared.txt")), "one\ntwo\n");
}

TEST_F(FileEditorE2E, BinaryAndHugeFilesAreRefusedWithAMessage) {
    // The length is given because a string built from the bare literal would end at the first NUL
    // and lose the bytes this case is about: 7f, E, L, F and two NULs make 6. The literal is split
    // because E is a hex digit and would otherwise be read as part of \x7f.
    writeLocal(remote("tool"), std::string("\x7f" "ELF\0\0", 6));
    // Ten bytes over the limit is the near edge of the refusal. The excess vanishes in rounding,
    // so the message shows 10.0 MiB for both the size and the limit.
    writeLocal(remote("big.log"), std::string(kMaxEditableFileSize + 10, 'x'));
    struct Case {
        const char* name;
        std::string why;
    };
    for (const Case& c : {Case{"tool", "is a binary file (it holds NUL bytes)"},
                          Case{"big.log", "is too big to edit (10.0 MiB; the limit is 10.0 MiB)"}}) {
        dialogs_.clear();
        // Passes false because a refused file never becomes loaded, and waiting for that would
        // only run into the timeout.
        editWithButton(c.name, false);
        ASSERT_TRUE(waitFor([&] { return !dialogs_.empty(); }));
        EXPECT_EQ(dialogs_.front().toStdString(), "Error: Cannot edit this file: " + remote(c.name) + " " + c.why);
        ASSERT_TRUE(waitFor([&] { return tabs().count() == 1; })) << "the tab goes again";
    }
}

// The window asks the page before replacing it or closing: unsaved files
// are named, and the page goes only when the user agrees.
TEST_F(FileEditorE2E, LeavingThePageWithUnsavedChangesAsks) {
    writeLocal(remote("notes.txt"), "a\n");
    writeLocal(remote("todo.txt"), "t\n");
    QStringList asked;
    bool agree = false;
    setConfirmInterceptor([&](const QString& title, const QString& text) {
        asked << title + ": " + text;
        return agree;
    });
    int left = 0;
    RemoteTextEditor* notes = editWithButton("notes.txt");
    ASSERT_TRUE(notes);
    // The checks follow without any wait, so with nothing unsaved the callback has to run before
    // askToLeave returns.
    page_->askToLeave([&] { ++left; });
    EXPECT_TRUE(asked.isEmpty()) << "nothing to lose";
    EXPECT_EQ(left, 1);

    type(notes, "b\n");
    // Goes back to the browser tab first; otherwise the later check that the unsaved file is
    // brought to the front would pass without the page doing anything.
    tabs().setCurrentIndex(0);
    page_->askToLeave([&] { ++left; });
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].toStdString(),
              "Leave Page: " + remote("notes.txt") + " has changes that are not saved. Leave this page and lose them?");
    EXPECT_EQ(left, 1) << "the user stays";
    EXPECT_EQ(tabs().currentWidget(), notes) << "the unsaved file is shown";

    RemoteTextEditor* todo = editWithButton("todo.txt");
    ASSERT_TRUE(todo);
    type(todo, "u\n");
    agree = true;
    page_->askToLeave([&] { ++left; });
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1].toStdString(), "Leave Page: 2 files have changes that are not saved: " + remote("notes.txt") +
                                          ", " + remote("todo.txt") + ". Leave this page and lose them?");
    EXPECT_EQ(left, 2);
    EXPECT_EQ(readLocal(remote("notes.txt")), "a\n");
    // The interceptor refers to locals of this test, and both editors still hold unsaved text.
    // Removing it here keeps a question asked during teardown from reaching variables that are
    // gone.
    setConfirmInterceptor(nullptr);
}

TEST_F(FileEditorE2E, ClosingATabWithUnsavedChangesAsks) {
    writeLocal(remote("notes.txt"), "a\n");
    RemoteTextEditor* editor = editWithButton("notes.txt");
    ASSERT_TRUE(editor);
    const int index = tabs().indexOf(editor);
    QString asked;
    bool discard = false;
    setConfirmInterceptor([&](const QString& title, const QString& text) {
        asked = title + ": " + text;
        return discard;
    });
    type(editor, "b\n");
    tabs().requestClose(index);
    EXPECT_EQ(asked.toStdString(), "Discard Changes: " + remote("notes.txt") +
                                       " has changes that are not saved. Close it and discard them?");
    // Two tabs are the browser and the editor. As nothing was closed, index still points at the
    // editor for the second request.
    EXPECT_EQ(tabs().count(), 2) << "kept when the user says no";
    discard = true;
    tabs().requestClose(index);
    EXPECT_EQ(tabs().count(), 1);
    EXPECT_EQ(readLocal(remote("notes.txt")), "a\n");
    // An unchanged file closes without a question; the browser tab never does.
    asked.clear();
    editor = editWithButton("notes.txt");
    ASSERT_TRUE(editor);
    tabs().requestClose(tabs().indexOf(editor));
    EXPECT_TRUE(asked.isEmpty());
    tabs().requestClose(0);
    EXPECT_EQ(tabs().count(), 1);
    EXPECT_EQ(tabs().widget(0), browser().root());
}

TEST_F(FileEditorE2E, SearchResultsReplaceTheListingAndArriveAsFound) {
    fs::create_directories(remote("etc/nginx"));
    writeLocal(remote("etc/nginx/nginx.conf"), "x");
    // The line break in the name checks that a match arrives as one whole path; results split at
    // line breaks would give two broken ones.
    writeLocal(remote("etc/my conf\nfile"), "x");
    writeLocal(remote("readme"), "x");
    showFolder(remoteDir_);
    auto* views = browser().root()->findChild<QStackedWidget*>("browserViews");
    ASSERT_TRUE(views);
    EXPECT_EQ(views->currentWidget(), browser().listView());

    // Setting the text is enough to start the search, without Enter. Upper-case CONF has to find
    // the lower-case names, so case is ignored.
    browser().searchEntry()->setText("CONF");
    // At once, before any match: the folder's rows are gone.
    EXPECT_EQ(views->currentWidget(), browser().searchResults());
    EXPECT_TRUE(browser().entries().empty());
    EXPECT_TRUE(browser().searchResults()->isRunning());
    EXPECT_TRUE(browser().searchResults()->cancelButton()->isEnabled());
    ASSERT_TRUE(waitFor([&] { return status() == "Search ready"; }));
    auto* panel = browser().searchResults();
    EXPECT_EQ(panel->matchCount(), 2u);
    EXPECT_EQ(panel->countLabel()->text().toStdString(), "2 match(es) for \"CONF\" in " + remoteDir_);
    EXPECT_FALSE(panel->cancelButton()->isEnabled());
    std::set<std::string> paths;
    // Collected in a set because matches arrive in whatever order the server finds them. The row
    // of nginx.conf is looked up below for the same reason.
    for (const auto& e : panel->model()->entries()) paths.insert(e.path);
    EXPECT_EQ(paths, (std::set<std::string>{remote("etc/nginx/nginx.conf"), remote("etc/my conf\nfile")}));
    EXPECT_EQ(panel->model()->headerData(SearchResultsModel::Path, Qt::Horizontal).toString(), "Path");

    // A match can be edited from the results.
    const auto matches = panel->model()->entries();
    const int row = matches[0].path.ends_with("nginx.conf") ? 0 : 1;
    panel->view()->setCurrentIndex(panel->model()->index(row, 0));
    EXPECT_TRUE(browser().editButton()->isEnabled());
    // Activating it opens its folder, in place of the results.
    emit panel->view()->activated(panel->model()->index(row, 0));
    ASSERT_TRUE(waitFor([&] { return browser().currentDirectory() == remote("etc/nginx") && status() == "Ready"; }));
    EXPECT_EQ(views->currentWidget(), browser().listView());
}

TEST_F(FileEditorE2E, CancelStopsASearchAndKeepsWhatItFound) {
    // Starting at / gives the search a whole file system to walk, so that it is still running when
    // Cancel is clicked.
    browser().searchAsync("/", "vx-no-such-name-anywhere");
    ASSERT_TRUE(browser().searchResults()->isRunning());
    browser().searchResults()->cancelButton()->click();
    ASSERT_TRUE(waitFor([&] { return status() == "Search cancelled"; }, 10000)) << status();
    EXPECT_FALSE(browser().searchResults()->isRunning());
    EXPECT_EQ(browser().searchResults()->countLabel()->text().toStdString(),
              "Search cancelled: 0 match(es) for \"vx-no-such-name-anywhere\" in /");
}

TEST_F(FileEditorE2E, SavingABookmarkKeepsTheFolderAndTreeAndOpeningItRestoresThem) {
    fs::create_directories(remote("srv/www/site"));
    fs::create_directories(remote("other"));
    const std::string deep = remote("srv/www/site");
    showFolder(deep);
    FolderTreeModel* tree = browser().treeModel();
    const QModelIndex node = tree->indexOf(deep);
    ASSERT_TRUE(node.isValid());
    EXPECT_EQ(browser().treeView()->currentIndex(), node);

    page_->root()->findChild<QPushButton*>("bookmarkAdd")->click();
    // Found straight after the click, so the dialog must open without blocking; one that ran its
    // own event loop would keep click() from returning.
    auto* dialog = window_.findChild<QDialog*>("fileBookmarkDialog");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->findChild<QLineEdit*>("bookmarkPath")->text().toStdString(), deep);
    dialog->findChild<QLineEdit*>("bookmarkName")->setText("Site");
    dialog->findChild<QPushButton*>("bookmarkSave")->click();
    ASSERT_TRUE(waitFor([&] { return page_->bookmarksBar()->findChild<TooltipButton*>("bookmarkOpen"); }));
    settleBackgroundWork();
    // The same browser: still on the folder, the tree as it was.
    EXPECT_EQ(browser().currentDirectory(), deep);
    // The index is looked up again rather than taken from node, since a QModelIndex may stop being
    // valid once the model changes.
    EXPECT_EQ(browser().treeView()->currentIndex(), tree->indexOf(deep));
    // Climbs from the parent of the folder to the top of the tree, where parent() gives an invalid
    // index. For srv/www/site this checks www, then srv, then the folders above them.
    for (QModelIndex up = tree->indexOf(deep).parent(); up.isValid(); up = up.parent())
        EXPECT_TRUE(browser().treeView()->isExpanded(up)) << tree->pathOf(up);
    auto stored = store_->listFileBookmarks(record_.id);
    ASSERT_TRUE(stored && stored->size() == 1);
    EXPECT_EQ((*stored)[0].path, deep);

    // Elsewhere, with the branch closed: the bookmark brings both back.
    browser().treeView()->collapse(tree->indexOf(remote("srv")));
    // This folder lies beside srv, not below it, so showing it does not call for the closed branch
    // to be opened.
    showFolder(remote("other"));
    page_->bookmarksBar()->findChild<TooltipButton*>("bookmarkOpen")->click();
    ASSERT_TRUE(waitFor([&] { return browser().currentDirectory() == deep && status() == "Ready"; }));
    settleBackgroundWork();
    EXPECT_EQ(browser().treeView()->currentIndex(), tree->indexOf(deep));
    for (QModelIndex up = tree->indexOf(deep).parent(); up.isValid(); up = up.parent())
        EXPECT_TRUE(browser().treeView()->isExpanded(up)) << tree->pathOf(up);
    EXPECT_EQ(browser().pathLabel()->text().toStdString(), "Path: " + deep);

    // Deleting it, too, leaves the page as it is.
    setConfirmInterceptor([](const QString&, const QString&) { return true; });
    page_->bookmarksBar()->findChild<TooltipButton*>("bookmarkDelete")->click();
    // With the last bookmark gone, bookmarksBar() returns a label in place of the bar with
    // buttons. The widget is replaced, so it is fetched on each try and not kept in a variable.
    ASSERT_TRUE(waitFor([&] { return qobject_cast<QLabel*>(page_->bookmarksBar()); }));
    EXPECT_EQ(browser().currentDirectory(), deep);
}

}  // namespace vx
