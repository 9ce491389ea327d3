// The operations of the file browser: the path bar (Up and a path field),
// a row of buttons, a context menu on the explorer list's rows and the
// keys (F2 rename, Delete, F5 refresh, Backspace or Alt+Up to the parent,
// Enter opens a folder). New folder, rename, delete (after a confirmation
// that names what goes and how many items), permissions and copying the
// full path. Each remote step runs on a background task with the core
// operations of remote_ops.h and reloads the folder afterwards.
//
// Elevated mode: when the login user is refused ("permission denied") the
// browser offers to retry the operation as root through the server's sudo;
// accepted, the browser stays elevated (marked above the list) until the
// user switches it off, and its operations run as root.
//
// Threads: GUI thread only; results come back queued and are dropped once
// the object is gone.
#pragma once

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/error.h"
#include "files/remote_entry.h"
#include "files/remote_ops.h"

class QAction;
class QKeySequence;
class QLabel;
class QMenu;
class QObject;
class QPoint;
class QWidget;

namespace vx {

class PathBar;
class RemoteFileBrowser;
class TooltipButton;

class FileActions {
public:
    // Puts the path bar and the buttons above the browser's list.
    FileActions(QWidget* window, RemoteFileBrowser& browser);
    ~FileActions();
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    // The row the list has selected (a file or a folder), if any.
    std::optional<RemoteEntry> selectedEntry() const;

    void goUp();
    // A path typed into the path field: shown when it is a folder, else
    // refused in the path bar while the view stays.
    void goTo(const QString& typed);
    void openSelected();
    void newFolder();
    void renameSelected();
    void deleteSelected();
    void changePermissionsOfSelected();
    void copySelectedPath();

    bool elevated() const { return elevated_; }
    void setElevated(bool on);

    // The context menu for the selected row (or the folder when none),
    // not yet shown.
    QMenu* buildContextMenu();

    PathBar* pathBar() const { return pathBar_; }
    QWidget* buttonRow() const { return buttons_; }
    QLabel* elevatedMark() const { return elevatedMark_; }
    // What the last operation did ("Created folder /srv/www"); the list's
    // own lines are replaced by the reload that follows.
    QLabel* outcomeLabel() const { return outcome_; }
    TooltipButton* elevatedButton() const { return elevatedButton_; }
    QAction* action(const char* objectName) const;

private:
    using Operation = std::function<Result<std::string>(RemoteFileOps&)>;
    // Runs `op` on a task (as root when `asRoot`), then reloads `reloadDir`.
    // A permission refusal as the login user offers the retry as root.
    void run(const QString& busy, Operation op, const std::string& reloadDir, bool asRoot);
    void finish(const Result<std::string>& result, const QString& busy, Operation op, const std::string& reloadDir,
                bool asRoot);
    void startDelete(const RemoteEntry& entry, const TreeCount& count);
    void updateEnabled();
    bool loginIsRoot() const;
    QAction* addAction(const char* objectName, const QString& text, const QKeySequence& keys, int context,
                       std::function<void()> onTriggered);

    QPointer<QWidget> window_;
    RemoteFileBrowser& browser_;
    std::unique_ptr<QObject> guard_;  // queued results die with it
    PathBar* pathBar_ = nullptr;
    QWidget* buttons_ = nullptr;
    QLabel* elevatedMark_ = nullptr;
    QLabel* outcome_ = nullptr;
    TooltipButton* elevatedButton_ = nullptr;
    QWidget* bar_ = nullptr;
    bool elevated_ = false;
};

}  // namespace vx
