/*
 * Runs a two-pane remote file browser: a folder tree on the left, and a folder listing or search
 * results on the right. Server work goes through runTask(), and its results return through
 * postToGui(), with guard_ checked before the browser is touched. connect() comes first and starts
 * loadInitialDirectory(); after that, selecting a new tree node calls showDirectoryAsync(). state_
 * is shared with running tasks and holds the entries that the rows of both right-hand views index
 * into. Listing and search numbers keep a late answer from replacing a newer view.
 */
#include "files/page/remote_file_browser.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include "common/logger.h"
#include "common/text.h"
#include "files/local_download.h"
#include "files/remote_search.h"
#include "files/page/files_tasks.h"
#include "files/page/folder_tree_model.h"
#include "files/page/remote_list_model.h"
#include "files/page/search_results_panel.h"
#include "files/page/save_file_dialog.h"
#include "files/page/transfer_dialog.h"
#include "ui/dialogs.h"
#include "ui/failure_banner.h"
#include "ui/event_watcher.h"
#include "ui/icons.h"
#include "ui/placeholder.h"
#include "ui/qt_text.h"
#include "ui/tooltip.h"

namespace vx {
// Builds the widgets and wires their signals but does not call connect(), so the page waits at
// "Connecting..." until the owner does.
RemoteFileBrowser::RemoteFileBrowser(QWidget* window, Server server, RemoteFSClientFactory openClient)
    : window_(window),
      state_(std::make_shared<BrowserState>(std::move(server))),
      openClient_(std::move(openClient)),
      guard_(std::make_unique<QObject>()) {
    const std::string label = state_->server().userLabel();
    appLogf("NewRemoteFileBrowser: begin server=%s", label.c_str());
    // Without a factory from the caller, the real client is opened; the lambda holds its own copy
    // of the server, so it does not depend on this object.
    if (!openClient_) openClient_ = [server = state_->server()] { return RemoteFSClient::open(server); };

    root_ = new QWidget;
    root_->setObjectName("remoteFileBrowser");

    // Header: title and server at the left, the two actions at the right.
    auto* titles = new QVBoxLayout;
    titles->addWidget(boldLabel("Remote File System"));
    titles->addWidget(new QLabel(q(label)));
    download_ = newTooltipButtonWithIcon(window, "Download", appIcon(AppIcon::Download),
                                         "Download the selected remote file to a local Windows folder.",
                                         [this] { downloadSelectedFile(); });
    download_->setObjectName("browserDownload");
    refresh_ = newTooltipButtonWithIcon(window, "Refresh", appIcon(AppIcon::ViewRefresh),
                                        "Reload the current remote folder or search results.", [this] { refresh(); });
    refresh_->setObjectName("browserRefresh");
    // Refresh is enabled once connect() succeeds, Download once a file is selected.
    download_->setEnabled(false);
    refresh_->setEnabled(false);
    edit_ = newTooltipButtonWithIcon(window, "Edit", appIcon(AppIcon::DocumentCreate),
                                     "Open the selected remote text file in an editor tab (F4).",
                                     [this] { editSelectedFile(); });
    edit_->setObjectName("browserEdit");
    // Later code switches only download_; the watch below carries each change over to this button.
    edit_->setEnabled(false);
    // Edit needs what Download needs: one selected file.
    watchEvent(download_, QEvent::EnabledChange, [this] { edit_->setEnabled(download_->isEnabled()); });
    auto* header = new QHBoxLayout;
    header->addLayout(titles, 1);
    header->addWidget(edit_, 0, Qt::AlignTop);
    header->addWidget(download_, 0, Qt::AlignTop);
    header->addWidget(refresh_, 0, Qt::AlignTop);

    // Left pane: the folder tree.
    treeModel_ = new FolderTreeModel(root_);
    tree_ = new QTreeView;
    tree_->setObjectName("browserTree");
    tree_->setModel(treeModel_);
    tree_->setHeaderHidden(true);
    tree_->setUniformRowHeights(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* left = new QWidget;
    auto* leftBox = new QVBoxLayout(left);
    leftBox->setContentsMargins(0, 0, 4, 0);
    leftBox->addWidget(boldLabel("Folders"));
    leftBox->addWidget(tree_, 1);

    // Right pane: search, labels and the explorer list.
    search_ = new QLineEdit;
    search_->setObjectName("browserSearch");
    search_->setPlaceholderText("Search files and folders");
    search_->addAction(appIcon(AppIcon::Search), QLineEdit::LeadingPosition);
    search_->setClearButtonEnabled(true);
    // Files dropped on the page are uploads, not text for the field.
    search_->setAcceptDrops(false);
    pathLabel_ = new QLabel("Path: /");
    pathLabel_->setObjectName("browserPath");
    pathLabel_->setWordWrap(true);
    details_ = new QLabel(
        "Select a folder in the tree or a file in the list. Drop local files onto the explorer list to upload them.");
    details_->setObjectName("browserDetails");
    details_->setWordWrap(true);
    details_->setProperty("role", "muted");
    status_ = new QLabel("Connecting...");
    status_->setObjectName("browserStatus");
    // root_ owns this model as it owns the tree model, so deleting root_ in the destructor removes
    // both.
    listModel_ = new RemoteListModel(root_);
    list_ = new QTreeView;
    list_->setObjectName("browserList");
    list_->setModel(listModel_);
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    list_->setUniformRowHeights(true);  // constant row height: fast with ten thousand rows
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setAllColumnsShowFocus(true);
    // Room between the right-aligned sizes and the permissions beside them.
    list_->setStyleSheet("QTreeView::item { padding: 0px 6px; }");
    QHeaderView* columns = list_->header();
    columns->setStretchLastSection(false);
    // Name takes the room the others leave but never less than a readable
    // width: a narrow pane scrolls sideways instead of hiding every name.
    columns->setSectionResizeMode(RemoteListModel::Name, QHeaderView::Interactive);
    columns->setSectionResizeMode(RemoteListModel::Size, QHeaderView::Interactive);
    columns->setSectionResizeMode(RemoteListModel::Mode, QHeaderView::Interactive);
    columns->setSectionResizeMode(RemoteListModel::Modified, QHeaderView::Interactive);
    // Column widths are counted in digits of the current font, so they follow the font size.
    const int digit = list_->fontMetrics().horizontalAdvance('0');
    columns->resizeSection(RemoteListModel::Size, digit * 12);
    columns->resizeSection(RemoteListModel::Mode, digit * 15);
    columns->resizeSection(RemoteListModel::Modified, digit * 19);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    fitNameColumn();
    // The viewport is watched rather than the list, because its width is what the columns share
    // and it also changes when a scroll bar appears.
    watchEvent(list_->viewport(), QEvent::Resize, [this] { fitNameColumn(); });
    // Name is left out because fitNameColumn() resizes that very column and would call itself
    // again through this signal. It also lets a width the user drags for Name stand until another
    // column or the viewport changes.
    QObject::connect(columns, &QHeaderView::sectionResized, root_, [this](int logical, int, int) {
        if (logical != RemoteListModel::Name) fitNameColumn();
    });
    auto* right = new QWidget;
    auto* rightBox = new QVBoxLayout(right);
    rightBox->setContentsMargins(4, 0, 0, 0);
    rightBox->addWidget(boldLabel("Explorer"));
    rightBox->addWidget(search_);
    rightBox->addWidget(pathLabel_);
    rightBox->addWidget(details_);
    rightBox->addWidget(status_);
    views_ = new QStackedWidget;
    views_->setObjectName("browserViews");
    views_->addWidget(list_);
    // This creates results_, so it has to run before the panel is added to the stack.
    buildSearchResults();
    views_->addWidget(results_);
    rightBox->addWidget(views_, 1);

    auto* split = new QSplitter(Qt::Horizontal);
    split->setObjectName("browserSplit");
    split->setChildrenCollapsible(false);
    split->addWidget(left);
    split->addWidget(right);
    split->setStretchFactor(0, 18);
    split->setStretchFactor(1, 82);
    split->setSizes({180, 820});

    auto* box = new QVBoxLayout(root_);
    box->setContentsMargins(0, 0, 0, 0);
    box->addLayout(header);
    box->addWidget(split, 1);
    // The banner's action depends on how far the browser got: with a client in place only the root
    // folder is loaded again, otherwise the whole connection is retried.
    banner_ = FailureBanner::addTo(box, state_->server(), [this] {
        if (connected_)
            loadInitialDirectory("/");
        else
            connect();
    });

    // The signal also fires when openBranch() expands a node from code, so both ways of opening a
    // branch load its children.
    QObject::connect(tree_, &QTreeView::expanded, root_,
                     [this](const QModelIndex& idx) { onBranchOpened(treeModel_->pathOf(idx)); });
    QObject::connect(tree_, &QTreeView::collapsed, root_,
                     [this](const QModelIndex& idx) { treeModel_->setOpen(treeModel_->pathOf(idx), false); });
    // setModel() gives a view a new selection model, so this connection has to come after it. The
    // same holds for the list below.
    QObject::connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, root_,
                     [this](const QModelIndex& idx) { onNodeSelected(idx); });
    // A click selects a row, a file or a folder alike (so a folder can be
    // renamed or deleted); a double click or Enter on a folder opens it.
    // Moving onto a folder opens nothing, so keys and the focus Qt puts on
    // the first row never leave the folder.
    auto isFolderRow = [this](const QModelIndex& idx) {
        auto entry = idx.isValid() ? state_->entryAt(static_cast<size_t>(idx.row())) : std::nullopt;
        return entry && entry->isDir;
    };
    QObject::connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, root_,
                     [this, isFolderRow](const QModelIndex& idx) {
                         if (!idx.isValid()) return;
                         if (!isFolderRow(idx)) return handleListSelection(idx.row());
                         // A highlighted folder clears the file chosen before, so Download and
                         // Edit cannot act on a file that is no longer highlighted.
                         state_->selectFile(std::nullopt);
                         download_->setEnabled(false);
                     });
    auto openFolderRow = [this, isFolderRow](const QModelIndex& idx) {
        if (isFolderRow(idx)) handleListSelection(idx.row());
    };
    QObject::connect(list_, &QAbstractItemView::activated, root_, openFolderRow);
    QObject::connect(search_, &QLineEdit::textChanged, root_, [this](const QString& t) { onSearchChanged(t); });
    auto* editKey = new QShortcut(QKeySequence(Qt::Key_F4), root_);
    // F4 works only while the focus is inside this page, which leaves the key free for the rest of
    // the window.
    editKey->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(editKey, &QShortcut::activated, root_, [this] { editSelectedFile(); });
    appLogf("NewRemoteFileBrowser: end server=%s", label.c_str());
}

