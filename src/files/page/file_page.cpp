/*
 * Puts together the page for one server's files and wires its parts to each other: the bookmarks
 * bar and transfer buttons on top, the tabs with browser and editors in the middle, the transfer
 * queue below. The constructor builds the widgets, start() installs the drop filter and connects
 * the browser, and close() makes later uploads, downloads and drops do nothing. Picked paths and
 * dropped folders go to the TransferRunner, dropped files to a separate upload with its own
 * progress dialog. The parts refer to one another, so the order in which they are built and
 * destroyed matters.
 */
#include "files/page/file_page.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QItemSelectionModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

#include "common/logger.h"
#include "common/text.h"
#include "files/page/dropped_files.h"
#include "files/page/file_actions.h"
#include "files/page/file_editor_tabs.h"
#include "files/page/remote_list_model.h"
#include "files/page/transfer_queue_panel.h"
#include "files/page/transfer_runner.h"
#include "files/page/transfer_toolbar.h"
#include "files/page/upload_files.h"
#include "files/remote_entry.h"
#include "store/store.h"
#include "ui/dialog_buttons.h"
#include "ui/dialogs.h"
#include "ui/failure_banner.h"
#include "ui/form_problem.h"
#include "ui/icons.h"
#include "ui/page_host.h"
#include "ui/placeholder.h"
#include "ui/qt_text.h"
#include "ui/tooltip.h"

namespace vx {
// Takes drags of local files anywhere on the main window: Qt hands a drag
// to the widget under the cursor, so the filter sits on the application
// and keeps only events of widgets inside that window.
class FilePage::DropFilter : public QObject {
public:
    DropFilter(QWidget* window, std::function<void(const QList<QUrl>&)> onDrop)
        : window_(window), onDrop_(std::move(onDrop)) {}

protected:
    // Returning false lets an event go on to its widget, returning true ends it here. Qt delivers
    // a Drop only after the drag was accepted, so enter and move events that carry URLs are
    // accepted too, while onDrop_ runs just for the Drop.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        // widget->window() is the top-level window, so window_ must be one itself for this to
        // match. A drag over a dialog, which is a window of its own, passes through untouched.
        if (!widget || !window_ || widget->window() != window_) return false;
        // The enter and move events both derive from QDropEvent, so one cast fits the three types
        // let through above.
        auto* drop = static_cast<QDropEvent*>(event);
        if (!drop->mimeData() || !drop->mimeData()->hasUrls()) return false;
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        if (type == QEvent::Drop) onDrop_(drop->mimeData()->urls());
        return true;
    }

private:
    // Goes null if the window is destroyed first; eventFilter then lets the events pass.
    QPointer<QWidget> window_;
    std::function<void(const QList<QUrl>&)> onDrop_;
};

