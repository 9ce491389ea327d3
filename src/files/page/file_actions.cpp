/*
 * Builds the path field, buttons and elevated mark above a remote file list, and turns clicks,
 * keys and menu entries into operations on the server. An operation takes the selected entry on
 * the GUI thread, asks through a dialog, then goes through run, which works on a background task
 * and posts the result to finish. There the folder is reloaded, or the error is shown and a retry
 * as root may be offered. Tasks and dialogs hold a QPointer to guard_, which goes null with this
 * object. elevated_ decides whether the next operation uses the login's client or sudo.
 */
#include "files/page/file_actions.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

#include "common/logger.h"
#include "common/text.h"
#include "files/elevated_ops.h"
#include "files/page/files_tasks.h"
#include "files/page/name_dialog.h"
#include "files/page/path_bar.h"
#include "files/page/permissions_dialog.h"
#include "files/page/remote_file_browser.h"
#include "files/page/remote_list_model.h"
#include "files/remote_ops_text.h"
#include "ui/dialogs.h"
#include "ui/icons.h"
#include "ui/qt_text.h"
#include "ui/tooltip.h"

namespace vx {
namespace {

std::string countText(int64_t n) { return strprintf("%lld item(s)", static_cast<long long>(n)); }

}  // namespace

// Widgets and actions are made first, then the signals are connected, and updateEnabled comes last
// because it looks up buttons and actions by object name. The browser is held by reference and
// used by the callbacks, so it must outlive this object.
FileActions::FileActions(QWidget* window, RemoteFileBrowser& browser)
    : window_(window), browser_(browser), guard_(std::make_unique<QObject>()) {
    QTreeView* list = browser_.listView();
    QWidget* root = browser_.root();

    pathBar_ = new PathBar([this] { goUp(); }, [this](const QString& typed) { goTo(typed); });

    // The keys: the list's own ones only while it has the focus, so typing
    // in the search or path field never deletes or renames anything.
    addAction("actionOpen", "Open", {}, Qt::WidgetShortcut, [this] { openSelected(); });
    // F4 belongs to the browser's Edit button; the menu entry only names it.
    addAction("actionEdit", "Edit", {}, Qt::WidgetShortcut, [this] { browser_.editSelectedFile(); });
    addAction("actionNewFolder", "New Folder", QKeySequence("Ctrl+Shift+N"), Qt::WidgetWithChildrenShortcut,
              [this] { newFolder(); });
    addAction("actionRename", "Rename", QKeySequence(Qt::Key_F2), Qt::WidgetShortcut, [this] { renameSelected(); });
    addAction("actionDelete", "Delete", QKeySequence(QKeySequence::Delete), Qt::WidgetShortcut,
              [this] { deleteSelected(); });
    addAction("actionPermissions", "Permissions...", {}, Qt::WidgetShortcut, [this] { changePermissionsOfSelected(); });
    addAction("actionCopyPath", "Copy Full Path", QKeySequence("Ctrl+Shift+C"), Qt::WidgetShortcut,
              [this] { copySelectedPath(); });
    addAction("actionRefresh", "Refresh", QKeySequence(Qt::Key_F5), Qt::WidgetWithChildrenShortcut,
              [this] { browser_.refresh(); });
    QAction* up = addAction("actionUp", "Up to the Parent Folder", QKeySequence(Qt::ALT | Qt::Key_Up),
                            Qt::WidgetWithChildrenShortcut, [this] { goUp(); });
    // Backspace goes up from the list; in a text field it stays a key.
    QAction* back = addAction("actionBack", "Up", QKeySequence(Qt::Key_Backspace), Qt::WidgetShortcut, [this] { goUp(); });
    list->addAction(back);
    (void)up;

    auto button = [this](const char* name, const QString& text, const QIcon& icon, const QString& help, auto fn) {
        auto* b = newTooltipButtonWithIcon(window_, text, icon, help, fn);
        b->setObjectName(name);
        return b;
    };
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    QStyle* st = root->style();
    row->addWidget(button("opNewFolder", "New Folder", st->standardIcon(QStyle::SP_FileDialogNewFolder),
                          "Make a folder in the folder shown (Ctrl+Shift+N).", [this] { newFolder(); }));
    row->addWidget(button("opRename", "Rename", appIcon(AppIcon::DocumentCreate),
                          "Rename the selected file or folder (F2).", [this] { renameSelected(); }));
    row->addWidget(button("opDelete", "Delete", redTrashIcon(),
                          "Delete the selected file or folder, a folder with everything in it (Delete).",
                          [this] { deleteSelected(); }));
    row->addWidget(button("opPermissions", "Permissions", appIcon(AppIcon::Account),
                          "Change the permissions of the selected file or folder.",
                          [this] { changePermissionsOfSelected(); }));
    row->addWidget(button("opCopyPath", "Copy Path", appIcon(AppIcon::ContentCopy),
                          "Copy the full remote path of the selected item, or of the folder shown.",
                          [this] { copySelectedPath(); }));
    outcome_ = new QLabel;
    outcome_->setObjectName("operationOutcome");
    outcome_->setProperty("role", "muted");
    // Outcomes carry remote paths and error messages, so text that looks like markup must be shown
    // literally.
    outcome_->setTextFormat(Qt::PlainText);
    row->addSpacing(8);
    row->addWidget(outcome_, 1);
    // A click on a checkable button flips its own check mark; setElevated then sets it again from
    // elevated_, so button, mark and mode agree.
    elevatedButton_ = button("opElevated", "Elevated", appIcon(AppIcon::Warning),
                             "Run this tab's operations as root through the server's sudo.", [this] {
                                 setElevated(!elevated_);
                             });
    elevatedButton_->setCheckable(true);
    elevatedButton_->setEnabled(!loginIsRoot());
    row->addWidget(elevatedButton_);
    buttons_ = new QWidget;
    buttons_->setObjectName("fileOperations");
    buttons_->setLayout(row);

    elevatedMark_ = new QLabel(
        "Elevated mode: new folders, renames, deletes and permission changes in this tab run as root through sudo.");
    elevatedMark_->setObjectName("elevatedMark");
    elevatedMark_->setWordWrap(true);
    elevatedMark_->setStyleSheet(
        "QLabel { background: #b45309; color: white; font-weight: bold; padding: 4px 8px; border-radius: 3px; }");
    elevatedMark_->hide();

    bar_ = new QWidget;
    bar_->setObjectName("fileActionsBar");
    auto* box = new QVBoxLayout(bar_);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(4);
    box->addWidget(pathBar_);
    box->addWidget(buttons_);
    box->addWidget(elevatedMark_);

    // In place of the "Path:" line, which the field now shows and edits.
    QLabel* pathLabel = browser_.pathLabel();
    // The bar goes in at the label's index and pushes the label down. The label is hidden only
    // when the bar has taken its place; with another kind of layout the cast gives null and the
    // label stays visible.
    if (auto* layout = qobject_cast<QVBoxLayout*>(pathLabel->parentWidget()->layout())) {
        layout->insertWidget(layout->indexOf(pathLabel), bar_);
        pathLabel->hide();
    }

    list->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(list, &QWidget::customContextMenuRequested, bar_, [this, list](const QPoint& pos) {
        // The row under the pointer becomes current first, because buildContextMenu works on
        // selectedEntry. A click on the empty area clears the current index, which gives the menu
        // for the folder.
        const QModelIndex idx = list->indexAt(pos);
        if (idx.isValid())
            list->setCurrentIndex(idx);
        else
            list->setCurrentIndex({});
        QMenu* menu = buildContextMenu();
        // popup returns at once, so the menu has to delete itself on closing; otherwise each right
        // click would leave one more child on the list.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(list->viewport()->mapToGlobal(pos));
    });
    // A double click or Enter opens a folder, or a link to one. The
    // browser's own handler syncs the tree, which does not always list the
    // folder (its node may already be the tree's current one); asking for
    // the listing here too makes the open certain, and the newer request
    // supersedes the other.
    QObject::connect(list, &QAbstractItemView::activated, bar_, [this] { openSelected(); });
    RemoteListModel* model = browser_.listModel();
    // A reset drops the selection without sending the selection signals, so the buttons are
    // updated here explicitly. It also marks a new listing, which is when the path field has to
    // follow the browser's folder.
    QObject::connect(model, &QAbstractItemModel::modelReset, bar_, [this] {
        pathBar_->showFolder(browser_.currentDirectory());
        updateEnabled();
    });
    // A click moves the current row before it selects it: follow both.
    QObject::connect(list->selectionModel(), &QItemSelectionModel::currentChanged, bar_, [this] { updateEnabled(); });
    QObject::connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, bar_, [this] { updateEnabled(); });
    updateEnabled();
}

