// RemoteFileBrowser: the body of the file page. A lazily filled folder
// tree on the left; on the right a search field, the shown path, details
// and status lines and the explorer list of one folder or one search;
// Download and Refresh in the header. It owns one RemoteFSClient for its
// lifetime (opened by connect(), closed by close()), caches every folder
// it has read, and downloads the selected file with a progress dialog.
//
// Threads: everything here runs on the GUI thread; remote work runs on
// background tasks that hold an app activity and hand their results back
// queued. Results that arrive after the browser is destroyed are dropped;
// after close() reads fail with "file browser is closed" and late search
// results are dropped.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/browser_state.h"
#include "files/page/upload_files.h"
#include "files/remote_entry.h"
#include "store/server.h"

class QLabel;
class QLineEdit;
class QModelIndex;
class QStackedWidget;
class QTreeView;
class QWidget;

namespace vx {

class FolderTreeModel;
class RemoteListModel;
class FailureBanner;
class SearchResultsPanel;
class TooltipButton;
class TransferProgressDialog;

class RemoteFileBrowser {
public:
    // NewRemoteFileBrowser: widgets only, no remote work; status
    // "Connecting...", Refresh and Download disabled. `openClient` defaults
    // to RemoteFSClient::open for `server`.
    RemoteFileBrowser(QWidget* window, Server server, RemoteFSClientFactory openClient = {});
    ~RemoteFileBrowser();
    RemoteFileBrowser(const RemoteFileBrowser&) = delete;
    RemoteFileBrowser& operator=(const RemoteFileBrowser&) = delete;

    QWidget* root() const { return root_; }
    const Server& server() const { return state_->server(); }

    // Opens the client in the background, then loads and shows "/".
    void connect();
    // Marks the browser closed and closes its client; more than once is fine.
    void close();

    // The folder last shown, "/" at first.
    std::string currentDirectory() const { return state_->currentDirectory(); }
    // Lists `dir` (from the cache unless `force`) and shows it.
    void showDirectoryAsync(const std::string& dir, bool force);
    // Searches below `root` by name; an empty query shows `root` instead.
    void searchAsync(const std::string& root, const std::string& query);
    void handleListSelection(int row);
    std::optional<RemoteEntry> selectedRemoteFile() const { return state_->selectedFile(); }
    void downloadSelectedFile();
    // Reloads the folder or repeats the search (the Refresh button).
    void refresh();
    // Stops the running search (its Cancel button); what it found stays.
    void cancelSearch();

    // Opens a remote file in an editor tab, through the opener the file
    // page sets (nothing happens without one). For row actions and menus.
    void openInEditor(const std::string& path);
    void setEditorOpener(std::function<void(const std::string& path)> opener) { editorOpener_ = std::move(opener); }
    // The Edit button and F4: the selected file in an editor tab.
    void editSelectedFile();

    void setStatus(const QString& text);
    void setDetails(const QString& text);

    // For the file page, tests and screenshots.
    std::vector<RemoteEntry> entries() const { return state_->entries(); }
    BrowserState& state() const { return *state_; }
    std::shared_ptr<BrowserState> sharedState() const { return state_; }
    QLabel* statusLabel() const { return status_; }
    FailureBanner* failureBanner() const;
    QLabel* pathLabel() const { return pathLabel_; }
    QLabel* detailsLabel() const { return details_; }
    QLineEdit* searchEntry() const { return search_; }
    QTreeView* treeView() const { return tree_; }
    QTreeView* listView() const { return list_; }
    FolderTreeModel* treeModel() const { return treeModel_; }
    RemoteListModel* listModel() const { return listModel_; }
    TooltipButton* refreshButton() const { return refresh_; }
    TooltipButton* downloadButton() const { return download_; }
    TooltipButton* editButton() const { return edit_; }
    SearchResultsPanel* searchResults() const { return results_; }
    // The last download's progress dialog.
    std::shared_ptr<TransferProgressDialog> lastTransferDialog() const { return lastDialog_; }

private:
    static constexpr int kNameMinDigits = 24;  // the name column's least width, in digits
    void fitNameColumn();

    // How a task's crash is reported.
    struct CrashReport {
        const char* scope;   // logRecoveredPanic scope
        const char* status;  // status text
        const char* what;    // panicError scope for the details
        bool dialog;         // also an error dialog
    };
    // Runs `work` on a background task; an exception escaping it is
    // logged and reported as `crash` says. `work` must not touch the
    // browser: it hands GUI steps to postToGui with the guard it gets,
    // which drops them once the browser is gone.
    void runTask(const CrashReport& crash, std::function<void(const QPointer<QObject>& guard)> work);

    // Reads `dir` on a task (from the cache unless `force`), caches it and
    // hands the entries to `shown` on the GUI thread; a failure shows the
    // load error. Logs start/failure/end under `crash.scope`. With a
    // `listing` generation (see newListing), a result that arrives after a
    // newer listing or search was asked for is dropped, error or entries.
    void readDirectoryTask(const CrashReport& crash, const std::string& dir, bool force,
                           std::function<void(const std::vector<RemoteEntry>&)> shown, uint64_t listing = 0);
    // A new request for what the list shows: earlier ones are stale.
    uint64_t newListing() { return ++listing_; }
    void loadInitialDirectory(const std::string& dir);
    void loadChildrenAsync(const std::string& dir, bool force);
    void applyDirectoryEntries(const std::string& dir, const std::vector<RemoteEntry>& entries);
    void applySearchEntries(const std::string& root, const std::string& query, const std::vector<RemoteEntry>& entries);
    void appendSearchEntries(const std::string& query, const std::vector<RemoteEntry>& batch);
    void finishSearch(const std::string& query, const Status& outcome);
    void buildSearchResults();
    void onResultActivated(int row);
    void showLoadError(const std::string& dir, const Error& error);
    void refreshTreeNode(const std::string& dir);
    void openBranch(const std::string& dir);
    void selectNode(const std::string& dir);
    void onBranchOpened(const std::string& dir);
    void onNodeSelected(const QModelIndex& index);
    void onSearchChanged(const QString& text);
    void startDownload(const RemoteEntry& entry, const QString& destination);

    QPointer<QWidget> window_;
    std::shared_ptr<BrowserState> state_;
    RemoteFSClientFactory openClient_;
    std::unique_ptr<QObject> guard_;  // queued results die with it

    QWidget* root_ = nullptr;
    QTreeView* tree_ = nullptr;
    FolderTreeModel* treeModel_ = nullptr;
    QTreeView* list_ = nullptr;
    RemoteListModel* listModel_ = nullptr;
    QLineEdit* search_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* pathLabel_ = nullptr;
    QLabel* details_ = nullptr;
    TooltipButton* refresh_ = nullptr;
    TooltipButton* download_ = nullptr;
    TooltipButton* edit_ = nullptr;
    // The folder listing, or in its place the running or last search.
    QStackedWidget* views_ = nullptr;
    SearchResultsPanel* results_ = nullptr;
    std::function<void(const std::string&)> editorOpener_;
    // Why the connect or the first listing failed; the file page puts it
    // at its top.
    QPointer<FailureBanner> banner_;
    bool connected_ = false;  // GUI thread: the client was adopted

    std::string selectedNode_;   // the tree node last selected
    bool syncingTree_ = false;   // selection changes made by the program
    uint64_t listing_ = 0;       // the latest listing or search asked for
    std::shared_ptr<TransferProgressDialog> lastDialog_;
};

}  // namespace vx
