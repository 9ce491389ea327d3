/*
 * Builds the page for one server from a header, a bookmark bar and a shell view, and decides
 * whether a visit gets a new page or the one kept in the host's cache. The factory takes a kept
 * page out of the cache or makes a new one, and start() then builds the header and bar and
 * connects the shell. Key probes and key set-ups run on background workers with their own copy of
 * the server record, and post their results back to the GUI thread. A per-server table there lets
 * a result outlive the page that asked for it. Bookmark changes go to the store first, then the
 * host is asked to show the page again.
 */
#include "terminal/page/ssh_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QMimeData>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <map>
#include <set>
#include <thread>

#include "common/logger.h"
#include "remote/key_install.h"
#include "store/store.h"
#include "terminal/page/shell_drop.h"
#include "terminal/page/shell_view.h"
#include "terminal/page/terminal_widget.h"
#include "ui/background_work.h"
#include "ui/dialog_buttons.h"
#include "ui/dialogs.h"
#include "ui/failure_banner.h"
#include "ui/form_problem.h"
#include "ui/icons.h"
#include "ui/page_host.h"
#include "ui/shell_style.h"
#include "ui/tooltip.h"

namespace vx {
namespace {

// Takes drags of local files anywhere on the main window while the page
// is on screen: Qt hands a drag to the widget under the cursor, so the
// filter sits on the application and keeps only events of widgets inside
// the page's window. A kept page that is not shown ignores them.
class ShellDropTarget : public QObject {
public:
    // The page is the QObject parent, so the filter is deleted with it, and Qt drops a deleted
    // filter from the application by itself.
    ShellDropTarget(QWidget* page, ShellView* shell) : QObject(page), page_(page), shell_(shell) {
        qApp->installEventFilter(this);
    }

protected:
    // Returning false passes the event on untouched; true ends its delivery here. Enter and move
    // must be accepted as well as the drop, since Qt sends no drop to a target that refused the
    // drag.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
        // An application filter also sees events for objects that are not widgets, such as the
        // native window; the cast gives null for those and they go on their normal way.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !page_->isVisible() || widget->window() != page_->window()) return false;
        // The enter and move events derive from QDropEvent, so this one cast fits the three types
        // let through above.
        auto* drop = static_cast<QDropEvent*>(event);
        if (!drop->mimeData() || !drop->mimeData()->hasUrls()) return false;
        // Copy is forced even if the source proposes a move, which could make it delete the local
        // files afterwards. accept() keeps this choice, where acceptProposedAction() would put the
        // proposed one back.
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        if (type == QEvent::Drop) handleShellDrop(shell_, drop->mimeData()->urls());
        return true;
    }

private:
    QWidget* page_;
    ShellView* shell_;
};

// Key set-ups in flight by server ID, and the key button each server's
// page shows now (GUI thread only): a page built again while one runs shows
// it running, and the result reaches whichever button is current.
struct KeySetups {
    std::set<int64_t> running;
    // An entry stays after its header is gone; the QPointer then reads as null, which the code
    // that delivers a result checks for.
    std::map<int64_t, QPointer<TooltipButton>> buttons;
};
KeySetups& keySetups() {
    static KeySetups setups;
    return setups;
}

// Header buttons leave the keyboard focus with the shell.
template <class W>
W* noFocus(W* widget) {
    widget->setFocusPolicy(Qt::NoFocus);
    return widget;
}

class SshPage final : public PageView {
public:
    // chrome_ starts as an empty placeholder, so that buildChrome() has a widget to replace from
    // the first start() on. The stretch of 1 gives the terminal area the spare height.
    SshPage(PageHost& host, const Server& server) : host_(host), server_(server) {
        root_ = new QWidget;
        auto* col = new QVBoxLayout(root_);
        col->setContentsMargins(8, 8, 8, 8);
        chrome_ = new QWidget;
        col->addWidget(chrome_);
        shell_ = new ShellView(server);
        col->addWidget(wrapTerminalArea(shell_), 1);
        // A failed connect is told at the top of the page, like every page's.
        FailureBanner* banner = shell_->failureBanner();
        shell_->layout()->removeWidget(banner);
        col->insertWidget(0, banner);
        // No pointer is kept: root_ owns the filter as its child.
        new ShellDropTarget(root_, shell_);
    }
    // The shell is closed while its widgets still exist. The factory may have closed the view
    // already, so the shell's close() can run twice.
    ~SshPage() override {
        close();
        delete root_;
    }