// Destroying guard_ first empties the QPointers held by tasks and dialogs while the other members
// still exist, so a late callback that tests them stops before touching this object.
FileActions::~FileActions() { guard_.reset(); }

QAction* FileActions::addAction(const char* objectName, const QString& text, const QKeySequence& keys, int context,
                                std::function<void()> onTriggered) {
    // Rows' keys live on the list, the rest on the whole browser.
    QWidget* owner = context == Qt::WidgetShortcut ? static_cast<QWidget*>(browser_.listView()) : browser_.root();
    auto* a = new QAction(text, owner);
    a->setObjectName(objectName);
    if (!keys.isEmpty()) {
        a->setShortcut(keys);
        a->setShortcutContext(static_cast<Qt::ShortcutContext>(context));
    }
    // Qt listens for a shortcut only once its action is added to a widget; being a child of the
    // widget is not enough.
    owner->addAction(a);
    QObject::connect(a, &QAction::triggered, owner, [fn = std::move(onTriggered)] { fn(); });
    return a;
}

QAction* FileActions::action(const char* objectName) const {
    if (auto* a = browser_.listView()->findChild<QAction*>(objectName)) return a;
    return browser_.root()->findChild<QAction*>(objectName);
}

// Goes by the login name alone, ignoring case and surrounding blanks: "Root" counts as root,
// another account with the same rights does not.
bool FileActions::loginIsRoot() const { return toLower(trim(browser_.server().username)) == "root"; }