FilePage::FilePage(QWidget* window, Store& store, Server server,
                   RemoteFSClientFactory openClient)
    : window_(window), store_(store), server_(std::move(server)) {
    appLogf("showFileSystemPage: creating browser for server=%s", server_.userLabel().c_str());
    // The default factory holds its own copy of the server, so it does not depend on the page's
    // member.
    if (!openClient) openClient = [server = server_] { return RemoteFSClient::open(server); };
    // The runner gets a copy of the factory and the browser takes the original, so the runner must
    // be built first; the other way round it would copy a moved-from function. FileActions works
    // on the browser and so follows it.
    transfers_ = std::make_unique<TransferRunner>(window, openClient);
    browser_ = std::make_unique<RemoteFileBrowser>(window, server_, std::move(openClient));
    actions_ = std::make_unique<FileActions>(window, *browser_);
    // Lists whatever folder is shown when the run ends, unlike the upload in handleBrowserDrop,
    // which goes back to the folder it was started for.
    transfers_->setOnRunFinished([this](const TransferTotals& totals) {
        browser_->setStatus("Transfers finished");
        browser_->setDetails(q(transferSummaryText(totals)));
        browser_->showDirectoryAsync(browser_->currentDirectory(), true);
    });
    transfers_->setOnError([this](const Error& error) { showErrorDialog(window_, error); });
    appLogf("showFileSystemPage: browser created");

    root_ = new QWidget;
    root_->setObjectName("filePage");
    auto* add = newTooltipButtonWithIcon(window, "", appIcon(AppIcon::ContentAdd), "Bookmark the current remote folder.",
                                         [this] { showFileBookmarkDialog(std::nullopt); });
    add->setObjectName("bookmarkAdd");
    auto* header = new QHBoxLayout;
    header->addWidget(boldLabel("Bookmarks"));
    header->addStretch(1);
    header->addWidget(add);
    bar_ = buildFileBookmarksBar();

    top_ = new QVBoxLayout;
    top_->setSpacing(4);
    top_->addLayout(header);
    top_->addWidget(bar_);
    auto* box = new QVBoxLayout(root_);
    box->addLayout(top_);
    toolbar_ = std::make_unique<TransferToolbar>(buildTransferToolbar(
        window, {[this] { chooseLocalPaths(window_, LocalPick::Files, [this](auto paths) { uploadThroughQueue(paths); }); },
                 [this] { chooseLocalPaths(window_, LocalPick::UploadFolder, [this](auto paths) { uploadThroughQueue(paths); }); },
                 [this] {
                     chooseLocalPaths(window_, LocalPick::DownloadFolder, [this](auto paths) {
                         // An empty pick does nothing; of several paths only the first is the
                         // destination.
                         if (!paths.empty()) downloadSelectionTo(paths.front());
                     });
                 }}));
    box->addWidget(toolbar_->root);
    // The browser is the first tab; files opened for editing get the others.
    editors_ = new FileEditorTabs(browser_->root(), [state = browser_->sharedState()] { return state->client(); });
    browser_->setEditorOpener([this](const std::string& path) { openInEditor(path); });
    // The queue below the tabs, on a splitter the user can drag.
    queuePanel_ = new TransferQueuePanel(*transfers_);
    auto* split = new QSplitter(Qt::Vertical);
    split->setObjectName("fileTransferSplit");
    split->addWidget(editors_);
    split->addWidget(queuePanel_);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    queuePanel_->setOnShowQueue([split](bool hasItems) {
        if (!hasItems) return;  // the panel's height limit folds it
        int total = split->height();
        // Three quarters go to the tabs and the rest to the queue. Subtracting, rather than taking
        // a quarter, loses no pixel to rounding: a height of 801 gives 600 and 201.
        split->setSizes({total * 3 / 4, total - total * 3 / 4});
    });
    box->addWidget(split, 1);
    // A failed connect is told at the top of the page, like every page's.
    FailureBanner* banner = browser_->failureBanner();
    // The banner has to leave the browser's layout before it joins this one, as a widget belongs
    // in one layout at a time. From here on it is a child of root_, above the bookmarks, and stays
    // visible when an editor tab covers the browser.
    browser_->root()->layout()->removeWidget(banner);
    box->insertWidget(0, banner);
    appLogf("showFileSystemPage: content set");
}

FilePage::~FilePage() {
    close();
    // The runner cancels its transfers; the panel reads its queue until then.
    delete queuePanel_;
    queuePanel_ = nullptr;
    transfers_.reset();
    // The dialog is a child of the window, not of root_, so deleting root_ would not take it
    // along.
    if (bookmarkDialog_) bookmarkDialog_->deleteLater();
    // The browser's root sits inside ours: let the browser delete it first.
    actions_.reset();
    browser_.reset();
    // Takes the tabs, the open editors, the splitter and the bookmarks bar with it, since they are
    // all below it in the widget tree.
    delete root_;
}