// Gives Name the width left by the other three columns. With digits 8 pixels wide these start at
// 12 + 15 + 19 = 46 digits, or 368 pixels, so a 900 pixel viewport leaves 532 for Name unless the
// readable minimum is larger.
void RemoteFileBrowser::fitNameColumn() {
    QHeaderView* columns = list_->header();
    const int others = columns->sectionSize(RemoteListModel::Size) + columns->sectionSize(RemoteListModel::Mode) +
                       columns->sectionSize(RemoteListModel::Modified);
    const int readable = list_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * kNameMinDigits;
    columns->resizeSection(RemoteListModel::Name, std::max(readable, list_->viewport()->width() - others));
}

// The order matters: the state is closed first, then the guard goes so that queued results find it
// null, and only then are the widgets they would touch deleted.
RemoteFileBrowser::~RemoteFileBrowser() {
    close();
    guard_.reset();  // queued results are dropped from here on
    delete root_;
}

void RemoteFileBrowser::close() { state_->close(); }

// Hands work to runFilesTask() and turns an exception that escapes it into a log entry and a
// message on the page. The work gets a guard to pass to postToGui(). It should use this only
// inside such posted calls, because the browser may be destroyed while the task runs.
void RemoteFileBrowser::runTask(const CrashReport& crash, std::function<void(const QPointer<QObject>&)> work) {
    QPointer<QObject> guard(guard_.get());
    runFilesTask([this, crash, guard, work = std::move(work)] {
        std::string fault;
        try {
            work(guard);
            return;
        } catch (const std::exception& e) {
            fault = e.what();
        } catch (...) {
            fault = "unknown exception";
        }
        logRecoveredPanic(crash.scope, fault);
        // Widgets may be touched only on the GUI thread, so the failure is reported there, and
        // only if the browser still exists. The dialog is shown just for tasks that ask for it in
        // their CrashReport.
        postToGui(guard, [this, crash] {
            Error e = panicError(crash.what);
            status_->setText(crash.status);
            details_->setText(q(e.message));
            if (crash.dialog) showErrorDialog(window_, e);
        });
    });
}