// Being current is not enough: a view can keep a current row after its selection is cleared, and
// such a row must not be renamed or deleted. The row number is used directly as the position in
// the browser state, so list and state must keep the same order.
std::optional<RemoteEntry> FileActions::selectedEntry() const {
    const QModelIndex idx = browser_.listView()->currentIndex();
    if (!idx.isValid() || !browser_.listView()->selectionModel()->isSelected(idx)) return std::nullopt;
    return browser_.state().entryAt(static_cast<size_t>(idx.row()));
}

// The loops enable by selection alone and the single lines then narrow that, so their order
// matters: for a selected plain file actionOpen is first set to true, then to false. Testing any
// before reading entry keeps an empty optional from being dereferenced.
void FileActions::updateEnabled() {
    const auto entry = selectedEntry();
    const bool any = entry.has_value();
    for (const char* name : {"opRename", "opDelete", "opPermissions"})
        if (auto* b = buttons_->findChild<TooltipButton*>(name)) b->setEnabled(any);
    if (auto* b = buttons_->findChild<TooltipButton*>("opPermissions")) b->setEnabled(any && !entry->isLink);
    for (const char* name : {"actionRename", "actionDelete", "actionOpen"})
        if (QAction* a = action(name)) a->setEnabled(any);
    if (QAction* a = action("actionPermissions")) a->setEnabled(any && !entry->isLink);
    if (QAction* a = action("actionOpen")) a->setEnabled(any && (entry->isDir || entry->linkToDir));
}