    QWidget* root() override { return root_; }
    void start() override {
        // root_ must already sit in the main window here: without a parent, window() returns root_
        // itself and drops would be enabled on the page alone.
        root_->window()->setAcceptDrops(true);
        buildChrome();
        shell_->connectShell();
        shell_->scheduleTerminalSizeSync();
        shell_->terminal()->setFocus();
        appLogf("showSSHPage: opened selected server shell for %s", server_.userLabel().c_str());
        appLogf("showSSHPage: end");
    }
    void close() override { shell_->close(); }

    ShellView* shell() const { return shell_; }
    int64_t serverId() const { return server_.id; }
    // A kept page shown again takes the server's record as stored now
    // (its header, key probe and key set-up use it).
    void setServer(const Server& server) {
        // The page and the shell view hold separate copies, so both are replaced. The header shows
        // the new label once buildChrome() runs again.
        server_ = server;
        shell_->setServer(server);
    }

private:
    // Header and bookmark bar, built anew at every visit (bookmarks and the
    // key state may have changed meanwhile).
    void buildChrome() {
        auto* fresh = new QWidget;
        auto* col = new QVBoxLayout(fresh);
        col->setContentsMargins(0, 0, 0, 0);
        col->addWidget(buildHeader());
        col->addWidget(buildBookmarksBar());
        // The layout hands back the old widget's item, which is ours to free.
        delete root_->layout()->replaceWidget(chrome_, fresh);
        // replaceWidget() only swaps the layout item; the old widget stays a child of root_ and
        // needs its own deletion. Deferring it lets a handler of one of its buttons return first.
        chrome_->deleteLater();
        chrome_ = fresh;
    }

    QWidget* buildHeader() {
        auto* header = new QWidget;
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(0, 0, 0, 0);
        auto* label = new QLabel(QString::fromStdString(server_.userLabel()));
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        label->setStyleSheet(QStringLiteral("color: rgb(34, 197, 94);"));
        row->addWidget(label, 1);

        auto* keep = noFocus(new QCheckBox(QStringLiteral("Persistent shell")));
        // Set before the signal is connected, so showing the current choice does not run the
        // handler.
        keep->setChecked(host_.keepShell());
        const int64_t id = server_.id;
        QObject::connect(keep, &QCheckBox::toggled, header, [this, id](bool on) {
            host_.setKeepShell(on);
            if (!on) host_.clearInactiveShells(id);
        });
        row->addWidget(keep);

        row->addWidget(noFocus(newTooltipButtonWithIcon(header, QString(), appIcon(AppIcon::ContentAdd),
                                                        "Bookmark the current remote directory.",
                                                        [this] { showAddBookmarkDialog(); })));
        row->addWidget(noFocus(newTooltipButton(header, QStringLiteral("root"),
                                                "Switch this shell to a root login shell with su -.", [this] {
                                                    if (auto s = shell_->requestRootShell(); !s)
                                                        showErrorDialog(root_->window(), s.error());
                                                })));
        keyButton_ = noFocus(newTooltipButton(header, QStringLiteral("#"), "Set up SSH key login for this server.",
                                              [this] { setUpKey(); }));
        // The stored key state is shown at once; the probe below corrects it when its answer
        // arrives.
        setStatusButtonState(keyButton_, server_.keyEnabled);
        row->addWidget(keyButton_);
        keySetups().buttons[server_.id] = keyButton_;
        // No probe runs during a set-up: it could store "no key" and change the button while the
        // key is still being installed.
        if (keySetups().running.contains(server_.id)) {
            showKeySetupRunning(keyButton_);
        } else {
            probeKey();
        }
        return header;
    }

    // Runs `fn` on the UI thread while the key button still exists.
    static void onUi(QPointer<TooltipButton> button, std::function<void(TooltipButton*)> fn) {
        // The call is posted to qApp because the button may be deleted meanwhile. The pointer is
        // tested inside the posted call, on the thread that deletes widgets, so it can't go away
        // between test and use.
        QMetaObject::invokeMethod(
            qApp, [button, fn = std::move(fn)] { if (button) fn(button); }, Qt::QueuedConnection);
    }