FailureBanner* RemoteFileBrowser::failureBanner() const { return banner_; }

void RemoteFileBrowser::setStatus(const QString& text) { status_->setText(text); }
void RemoteFileBrowser::setDetails(const QString& text) { details_->setText(text); }

// ---------------------------------------------------------------- loads

void RemoteFileBrowser::connect() {
    // The task works on its own copies: the shared pointer keeps the state alive even if the
    // browser is destroyed before the server answers.
    auto state = state_;
    auto open = openClient_;
    runTask({"RemoteFileBrowser.Connect", "File browser crashed", "file system connect", true}, [this, state, open](const QPointer<QObject>& guard) {
        const std::string label = state->server().userLabel();
        appLogf("RemoteFileBrowser.Connect: start server=%s", label.c_str());
        auto opened = open();
        if (!opened) {
            appLogf("RemoteFileBrowser.Connect: OpenRemoteFSClient failed: %s", opened.error().what().c_str());
            postToGui(guard, [this, e = opened.error()] {
                status_->setText("Connection failed");
                if (banner_) banner_->showFailure(e);
            });
        } else {
            std::shared_ptr<RemoteFSClient> client(std::move(*opened));
            // If the state does not take the client, it is closed here and the page is not told
            // that it is connected.
            if (!state->adoptClient(client)) {
                client->close();
            } else {
                postToGui(guard, [this, label] {
                    appLogf("RemoteFileBrowser.Connect: UI connected server=%s", label.c_str());
                    refresh_->setEnabled(true);
                    // From here on the banner's retry reloads the root folder instead of
                    // connecting again.
                    connected_ = true;
                    status_->setText("Connected. Loading / ...");
                    loadInitialDirectory("/");
                });
            }
        }
        appLogf("RemoteFileBrowser.Connect: end server=%s", label.c_str());
    });
}

