// Screenshots of the file page on /etc of the test server and of the
// transfer dialog in the middle of an upload. Runs only when
// VX_SCREENSHOT_DIR names a folder, under a real X server (one command line):
//   VX_SCREENSHOT_DIR=/tmp QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1400x900x24"
//     build/tests/files/page/files_page_tests --gtest_filter='FilePageScreenshot.*'
// (the editor tab and the search results: file-editor.png, file-search.png;
// the context menu and the permissions dialog: file-page-context-menu.png,
// permissions-dialog.png)
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTreeView>
#include <QScreen>
#include <QVBoxLayout>
#include <filesystem>

#include <QMenu>

#include "files/page/file_actions.h"
#include "files/page/file_editor_tabs.h"
#include "files/page/file_page.h"
#include "files/page/permissions_dialog.h"
#include "files/page/remote_text_editor.h"
#include "files/page/search_results_panel.h"
#include "files/page/transfer_dialog.h"
#include "files/page/upload_files.h"
#include "files_ui_fixture.h"
#include "store/file_data_key.h"
#include "store/store.h"
#include "ui/line_numbered_edit.h"
#include "ui/text_find_bar.h"
#include "ui/theme.h"

namespace vx {
namespace {

using test::waitFor;

// The page of one stored server in a 1400x900 window, shots saved in
// VX_SCREENSHOT_DIR.
class FilePageScreenshot : public test::FilesUiFixture {
protected:
    void SetUp() override {
        FilesUiFixture::SetUp();
        if (IsSkipped()) return;
        dir_ = std::getenv("VX_SCREENSHOT_DIR");
        if (!dir_) GTEST_SKIP() << "set VX_SCREENSHOT_DIR to take the screenshots";
        ScalableTheme().install(*qApp);
        store_ = openHomeStore();
        ASSERT_TRUE(store_);
    }
    void TearDown() override {
        if (page_) {
            test::settleBackgroundWork();
            page_->close();
            page_.reset();
        }
        if (store_) (void)store_->close();
        FilesUiFixture::TearDown();
    }
    // Shows the page of `record`, its first folder listed.
    RemoteFileBrowser& showPage(const Server& record) {
        window_.setWindowTitle("Vexarin");
        auto* layout = new QVBoxLayout(&window_);
        page_ = std::make_unique<FilePage>(&window_, *store_, record);
        layout->addWidget(page_->root());
        window_.setGeometry(0, 0, 1400, 900);
        window_.show();
        page_->start();
        auto& b = page_->browser();
        EXPECT_TRUE(waitFor([&] { return b.statusLabel()->text() == "Ready"; }));
        return b;
    }
    std::string shot(const char* name) const { return std::string(dir_) + "/" + name; }

    const char* dir_ = nullptr;
    std::unique_ptr<Store> store_;
    std::unique_ptr<FilePage> page_;
};

void saveScreen(const std::string& path) {
    QApplication::processEvents();
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->grabWindow(0).save(QString::fromStdString(path)));
}

TEST_F(FilePageScreenshot, EtcAndTransferDialog) {
    Server record = storeRootServer(*store_, "files");
    (void)store_->addFileBookmark(record.id, "Config", "/etc");
    (void)store_->addFileBookmark(record.id, "Logs", "/var/log");
    (void)store_->addFileBookmark(record.id, "Home of root", "/root");
    auto& b = showPage(record);
    b.showDirectoryAsync("/etc", false);
    ASSERT_TRUE(waitFor([&] { return b.pathLabel()->text() == "Path: /etc" && b.statusLabel()->text() == "Ready"; }));
    test::settleBackgroundWork();
    // A file selected, as a user would before downloading.
    const auto entries = b.entries();
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].name == "hostname") b.listView()->setCurrentIndex(b.listView()->model()->index(int(i), 0));
    QApplication::processEvents();
    saveScreen(shot("file-page-etc.png"));

    // An upload big enough to catch in flight; cancelled afterwards.
    const std::string big = local("backup-2026-12-15.tar.gz");
    std::ofstream(big).put('x');
    std::filesystem::resize_file(big, 4LL * 1024 * 1024 * 1024);
    auto dialog = uploadLocalFilesToRemote(&window_, record, {big}, remoteDir_, "Uploading Files");
    ASSERT_TRUE(waitFor([&] { return dialog->shown().fraction > 0.15; }, 60000));
    QApplication::processEvents();
    saveScreen(shot("transfer-dialog.png"));
    dialog->cancel();
}

TEST_F(FilePageScreenshot, EditorTabAndSearchResults) {
    std::filesystem::copy_file("/etc/ssh/sshd_config", remote("sshd_config"));
    auto& b = showPage(storeRootServer(*store_, "files"));

    page_->openInEditor(remote("sshd_config"));
    auto* editor = page_->editorTabs()->editorFor(remote("sshd_config"));
    ASSERT_TRUE(editor);
    ASSERT_TRUE(waitFor([&] { return editor->isLoaded(); }));
    // A change not saved yet, and a find under way.
    editor->textEdit()->moveCursor(QTextCursor::Start);
    editor->textEdit()->insertPlainText("# Edited in Vexarin\n");
    editor->findBar()->queryEdit()->setText("Authentication");
    QApplication::processEvents();
    saveScreen(shot("file-editor.png"));

    page_->editorTabs()->setCurrentIndex(0);
    b.showDirectoryAsync("/etc", false);
    ASSERT_TRUE(waitFor([&] { return b.pathLabel()->text() == "Path: /etc" && b.statusLabel()->text() == "Ready"; }));
    b.searchEntry()->setText("conf");
    ASSERT_TRUE(waitFor([&] { return b.statusLabel()->text() == "Search ready"; }));
    QApplication::processEvents();
    saveScreen(shot("file-search.png"));
}

// The operations: the context menu on a folder of /etc and the permissions
// dialog of a file there, with the tab marked elevated.
TEST_F(FilePageScreenshot, ContextMenuAndPermissionsDialog) {
    Server record = storeUserServer(*store_, "files");
    (void)store_->addFileBookmark(record.id, "Config", "/etc");
    auto& b = showPage(record);
    b.showDirectoryAsync("/etc", false);
    ASSERT_TRUE(waitFor([&] { return b.currentDirectory() == "/etc" && b.statusLabel()->text() == "Ready"; }));
    test::settleBackgroundWork();
    page_->actions().setElevated(true);
    auto rowOf = [&](const std::string& name) {
        const auto entries = b.entries();
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].name == name) return int(i);
        return 0;
    };
    QTreeView* list = b.listView();
    const QModelIndex ssh = list->model()->index(rowOf("ssh"), 0);
    list->setCurrentIndex(ssh);
    list->scrollTo(ssh);
    QApplication::processEvents();
    QMenu* menu = page_->actions().buildContextMenu();
    menu->popup(list->viewport()->mapToGlobal(list->visualRect(ssh).center()));
    ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }));
    QApplication::processEvents();
    saveScreen(shot("file-page-context-menu.png"));
    menu->close();
    delete menu;

    const QModelIndex hostname = list->model()->index(rowOf("hostname"), 0);
    list->setCurrentIndex(hostname);
    list->scrollTo(hostname);
    page_->actions().changePermissionsOfSelected();
    PermissionsDialog* dialog = nullptr;
    ASSERT_TRUE(waitFor([&] {
        dialog = window_.findChild<PermissionsDialog*>("permissionsDialog");
        return dialog && dialog->isVisible();
    }));
    QApplication::processEvents();
    saveScreen(shot("permissions-dialog.png"));
    dialog->reject();
}

}  // namespace
}  // namespace vx
