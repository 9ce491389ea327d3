// One editor tab of the file page: a remote text file in a plain-text
// editor with line numbers and a find bar, saved back with Save (Ctrl+S).
// The file is read and written on background tasks (remote_text_file.h);
// a save first checks that the server's file is still the one read and
// asks before overwriting a changed one.
//
// Threads: GUI thread; results of tasks that end after the editor is
// gone are dropped.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/error.h"
#include "files/remote_text_file.h"

class QLabel;

namespace vx {

class LineNumberedEdit;
class RemoteFSClient;
class TextFindBar;
class TooltipButton;

// The client to use, on a background thread.
using EditorClientSource = std::function<Result<std::shared_ptr<RemoteFSClient>>()>;

class RemoteTextEditor : public QWidget {
public:
    RemoteTextEditor(std::string path, EditorClientSource client, QWidget* parent = nullptr);

    // Reads the file; `onRefused` gets the error when it cannot be edited
    // (not a text file, too big, unreadable), on the GUI thread.
    void load(std::function<void(const Error&)> onRefused);
    // Saves when there is something loaded and no save is running.
    void save();

    const std::string& path() const { return path_; }
    bool isLoaded() const { return opened_.has_value(); }
    bool isModified() const;
    bool isSaving() const { return saving_; }

    // For tests and screenshots.
    LineNumberedEdit* textEdit() const { return edit_; }
    TextFindBar* findBar() const { return findBar_; }
    QLabel* statusLabel() const { return status_; }
    TooltipButton* saveButton() const { return saveButton_; }
    // Runs after every change of the modified state, load and save.
    std::function<void()> onStateChanged;

private:
    void showLoaded(RemoteTextFile file);
    void startSave(SaveCheck check);
    void finishSave(const Result<SaveOutcome>& outcome, int revision);
    void setStatus(const QString& text);

    std::string path_;
    EditorClientSource client_;
    std::optional<RemoteTextFile> opened_;  // path and stamp of what is on the server
    bool crlf_ = false;
    bool saving_ = false;

    QLabel* pathLabel_ = nullptr;
    QLabel* status_ = nullptr;
    TooltipButton* saveButton_ = nullptr;
    LineNumberedEdit* edit_ = nullptr;
    TextFindBar* findBar_ = nullptr;
};

}  // namespace vx