// Only the two labels change; the listing shown before stays in place.
void RemoteFileBrowser::showLoadError(const std::string& dir, const Error& error) {
    status_->setText(q("Failed to load " + dir));
    details_->setText(q(error.message));
}

// Shared path of the folder loads: read in a task, cache the entries, then call shown on the GUI
// thread. listing is the number the request got from newListing(); once listing_ has moved on, for
// example from 4 to 5, the result of request 4 is dropped, and so is its error. The value 0 means
// the result is applied whatever has been requested since.
void RemoteFileBrowser::readDirectoryTask(const CrashReport& crash, const std::string& dir, bool force,
                                          std::function<void(const std::vector<RemoteEntry>&)> shown,
                                          uint64_t listing) {
    auto state = state_;
    // Runs on the GUI thread, where listing_ lives.
    auto current = [this, listing] { return listing == 0 || listing == listing_; };
    runTask(crash, [this, state, crash, dir, force, current, shown = std::move(shown)](const QPointer<QObject>& guard) {
        // The first load names the server, later ones whether they bypass the cache.
        const std::string tail = crash.dialog ? "server=" + state->server().userLabel()
                                              : std::string("force=") + boolText(force);
        appLogf("%s: start dir=%s %s", crash.scope, dir.c_str(), tail.c_str());
        auto entries = state->readDirectory(dir, force);
        if (!entries) {
            appLogf("%s: readDirectory failed dir=%s err=%s", crash.scope, dir.c_str(), entries.error().what().c_str());
            postToGui(guard, [this, dir, current, first = crash.dialog, e = entries.error()] {
                if (!current()) return;
                showLoadError(dir, e);
                if (first && banner_) banner_->showFailure(e);
            });
        } else {
            // Caching comes before the post because the callbacks call refreshTreeNode(), which
            // does nothing for a folder that is not cached. A stale listing is cached too,
            // although it is not shown.
            state->cacheDirectory(dir, *entries);
            postToGui(guard, [shown, current, entries = std::move(*entries)] {
                if (current()) shown(entries);
            });
        }
        appLogf("%s: end dir=%s %s", crash.scope, dir.c_str(), tail.c_str());
    });
}