void FilePage::start() {
    if (window_) {
        window_->setAcceptDrops(true);
        dropFilter_ = std::make_unique<DropFilter>(window_, [this](const QList<QUrl>& uris) { handleBrowserDrop(uris); });
        // On the application the filter sees the events of every widget. Destroying it in close()
        // also uninstalls it, as Qt does for any QObject used as a filter.
        qApp->installEventFilter(dropFilter_.get());
    }
    browser_->connect();
    appLogf("showFileSystemPage: connect dispatched");
}

namespace {

// "/etc/hosts has changes that are not saved. 2 transfers are still
// running. Leave this page and lose them?"
std::string leaveQuestion(const std::vector<std::string>& unsaved, size_t transfers) {
    // For two files and three transfers this gives "2 files have changes that are not saved: /a,
    // /b. 3 transfers are still running. Leave this page and lose them?" Each part ends in a
    // space, so either can be missing. The caller asks only when at least one is there.
    std::string text;
    if (unsaved.size() == 1) text = unsaved.front() + " has changes that are not saved. ";
    else if (!unsaved.empty()) {
        text = strprintf("%zu files have changes that are not saved:", unsaved.size());
        for (size_t i = 0; i < unsaved.size(); ++i) text += (i ? ", " : " ") + unsaved[i];
        text += ". ";
    }
    if (transfers == 1) text += "1 transfer is still running. ";
    else if (transfers > 1) text += strprintf("%zu transfers are still running. ", transfers);
    return text + "Leave this page and lose them?";
}

}  // namespace

// Runs `leave` at once when the page is closed or there is nothing to lose; otherwise it is handed
// to the confirm dialog. Transfers still waiting in the queue count like running ones, though the
// question calls them all running.
void FilePage::askToLeave(std::function<void()> leave) {
    std::vector<std::string> unsaved = editors_->unsavedPaths();
    TransferTotals t = transfers_->queue().totals();
    const size_t transfers = t.queued + t.running;
    if (closed_ || (unsaved.empty() && transfers == 0)) return leave();
    // Brings the first file named in the question to the front. editorFor finds it because
    // unsavedPaths has just read the path from an open tab.
    if (!unsaved.empty()) editors_->setCurrentWidget(editors_->editorFor(unsaved.front()));
    showConfirmDialog(window_, "Leave Page", q(leaveQuestion(unsaved, transfers)), std::move(leave));
}

// Can be called more than once: the destructor calls it again after an earlier close. The flag is
// set before anything is taken down, so whatever that triggers already finds the page closed.
void FilePage::close() {
    if (closed_) return;
    closed_ = true;
    // The window's drops belong to whatever page comes next.
    dropFilter_.reset();
    if (bookmarkDialog_) bookmarkDialog_->reject();
    browser_->close();
}

void FilePage::openInEditor(const std::string& path) { editors_->openInEditor(path); }

void FilePage::refreshBookmarksBar() {
    QWidget* fresh = buildFileBookmarksBar();
    // replaceWidget returns the layout item of the old bar, which the caller owns. Deleting the
    // item does not delete the bar itself, which is still a child of root_ and would stay on
    // screen without the hide() below.
    delete top_->replaceWidget(bar_, fresh);  // the layout hands its old item back
    // Later: the old bar's own button may be what called us.
    bar_->hide();
    bar_->deleteLater();
    bar_ = fresh;
}

// ---------------------------------------------------------------- bookmarks