    void probeKey() {
        Store& store = host_.store();
        QPointer<TooltipButton> button = keyButton_;
        // On the app's pools, which the exit drains before the store closes.
        startBackgroundWork(WorkLane::Load, [&store, button, server = server_] {
            const bool ok = verifyKeyAuth(server);
            (void)store.updateServerKeyEnabled(server.id, ok);
            onUi(button, [ok](TooltipButton* b) { setStatusButtonState(b, ok); });
        });
    }

    static void showKeySetupRunning(TooltipButton* button) {
        button->setEnabled(false);
        button->setText(QStringLiteral("..."));
    }

    void setUpKey() {
        // insert() reports false in .second when the ID is already there. For server 7 the first
        // click inserts it and goes on; a click on a rebuilt page finds 7 present and returns, so
        // one server never has two set-ups at once.
        if (!keySetups().running.insert(server_.id).second) return;
        showKeySetupRunning(keyButton_);
        Store& store = host_.store();
        PageHost* host = &host_;
        const bool started = startBackgroundWork(WorkLane::Long, [&store, host, server = server_] {
            Status s = setupServerKey(server);
            (void)store.updateServerKeyEnabled(server.id, s.has_value());
            // Delivered whether or not the page that started it still
            // exists: the button shown now and a dialog report it.
            QMetaObject::invokeMethod(
                qApp,
                [s, host, server] {
                    // Cleared before the dialogs, so a header built from now on probes the key
                    // instead of showing the set-up as running.
                    keySetups().running.erase(server.id);
                    QPointer<TooltipButton> b = keySetups().buttons[server.id];
                    if (b) {
                        b->setText(QStringLiteral("#"));
                        setStatusButtonState(b, s.has_value());
                        b->setEnabled(true);
                    }
                    // Without a live button the dialog needs another parent, so the host's window
                    // takes over.
                    QWidget* parent = b ? b->window() : host->hostWindow();
                    if (!s) showErrorDialog(parent, s.error());
                    else
                        showInfoDialog(parent, QStringLiteral("SSH Key Ready"),
                                       QStringLiteral("Key-based login is now ready for %1.")
                                           .arg(QString::fromStdString(server.userLabel())));
                    host->refreshServerSidebar();
                },
                Qt::QueuedConnection);
        });
        if (!started) keySetups().running.erase(server_.id);  // the app is closing
    }

    // A failed read and an empty list each give a plain label, so the caller gets a widget to add
    // in every case.
    QWidget* buildBookmarksBar() {
        auto marks = host_.store().listShellBookmarks(server_.id);
        if (!marks) return new QLabel(QStringLiteral("Bookmarks unavailable"));
        if (marks->empty()) return new QLabel(QStringLiteral("No directory bookmarks yet."));
        auto* strip = new QWidget;
        auto* row = new QHBoxLayout(strip);
        row->setContentsMargins(0, 0, 0, 0);
        // The list ends with this function but the buttons are clicked later, so the callbacks
        // copy the path or the whole bookmark.
        for (const auto& mark : *marks) {
            auto* open = noFocus(newTooltipButtonWithIcon(strip, QString::fromStdString(mark.name), yellowFolderIcon(),
                                                  "Change the shell to this bookmarked folder.", [this, path = mark.path] {
                                                      if (auto s = shell_->changeDirectory(path); !s)
                                                          showErrorDialog(root_->window(), s.error());
                                                  }));
            open->setLeadingAlignment(true);
            row->addWidget(open);
            auto* del = noFocus(newTooltipButtonWithIcon(strip, QString(), redTrashIcon(), "Delete this bookmark.",
                                                         [this, mark] { confirmDelete(mark); }));
            del->setImportance(Importance::Low);
            row->addWidget(del);
        }
        row->addStretch(1);
        // Many bookmarks scroll sideways instead of forcing the window wider.
        auto* scroll = new QScrollArea;
        scroll->setWidget(strip);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setFocusPolicy(Qt::NoFocus);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // With the vertical bar off, the height must fit the whole strip: a hint of 30 gives 36.
        scroll->setFixedHeight(strip->sizeHint().height() + 6);
        return scroll;
    }