// Loads the first folder past the cache, then fills both panes. applyDirectoryEntries() runs first
// and records the folder in selectedNode_, so the selectNode() at the end only scrolls to it and
// starts no second load.
void RemoteFileBrowser::loadInitialDirectory(const std::string& rawDir) {
    const std::string dir = cleanRemotePath(rawDir);
    readDirectoryTask({"RemoteFileBrowser.loadInitialDirectory", "Initial load crashed", "file system initial load", true},
                      dir, true, [this, dir](const std::vector<RemoteEntry>& entries) {
                          if (banner_) banner_->clear();
                          applyDirectoryEntries(dir, entries);
                          openBranch(dir);
                          refreshTreeNode(dir);
                          selectNode(dir);
                      },
                      newListing());
}

// Fills a tree node without touching the list. It passes no listing number, so opening several
// branches quickly fills all of them and does not make a pending folder listing stale.
void RemoteFileBrowser::loadChildrenAsync(const std::string& rawDir, bool force) {
    const std::string dir = cleanRemotePath(rawDir);
    readDirectoryTask({"RemoteFileBrowser.loadChildrenAsync", "Folder load crashed", "file system folder load", false},
                      dir, force, [this, dir](const std::vector<RemoteEntry>&) { refreshTreeNode(dir); });
}

// Shows a folder in the list. The number from newListing() makes the latest request win: if the
// user selects one folder and then another, a slow answer for the first is ignored.
void RemoteFileBrowser::showDirectoryAsync(const std::string& rawDir, bool force) {
    const std::string dir = cleanRemotePath(rawDir);
    appLogf("RemoteFileBrowser.showDirectoryAsync: schedule dir=%s force=%s", dir.c_str(), boolText(force));
    // A search still running would replace this listing when it ends.
    (void)state_->beginSearch();
    status_->setText(q("Loading " + dir + " ..."));
    readDirectoryTask({"RemoteFileBrowser.showDirectoryAsync", "Directory load crashed", "file system directory load", false},
                      dir, force, [this, dir](const std::vector<RemoteEntry>& entries) {
                          applyDirectoryEntries(dir, entries);
                          refreshTreeNode(dir);
                          openBranch(dir);
                      },
                      newListing());
}

// Puts a folder's entries on the right pane. The state and the list model must get the same
// entries in the same order, because selections look up an entry in the state by its row number.
void RemoteFileBrowser::applyDirectoryEntries(const std::string& dir, const std::vector<RemoteEntry>& entries) {
    state_->showListing(dir, entries);
    pathLabel_->setText(q("Path: " + dir));
    details_->setText(q(strprintf("%zu item(s) in %s", entries.size(), dir.c_str())));
    status_->setText("Ready");
    download_->setEnabled(false);
    list_->clearSelection();
    listModel_->setEntries(entries);
    views_->setCurrentWidget(list_);
    // The tree marks the folder shown, so selecting it again reloads nothing.
    syncingTree_ = true;
    tree_->setCurrentIndex(treeModel_->ensurePath(dir));
    syncingTree_ = false;
    selectedNode_ = dir;
}

// ---------------------------------------------------------------- tree

void RemoteFileBrowser::refreshTreeNode(const std::string& dir) {
    // Without a cached listing the children are unknown, so the node is left as it is rather than
    // emptied.
    if (!state_->isCached(dir)) return;
    treeModel_->setChildren(dir, state_->childNodeIDs(dir));
}

// Opens a folder and the folders above it. For "/var/log" the loop expands "/var" and then "/",
// and the last step handles "/var/log" itself. Each node that was closed emits expanded and so
// loads its own children.
void RemoteFileBrowser::openBranch(const std::string& dir) {
    const QModelIndex idx = treeModel_->ensurePath(dir);
    for (QModelIndex up = idx.parent(); up.isValid(); up = up.parent()) tree_->expand(up);
    // Opening an open branch counts too: it loads the folder's children.
    if (tree_->isExpanded(idx))
        onBranchOpened(dir);
    else
        tree_->expand(idx);
}