QWidget* FilePage::buildFileBookmarksBar() {
    // Read from the store on each build, so a rebuilt bar shows what was just saved or deleted.
    // The bar and both labels that can stand in for it carry the same object name.
    auto bookmarks = store_.listFileBookmarks(server_.id);
    if (!bookmarks) {
        auto* label = new QLabel("Bookmarks unavailable");
        label->setObjectName("bookmarksBar");
        return label;
    }
    if (bookmarks->empty()) {
        auto* label = new QLabel("No folder bookmarks yet.");
        label->setObjectName("bookmarksBar");
        label->setProperty("role", "muted");
        return label;
    }
    auto* row = new QWidget;
    auto* items = new QHBoxLayout(row);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(8);
    // A bookmark's path was typed by a person: it gets the typed-path clean.
    for (const FileBookmark& b : *bookmarks) {
        // The handlers take copies of the path and the bookmark, because the list they come from
        // is gone when this method returns.
        auto* open = newTooltipButtonWithIcon(window_, q(b.name), yellowFolderIcon(), "Open this bookmarked remote folder.",
                                              [this, path = normalizeRemotePath(b.path)] { browser_->showDirectoryAsync(path, false); });
        open->setLeadingAlignment(true);
        open->setObjectName("bookmarkOpen");
        auto* edit = newTooltipButtonWithIcon(window_, "", appIcon(AppIcon::DocumentCreate), "Edit this folder bookmark.",
                                              [this, b] { showFileBookmarkDialog(b); });
        edit->setImportance(Importance::Low);
        edit->setObjectName("bookmarkEdit");
        auto* remove = newTooltipButtonWithIcon(window_, "", redTrashIcon(), "Delete this folder bookmark.",
                                                [this, b] { confirmDeleteFileBookmark(b); });
        remove->setImportance(Importance::Low);
        remove->setObjectName("bookmarkDelete");
        auto* item = new QHBoxLayout;
        item->setSpacing(0);
        item->addWidget(open, 1);
        item->addWidget(edit);
        item->addWidget(remove);
        items->addLayout(item);
    }
    items->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setObjectName("bookmarksBar");
    scroll->setWidget(row);
    // Lets the row grow to the width of the scroll area, so the stretch at its end keeps the
    // buttons to the left.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Room for the horizontal scroll bar is set aside from the start, so it does not cover the
    // buttons when many bookmarks make it appear. A row of 30 and a scroll bar of 14 give a height
    // of 44.
    scroll->setFixedHeight(row->sizeHint().height() + scroll->horizontalScrollBar()->sizeHint().height());
    return scroll;
}

// open() returns at once and the dialog lives on, so the handler below captures by value,
// including its own copy of `existing`. That copy decides between update and add when the user
// saves. A new bookmark starts with the folder shown now.
void FilePage::showFileBookmarkDialog(const std::optional<FileBookmark>& existing) {
    auto* dialog = new QDialog(window_);
    dialog->setObjectName("fileBookmarkDialog");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(existing ? "Edit Bookmark" : "Add Bookmark");
    auto* name = new QLineEdit(existing ? q(existing->name) : QString());
    name->setObjectName("bookmarkName");
    name->setPlaceholderText("Bookmark name");
    auto* path = new QLineEdit(q(existing ? existing->path : browser_->currentDirectory()));
    path->setObjectName("bookmarkPath");
    auto* form = new QFormLayout;
    form->addRow("Name", name);
    form->addRow("Path", path);
    auto [buttons, save] = newAcceptCancelButtons(dialog, "Save", false);
    save->setObjectName("bookmarkSave");
    auto* problem = newFormProblemLabel("bookmarkProblem");
    auto* box = new QVBoxLayout(dialog);
    box->addWidget(problem);
    box->addLayout(form);
    box->addWidget(buttons);
    dialog->setFixedWidth(420);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [this, dialog, name, path, existing, problem] {
        const std::string nameText = name->text().toStdString();
        const std::string pathText = path->text().toStdString();
        auto saved = existing ? store_.updateFileBookmark(existing->id, nameText, pathText)
                              : store_.addFileBookmark(server_.id, nameText, pathText);
        // A refused save leaves the dialog open with the typed text, and the bar as it was.
        if (!saved) return showFormProblem(problem, QString::fromStdString(saved.error().message));
        dialog->accept();
        // Only the bar changes: the shown folder, the tree and the
        // connection stay as they are.
        refreshBookmarksBar();
    });
    // A QPointer, so it clears itself when the dialog deletes itself on closing; close() and the
    // destructor can test it.
    bookmarkDialog_ = dialog;
    dialog->open();
}