// The one place that changes elevated_, which keeps the button, the mark and the mode in step. For
// a root login the mode is forced off. Operations already started keep their mode, since run
// passes asRoot along by value.
void FileActions::setElevated(bool on) {
    if (loginIsRoot()) on = false;
    elevated_ = on;
    elevatedButton_->setChecked(on);
    elevatedMark_->setVisible(on);
    appLogf("FileActions: elevated=%s server=%s", boolText(on), browser_.server().userLabel().c_str());
}

// The entries are the same QAction objects that carry the keys, so their enabled state comes from
// updateEnabled. A link to a folder gets Open but no Permissions, a plain file gets Edit in place
// of Open. The list is the menu's parent, so a menu that is not shown lives until the list goes or
// the caller deletes it.
QMenu* FileActions::buildContextMenu() {
    auto* menu = new QMenu(browser_.listView());
    menu->setObjectName("fileContextMenu");
    const auto entry = selectedEntry();
    if (entry && (entry->isDir || entry->linkToDir)) menu->addAction(action("actionOpen"));
    if (entry && !entry->isDir && !entry->linkToDir) menu->addAction(action("actionEdit"));
    menu->addAction(action("actionNewFolder"));
    if (entry) {
        menu->addSeparator();
        menu->addAction(action("actionRename"));
        menu->addAction(action("actionDelete"));
        if (!entry->isLink) menu->addAction(action("actionPermissions"));
    }
    menu->addAction(action("actionCopyPath"));
    menu->addSeparator();
    menu->addAction(action("actionRefresh"));
    menu->addAction(action("actionUp"));
    return menu;
}

// ---------------------------------------------------------------- navigation

void FileActions::goUp() {
    const std::string dir = browser_.currentDirectory();
    // The root has no parent, so nothing happens there; from /srv/www the view goes to /srv.
    if (dir == "/") return;
    pathBar_->showProblem("");
    browser_.showDirectoryAsync(remoteDirName(dir), false);
}

void FileActions::openSelected() {
    const auto entry = selectedEntry();
    if (!entry || !(entry->isDir || entry->linkToDir)) return;
    // A link to a folder opens under its own path, as a shell's cd does.
    browser_.showDirectoryAsync(entry->path, false);
}

// The view does not move until the server confirms the path: the GUI thread fetches the client, a
// task calls stat, and the posted result either opens the folder or says why not. Without a client
// no task starts and the reason appears in the path bar.
void FileActions::goTo(const QString& typed) {
    const std::string path = normalizeRemotePath(typed.toStdString());
    auto client = browser_.state().client();
    if (!client) {
        pathBar_->showProblem(q(client.error().message));
        return;
    }
    browser_.setStatus(q("Opening " + path + " ..."));
    QPointer<QObject> guard(guard_.get());
    runFilesTask([this, guard, path, client = *client] {
        auto info = client->stat(path);
        postToGui(guard, [this, path, info] {
            if (info && info->isDir()) {
                pathBar_->showProblem("");
                browser_.showDirectoryAsync(path, false);
                return;
            }
            // The view stays where it was; the field keeps the typed text.
            pathBar_->field()->setModified(true);
            const std::string why = info ? "it is not a folder" : info.error().message;
            pathBar_->showProblem(q("Cannot open " + quoted(path) + ": " + why));
            browser_.setStatus(q("Cannot open " + path));
        });
    });
}

// ---------------------------------------------------------------- operations