// Makes the folder current in the tree. When it differs from selectedNode_, this leads through
// onNodeSelected() to showDirectoryAsync(), so callers navigate without loading the list
// themselves.
void RemoteFileBrowser::selectNode(const std::string& dir) {
    const QModelIndex idx = treeModel_->ensurePath(dir);
    tree_->setCurrentIndex(idx);
    tree_->scrollTo(idx);
}

void RemoteFileBrowser::onBranchOpened(const std::string& dir) {
    treeModel_->setOpen(dir, true);
    // A cached listing is good enough for opening a branch, hence no forced read.
    loadChildrenAsync(dir, false);
}

void RemoteFileBrowser::onNodeSelected(const QModelIndex& index) {
    // Changes made by applyDirectoryEntries() and a cleared selection must not start a load.
    if (syncingTree_ || !index.isValid()) return;
    const std::string dir = treeModel_->pathOf(index);
    // Without this check, selecting the folder already shown would read and list it again.
    if (dir == selectedNode_) return;
    selectedNode_ = dir;
    showDirectoryAsync(dir, false);
}

// ---------------------------------------------------------------- search

void RemoteFileBrowser::onSearchChanged(const QString& text) {
    // Each change of the text starts over, and a text of spaces only counts as empty. Clearing the
    // field brings back the listing of the current folder.
    const std::string query = trim(text.toStdString());
    if (!query.empty())
        searchAsync(currentDirectory(), query);
    else
        showDirectoryAsync(currentDirectory(), false);
}

// Repeats whatever the page shows: the search while the field holds a query, otherwise the folder,
// which is then read past the cache.
void RemoteFileBrowser::refresh() {
    const std::string query = trim(search_->text().toStdString());
    if (!query.empty())
        searchAsync(currentDirectory(), query);
    else
        showDirectoryAsync(currentDirectory(), true);
}

// Starts a streamed search below a folder. Matches arrive in batches through appendSearchEntries()
// and the end through finishSearch(). Both are checked against seq on the GUI thread, so a batch
// already queued when a newer search begins is dropped.
void RemoteFileBrowser::searchAsync(const std::string& rawRoot, const std::string& rawQuery) {
    const std::string root = cleanRemotePath(rawRoot);
    const std::string query = trim(rawQuery);
    if (query.empty()) return showDirectoryAsync(root, false);
    auto [seq, stop] = state_->beginSearch();
    (void)newListing();  // a folder listing still on its way is stale now
    // The folder's listing goes at once; the matches take its place as
    // the server finds them.
    applySearchEntries(root, query, {});
    // This has to follow applySearchEntries(), which sets the status to "Search ready".
    status_->setText(q("Searching " + root + " ..."));
    results_->begin(root, query);
    views_->setCurrentWidget(results_);
    auto state = state_;
    runTask({"RemoteFileBrowser.searchAsync", "Search crashed", "file system search", false},
            [this, state, root, query, seq, stop](const QPointer<QObject>& guard) {
                appLogf("RemoteFileBrowser.searchAsync: start root=%s", root.c_str());
                auto client = state->client();
                // A missing client is turned into a failed Status, so it ends in finishSearch()
                // like an error from the search itself.
                Status outcome = client ? streamSearch(**client, root, query,
                                                       [&](std::vector<RemoteEntry> batch) {
                                                           // The batch is moved into the posted call, so the
                                                           // task can go on searching while the GUI thread
                                                           // catches up.
                                                           postToGui(guard, [this, state, seq, query, batch = std::move(batch)] {
                                                               if (state->isCurrentSearch(seq)) appendSearchEntries(query, batch);
                                                           });
                                                       },
                                                       {.stop = stop})
                                        : Status(std::unexpected(client.error()));
                appLogf("RemoteFileBrowser.searchAsync: end root=%s ok=%s", root.c_str(), boolText(outcome.has_value()));
                postToGui(guard, [this, state, seq, query, outcome] {
                    if (state->isCurrentSearch(seq)) finishSearch(query, outcome);
                });
            });
}