    // exec() blocks until the dialog closes, which is why the handler may capture the locals by
    // reference. The path field starts with the shell's current directory.
    void showAddBookmarkDialog() {
        QDialog dialog(root_->window());
        dialog.setWindowTitle(QStringLiteral("Add Bookmark"));
        dialog.setMinimumWidth(420);
        auto* form = new QFormLayout(&dialog);
        auto* name = new QLineEdit;
        name->setPlaceholderText(QStringLiteral("Bookmark name"));
        auto* path = new QLineEdit(QString::fromStdString(shell_->currentDirectory()));
        auto* problem = newFormProblemLabel(QStringLiteral("shellBookmarkProblem"));
        form->addRow(problem);
        form->addRow(QStringLiteral("Name"), name);
        form->addRow(QStringLiteral("Path"), path);
        auto* buttons = newAcceptCancelButtons(&dialog, QStringLiteral("Save"), false).box;
        // A refused bookmark keeps the form open with the reason and the text.
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
            auto added =
                host_.store().addShellBookmark(server_.id, name->text().toStdString(), path->text().toStdString());
            if (!added) return showFormProblem(problem, QString::fromStdString(added.error().message));
            dialog.accept();
        });
        form->addRow(buttons);
        // Accepted is reached only after the store took the bookmark, so cancelling leaves the
        // page as it is.
        if (dialog.exec() != QDialog::Accepted) return;
        rebuildPage();
    }

    // The callback holds its own copy of the bookmark, as the caller's reference need not last
    // until the answer. Deletion goes by ID; the name is only shown.
    void confirmDelete(const ShellBookmark& mark) {
        showConfirmDialog(root_->window(), QStringLiteral("Delete Bookmark"),
                          QStringLiteral("Remove bookmark %1?").arg(QString::fromStdString(mark.name)), [this, mark] {
                              if (auto s = host_.store().deleteShellBookmark(mark.id); !s)
                                  return showErrorDialog(root_->window(), s.error());
                              rebuildPage();
                          });
    }

    // The page is built again after a bookmark change (this object may be
    // gone afterwards, so nothing follows the call).
    void rebuildPage() {
        // The host is copied to a local so that the queued call does not hold this page. Queuing
        // also lets the click or dialog handler that led here return before its widgets may be
        // replaced.
        PageHost* host = &host_;
        QMetaObject::invokeMethod(qApp, [host] { host->showPage(PageKind::Ssh); }, Qt::QueuedConnection);
    }

    PageHost& host_;
    Server server_;
    // Owned by this view and deleted in the destructor, even while it has a parent widget.
    QWidget* root_ = nullptr;
    QWidget* chrome_ = nullptr;
    ShellView* shell_ = nullptr;
    // Null until the first start(); afterwards the button of the newest header.
    TooltipButton* keyButton_ = nullptr;
};

}  // namespace

std::unique_ptr<PageView> makeSshPage(const PageRequest& request) {
    appLogf("showSSHPage: begin");
    // The request must carry at least one server, as front() on an empty list is undefined.
    const Server& server = request.servers.front();
    PageHost& host = request.host;
    auto& cache = host.shellCache();
    if (auto it = cache.find(server.id); it != cache.end()) {
        // The cast is unchecked, so the cache may hold nothing but pages of this class. The
        // pointer stays valid after the move below, which passes on ownership and leaves the
        // object in place.
        auto* kept = static_cast<SshPage*>(it->second.get());
        std::unique_ptr<PageView> view = std::move(it->second);
        // The entry goes whether or not the page is reused, so the cache never keeps an emptied
        // pointer.
        cache.erase(it);
        if (host.keepShell() && !kept->shell()->isClosed()) {
            kept->setServer(server);
            return view;
        }
        // Reached when the option is off or the shell has closed: the old page is closed and
        // destroyed at the end of this block, before its successor is made.
        view->close();
    }
    return std::make_unique<SshPage>(host, server);
}

// Null gives null; another kind of page would be cast wrongly without notice.
ShellView* shellViewOf(PageView* page) { return page ? static_cast<SshPage*>(page)->shell() : nullptr; }

}  // namespace vx