void FileActions::run(const QString& busy, Operation op, const std::string& reloadDir, bool asRoot) {
    // Stays null for a root operation, which builds its access from the server record instead. For
    // the login user a missing client ends the operation before a task starts.
    std::shared_ptr<RemoteFSClient> client;
    if (!asRoot) {
        auto c = browser_.state().client();
        if (!c) return showErrorDialog(window_, c.error());
        client = *c;
    }
    browser_.setStatus(busy);
    // The task gets its own copy of the server and shares ownership of the client, so it need not
    // read the browser from another thread, and the client lives until the operation ends.
    const Server server = browser_.server();
    QPointer<QObject> guard(guard_.get());
    runFilesTask([this, guard, busy, op, reloadDir, asRoot, client, server] {
        // Called on the spot, so that a returned error and a caught std::exception both end up in
        // result and reach finish; otherwise the busy text would be left standing.
        Result<std::string> result = [&]() -> Result<std::string> {
            try {
                auto ops = asRoot ? elevatedFileOps(server) : sftpFileOps(*client);
                return op(*ops);
            } catch (const std::exception& e) {
                logRecoveredPanic("FileActions.run", e.what());
                return std::unexpected(panicError("file operation"));
            }
        }();
        postToGui(guard, [this, result, busy, op, reloadDir, asRoot] { finish(result, busy, op, reloadDir, asRoot); });
    });
}

// Success shows what was done and reloads the folder. Failure leaves the listing alone, puts the
// message in the details and the outcome label, and ends in one dialog: the retry offer or the
// plain error. busy, op and reloadDir are passed in just for that retry.
void FileActions::finish(const Result<std::string>& result, const QString& busy, Operation op,
                         const std::string& reloadDir, bool asRoot) {
    if (result) {
        outcome_->setText(q(*result));
        browser_.showDirectoryAsync(reloadDir, true);
        return;
    }
    const Error& e = result.error();
    appLogf("FileActions: failed root=%s err=%s", boolText(asRoot), e.message.c_str());
    browser_.setStatus("Operation failed");
    browser_.setDetails(q(e.message));
    outcome_->setText(q(e.message));
    // asRoot keeps the offer from repeating: the retry comes back here with asRoot true, so a
    // second denial falls through to the error dialog.
    if (!asRoot && !loginIsRoot() && isPermissionDenied(e)) {
        showConfirmDialog(window_, "Permission Denied",
                          q(e.message + "\n\nRetry as root through the server's sudo? This tab then stays in elevated "
                                        "mode (marked above the list) until you switch it off."),
                          [this, guard = QPointer<QObject>(guard_.get()), busy, op, reloadDir] {
                              if (!guard) return;
                              // The mode goes on before the retry starts, so it stays on even when
                              // the retry fails.
                              setElevated(true);
                              run(busy, op, reloadDir, true);
                          });
        return;
    }
    showErrorDialog(window_, e);
}

// The folder is fixed when the dialog opens, so a listing that changes meanwhile does not move the
// new folder. elevated_ is read later, when the name is accepted.
void FileActions::newFolder() {
    const std::string dir = browser_.currentDirectory();
    auto* dialog = new NameDialog(window_, "New Folder", q("Name of the new folder in " + dir + ":"), "",
                                  [this, guard = QPointer<QObject>(guard_.get()), dir](const std::string& name) {
                                      if (!guard) return;
                                      const std::string path = joinRemotePath(dir, name);
                                      // The operation copies path because it runs after this
                                      // callback has returned, and perhaps a second time as root.
                                      run(q("Creating " + path + " ..."), [path](RemoteFileOps& ops) -> Result<std::string> {
                                          VX_TRY_VOID(ops.makeFolder(path));
                                          return "Created folder " + path;
                                      }, dir, elevated_);
                                  });
    dialog->open();
}

void FileActions::renameSelected() {
    const auto entry = selectedEntry();
    if (!entry) return showInfoDialog(window_, "Nothing Selected", "Select a file or folder first.");
    const std::string dir = remoteDirName(entry->path);
    auto* dialog = new NameDialog(window_, "Rename", q("New name for " + entry->path + ":"), q(entry->name),
                                  [this, guard = QPointer<QObject>(guard_.get()), from = entry->path,
                                   dir](const std::string& name) {
                                      if (!guard) return;
                                      const std::string to = joinRemotePath(dir, name);
                                      // An unchanged name ends here, without a request to the
                                      // server or a reload.
                                      if (to == from) return;
                                      run(q("Renaming " + from + " ..."), [from, to](RemoteFileOps& ops) -> Result<std::string> {
                                          VX_TRY_VOID(ops.rename(from, to));
                                          return "Renamed " + from + " to " + to;
                                      }, dir, elevated_);
                                  });
    dialog->open();
}