// Only asks the search to stop; the page changes when the task reports its outcome to
// finishSearch().
void RemoteFileBrowser::cancelSearch() { state_->stopSearch(); }

// Resets the right pane for a search. The entries go to the state, while the list model is emptied
// because the results panel shows the matches instead.
void RemoteFileBrowser::applySearchEntries(const std::string& root, const std::string& query,
                                           const std::vector<RemoteEntry>& entries) {
    state_->showSearchResults(entries);
    pathLabel_->setText(q("Search in: " + root));
    details_->setText(q(strprintf("%zu match(es) for %s", entries.size(), quoted(query).c_str())));
    status_->setText("Search ready");
    download_->setEnabled(false);
    list_->clearSelection();
    listModel_->setEntries({});
}

// The state and the panel receive the same batches in the same order, so a row in the panel is
// also the entry's index in the state.
void RemoteFileBrowser::appendSearchEntries(const std::string& query, const std::vector<RemoteEntry>& batch) {
    state_->appendSearchResults(batch);
    results_->append(batch);
    details_->setText(q(strprintf("%zu match(es) for %s", state_->entryCount(), quoted(query).c_str())));
}

// Reports how the search ended. Matches that arrived before a cancel or a failure stay listed; on
// failure the error message replaces the count.
void RemoteFileBrowser::finishSearch(const std::string& query, const Status& outcome) {
    details_->setText(q(strprintf("%zu match(es) for %s", state_->entryCount(), quoted(query).c_str())));
    if (outcome) {
        status_->setText("Search ready");
        results_->finish(SearchResultsPanel::End::Complete);
    } else if (outcome.error().is(ErrorCode::Cancelled)) {
        status_->setText("Search cancelled");
        results_->finish(SearchResultsPanel::End::Cancelled);
    } else {
        status_->setText("Search failed");
        details_->setText(q(outcome.error().message));
        results_->finish(SearchResultsPanel::End::Failed, outcome.error().message);
    }
}

// Creates the results panel and connects it to the state by row number. A row without an entry is
// ignored.
void RemoteFileBrowser::buildSearchResults() {
    results_ = new SearchResultsPanel(window_);
    results_->onCancel = [this] { cancelSearch(); };
    // Moving onto a match selects it (a file can then be downloaded or
    // edited); activating it opens its folder.
    results_->onRowSelected = [this](int row) {
        auto entry = state_->entryAt(static_cast<size_t>(row));
        if (!entry) return;
        if (!entry->isDir) return handleListSelection(row);
        // Folders cannot be downloaded, so an earlier file choice is dropped and only the details
        // are shown.
        state_->selectFile(std::nullopt);
        download_->setEnabled(false);
        details_->setText(q(formatRemoteEntry(*entry)));
    };
    results_->onRowActivated = [this](int row) { onResultActivated(row); };
}

// Leaves the results for a folder: a match that is a folder opens itself, a file such as
// "/var/log/syslog" opens "/var/log".
void RemoteFileBrowser::onResultActivated(int row) {
    auto entry = state_->entryAt(static_cast<size_t>(row));
    if (!entry) return;
    const std::string dir = entry->isDir ? entry->path : remoteDirName(entry->path);
    // Selecting the node shown already would load nothing.
    if (dir == selectedNode_) showDirectoryAsync(dir, false);
    openBranch(dir);
    selectNode(dir);
}

// ---------------------------------------------------------------- list

void RemoteFileBrowser::handleListSelection(int row) {
    appLogf("RemoteFileBrowser.handleListSelection: id=%d", row);
    // A negative row is caught before the cast, which would turn it into a huge index.
    auto entry = row < 0 ? std::nullopt : state_->entryAt(static_cast<size_t>(row));
    if (!entry) {
        appLogf("RemoteFileBrowser.handleListSelection: id out of range id=%d len=%zu", row, state_->entryCount());
        return;
    }
    appLogf("RemoteFileBrowser.handleListSelection: path=%s isDir=%s", entry->path.c_str(), boolText(entry->isDir));
    if (entry->isDir) {
        state_->selectFile(std::nullopt);
        download_->setEnabled(false);
        // The branch is opened first so the node is visible when selectNode() scrolls to it; the
        // selection then loads the listing.
        openBranch(entry->path);
        selectNode(entry->path);
        return;
    }
    state_->selectFile(*entry);
    // This enables Edit as well, through the watch set up in the constructor.
    download_->setEnabled(true);
    details_->setText(q(formatRemoteEntry(*entry)));
}

