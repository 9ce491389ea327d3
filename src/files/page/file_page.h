// The "filesystem" page: a bar of the server's folder bookmarks above the
// remote file browser. Files dropped anywhere on the main window while the
// page is shown are uploaded into the folder the browser shows. A
// bookmark change renews only the bar: the shown folder, the tree and the
// connection stay. Remote text files open in editor tabs beside the
// browser's.
#pragma once

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

#include "files/page/remote_file_browser.h"
#include "store/records.h"
#include "store/server.h"
#include "ui/pages.h"

class QDialog;
class QObject;
class QUrl;
class QVBoxLayout;
class QWidget;

namespace vx {

class FileEditorTabs;
class FileActions;
class Store;
class TransferProgressDialog;
class TransferQueuePanel;
class TransferRunner;
struct TransferToolbar;

class FilePage : public PageView {
public:
    FilePage(QWidget* window, Store& store, Server server, RemoteFSClientFactory openClient = {});
    ~FilePage() override;

    QWidget* root() override { return root_; }
    // Installs the drop handler and connects the browser.
    void start() override;
    void close() override;
    // Edited files not saved yet are named and the user asked first.
    void askToLeave(std::function<void()> leave) override;

    RemoteFileBrowser& browser() { return *browser_; }
    // Opens a remote text file in an editor tab of the page (or shows the
    // tab it is open in already).
    void openInEditor(const std::string& path);
    FileEditorTabs* editorTabs() const { return editors_; }
    FileActions& actions() { return *actions_; }

    // buildFileBookmarksBar: the bookmarks of the server as a row of
    // buttons, or a label when there are none or they cannot be read.
    QWidget* buildFileBookmarksBar();
    // showFileBookmarkDialog: add (no bookmark) or edit.
    void showFileBookmarkDialog(const std::optional<FileBookmark>& existing);
    void confirmDeleteFileBookmark(const FileBookmark& bookmark);
    // handleBrowserDrop: uploads the dropped local files into the shown
    // folder, or says why nothing is uploaded.
    void handleBrowserDrop(const QList<QUrl>& uris);

    // Uploads local files and folders into the shown folder through the
    // transfer queue (the upload buttons; dropped folders).
    void uploadThroughQueue(std::vector<std::string> localPaths);
    // Downloads the selected files and folders into `localDir` through
    // the transfer queue (the Download… button).
    void downloadSelectionTo(const std::string& localDir);
    TransferRunner& transfers() { return *transfers_; }
    TransferQueuePanel* transferPanel() const { return queuePanel_; }
    const TransferToolbar& transferToolbar() const { return *toolbar_; }

    QWidget* bookmarksBar() const { return bar_; }
    // The last upload's progress dialog.
    std::shared_ptr<TransferProgressDialog> lastUploadDialog() const { return lastUpload_; }

private:
    class DropFilter;
    // A bookmark change: a new bar in place of the old one.
    void refreshBookmarksBar();

    QWidget* window_;
    Store& store_;
    Server server_;
    std::unique_ptr<RemoteFileBrowser> browser_;
    std::unique_ptr<FileActions> actions_;  // goes before the browser it works on
    std::unique_ptr<DropFilter> dropFilter_;
    QWidget* root_ = nullptr;
    QWidget* bar_ = nullptr;
    QVBoxLayout* top_ = nullptr;
    FileEditorTabs* editors_ = nullptr;
    QPointer<QDialog> bookmarkDialog_;
    std::shared_ptr<TransferProgressDialog> lastUpload_;
    std::unique_ptr<TransferRunner> transfers_;
    std::unique_ptr<TransferToolbar> toolbar_;
    TransferQueuePanel* queuePanel_ = nullptr;
    bool closed_ = false;
};

// The page factory for PageKind::FileSystem.
std::unique_ptr<PageView> makeFilePage(const PageRequest& request);

}  // namespace vx