// A folder takes two tasks with a question between them: the first counts, startDelete asks, and
// run deletes. An entry that is not a folder skips the first and is asked about with a fixed
// count.
void FileActions::deleteSelected() {
    const auto entry = selectedEntry();
    if (!entry) return showInfoDialog(window_, "Nothing Selected", "Select a file or folder first.");
    if (!entry->isDir) return startDelete(*entry, TreeCount{0, 1, true});
    // A folder is counted first, so the question can say how much goes.
    std::shared_ptr<RemoteFSClient> client;
    if (!elevated_) {
        auto c = browser_.state().client();
        if (!c) return showErrorDialog(window_, c.error());
        client = *c;
    }
    browser_.setStatus(q("Counting the items in " + entry->path + " ..."));
    const bool asRoot = elevated_;
    const Server server = browser_.server();
    QPointer<QObject> guard(guard_.get());
    runFilesTask([this, guard, entry = *entry, client, server, asRoot] {
        auto ops = asRoot ? elevatedFileOps(server) : sftpFileOps(*client);
        auto count = ops->count(entry.path);
        postToGui(guard, [this, entry, count] {
            if (!count) {
                browser_.setStatus("Operation failed");
                browser_.setDetails(q(count.error().message));
                return showErrorDialog(window_, count.error());
            }
            // Replaces the "Counting" text before the question, since a user who declines starts
            // nothing else that would.
            browser_.setStatus("Ready");
            startDelete(entry, *count);
        });
    });
}

// Nothing is removed until the question is accepted, and elevated_ is read at that moment, not
// when the count was made. The parent is reloaded because the deleted path can no longer be
// listed: /srv/www after deleting /srv/www/old.
void FileActions::startDelete(const RemoteEntry& entry, const TreeCount& count) {
    showConfirmDialog(window_, "Delete", q(deleteConfirmationText(entry, count)),
                      [this, guard = QPointer<QObject>(guard_.get()), path = entry.path] {
                          if (!guard) return;
                          run(q("Deleting " + path + " ..."), [path](RemoteFileOps& ops) -> Result<std::string> {
                              const int64_t n = VX_TRY(ops.remove(path, true));
                              return "Deleted " + path + " (" + countText(n) + ")";
                          }, remoteDirName(path), elevated_);
                      });
}

// Does not test isLink itself: updateEnabled and buildContextMenu keep links away from it, so a
// new caller has to do the same. The dialog starts from the entry's present permission bits.
void FileActions::changePermissionsOfSelected() {
    const auto entry = selectedEntry();
    if (!entry) return showInfoDialog(window_, "Nothing Selected", "Select a file or folder first.");
    auto* dialog = new PermissionsDialog(
        window_, q(entry->path), permissionBits(entry->mode), entry->isDir,
        [this, guard = QPointer<QObject>(guard_.get()), path = entry->path](uint32_t mode, bool recursive) {
            if (!guard) return;
            run(q("Changing the permissions of " + path + " ..."),
                [path, mode, recursive](RemoteFileOps& ops) -> Result<std::string> {
                    const int64_t n = VX_TRY(ops.changeMode(path, mode, recursive));
                    return "Set " + octalModeText(mode) + " on " + path + " (" + countText(n) + ")";
                },
                remoteDirName(path), elevated_);
        });
    dialog->open();
}

// Works without a selection, so updateEnabled leaves its button alone; the path of the folder
// shown is copied then.
void FileActions::copySelectedPath() {
    const auto entry = selectedEntry();
    const std::string path = entry ? entry->path : browser_.currentDirectory();
    QGuiApplication::clipboard()->setText(q(path));
    browser_.setStatus(q("Copied " + path));
}

}  // namespace vx