// ---------------------------------------------------------------- edit

void RemoteFileBrowser::openInEditor(const std::string& path) {
    // Without an opener set, the request does nothing.
    if (editorOpener_) editorOpener_(path);
}

void RemoteFileBrowser::editSelectedFile() {
    auto entry = selectedRemoteFile();
    // The check is needed although the button is disabled without a file, because the F4 shortcut
    // calls this directly.
    if (!entry || entry->isDir) {
        showInfoDialog(window_, "No File Selected", "Select a remote file first.");
        return;
    }
    openInEditor(entry->path);
}

// ---------------------------------------------------------------- download

void RemoteFileBrowser::downloadSelectedFile() {
    auto entry = selectedRemoteFile();
    if (!entry || entry->isDir) {
        showInfoDialog(window_, "No File Selected", "Select a remote file first.");
        return;
    }
    QPointer<QObject> guard(guard_.get());
    // The entry is copied, so selecting another file while the chooser is open does not change
    // what is saved.
    chooseSaveFile(window_, "Download Remote File", q(entry->name), [this, guard, entry = *entry](auto path) {
        // The answer may come after the browser is gone, and no path means nothing was chosen.
        if (!guard || !path) return;
        // An empty path falls back to the remote file's own name.
        startDownload(entry, path->isEmpty() ? q(entry.name) : *path);
    });
}

// Downloads one file in a task while a progress dialog is shown. The dialog supplies the stop
// token, and a cancelled transfer comes back as an ordinary failed Status with the code Cancelled.
void RemoteFileBrowser::startDownload(const RemoteEntry& entry, const QString& destination) {
    const std::string dest = destination.toStdString();
    const std::string message = "Saving " + entry.name + " to " + dest;
    auto dialog = newTransferProgressDialog(window_, "Downloading File", q(message));
    dialog->show();
    lastDialog_ = dialog;
    auto state = state_;
    // The window may be destroyed during a long transfer; the QPointer becomes null then instead
    // of dangling.
    QPointer<QWidget> window = window_;
    runTask({"RemoteFileBrowser.downloadSelectedFile", "Download crashed", "file system download", true},
            [this, state, entry, dest, message, dialog, window](const QPointer<QObject>& guard) {
                // The inner lambda lets the early return for a missing client share the clean-up
                // below with the other outcomes.
                Status done = [&]() -> Status {
                    auto client = state->client();
                    if (!client) return fail(ErrorCode::ConnectionLost, "remote file browser is not connected");
                    TransferOptions options;
                    options.stop = dialog->stopToken();
                    options.progress = [&](int64_t written, int64_t total) {
                        // When the total is unknown, the size from the listing stands in. The
                        // minimum of 1 keeps the total positive for an empty file.
                        if (total <= 0) total = std::max<int64_t>(entry.size, 1);
                        dialog->update(message, written, total);
                    };
                    return downloadToLocalFile(**client, entry.path, dest, options);
                }();
                // The box goes away even when the browser is gone.
                postToGui([this, guard, window, dialog, entry, done] {
                    dialog->hide();
                    if (!done && !done.error().is(ErrorCode::Cancelled)) showErrorDialog(window, done.error());
                    // Everything above uses only captured copies; the lines below touch members,
                    // so they need the browser to exist.
                    if (!guard) return;
                    if (!done) {
                        // A cancel was the user's wish, so it gets a status line but no error
                        // dialog.
                        if (done.error().is(ErrorCode::Cancelled)) status_->setText("Download cancelled");
                        return;
                    }
                    status_->setText(q("Downloaded " + entry.name));
                    details_->setText(q("Downloaded " + entry.path + " to local disk."));
                });
            });
}

}  // namespace vx