void FilePage::confirmDeleteFileBookmark(const FileBookmark& bookmark) {
    // The question belongs to the window and can outlast the page. root_ is deleted in the page's
    // destructor, so its QPointer tells whether `this` may still be used. The id is copied because
    // the bookmark passed in may be gone by the time of the answer.
    showConfirmDialog(window_, "Delete Bookmark", q("Remove bookmark " + bookmark.name + "?"), [this, id = bookmark.id,
                                                                                               alive = QPointer<QWidget>(root_)] {
        if (!alive) return;
        if (Status st = store_.deleteFileBookmark(id); !st) {
            showErrorDialog(window_, st.error());
            return;
        }
        refreshBookmarksBar();
    });
}

// ---------------------------------------------------------------- drops

void FilePage::uploadThroughQueue(std::vector<std::string> localPaths) {
    if (closed_ || localPaths.empty()) return;
    // The target is the folder shown at the moment of this call, not the one shown when a transfer
    // gets its turn.
    transfers_->upload(std::move(localPaths), browser_->currentDirectory());
}

void FilePage::downloadSelectionTo(const std::string& localDir) {
    if (closed_) return;
    std::vector<RemoteEntry> picked;
    const auto& rows = browser_->listModel()->entries();
    // A row number in the view is taken as a position in the model's entries, and a row past their
    // end is skipped. The entries are copied out, so a new listing cannot change what was picked.
    for (const QModelIndex& i : browser_->listView()->selectionModel()->selectedRows())
        if (i.row() < static_cast<int>(rows.size())) picked.push_back(rows[static_cast<size_t>(i.row())]);
    if (picked.empty()) {
        showInfoDialog(window_, "Nothing Selected", "Select the files and folders to download.");
        return;
    }
    transfers_->download(std::move(picked), localDir);
}

// Sorts a drop into two ways of uploading. With a folder and a file dropped together, the folder
// goes to the queue first and the file then goes on to uploadLocalFilesToRemote.
void FilePage::handleBrowserDrop(const QList<QUrl>& uris) {
    if (closed_ || uris.isEmpty()) return;
    // Dropped folders go through the transfer queue, whole.
    std::vector<std::string> folders;
    for (const QUrl& u : uris)
        if (u.isLocalFile() && QFileInfo(u.toLocalFile()).isDir()) folders.push_back(u.toLocalFile().toStdString());
    if (!folders.empty()) uploadThroughQueue(folders);
    std::vector<std::string> paths = droppedLocalFiles(uris);
    // A drop of folders alone ends here: the queue already has it, so the "Upload Skipped" message
    // would be wrong.
    if (paths.empty() && !folders.empty()) return;
    if (paths.empty()) {
        showInfoDialog(window_, "Upload Skipped", "Drop one or more files onto the file system page to upload them.");
        return;
    }
    // Fixed now, so the upload and the listing after it use the same folder even if the user
    // browses elsewhere meanwhile.
    const std::string target = browser_->currentDirectory();
    UploadCallbacks callbacks;
    // The callback uses `this`, so root_, which goes when the page does, is handed over as its
    // context.
    callbacks.context = root_;
    callbacks.onComplete = [this, target](const QString& message) {
        browser_->setStatus("Upload complete");
        browser_->setDetails(message);
        browser_->showDirectoryAsync(target, true);
    };
    lastUpload_ = uploadLocalFilesToRemote(window_, server_, std::move(paths), target, "Uploading Files", callbacks);
}

// ---------------------------------------------------------------- factory

std::unique_ptr<PageView> makeFilePage(const PageRequest& request) {
    // The request must name at least one server, as front() on an empty list is undefined; further
    // servers are ignored. With no factory passed, the constructor supplies the default one.
    return std::make_unique<FilePage>(request.host.hostWindow(), request.host.store(), request.servers.front());
}

}  // namespace vx
