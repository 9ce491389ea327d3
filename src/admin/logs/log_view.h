// The log page: the plain-text files of the server's /var/log and its
// sub-folders as a row of buttons (newest first) over a find bar and a
// read-only text area that follows the selected file through its last 300
// lines every 2 s.
// The file list itself is discovered again every 10 s. Discovery and tail
// reads run with root rights on background tasks; every widget change
// happens on the GUI thread.
#pragma once

#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "admin/logs/log_discovery.h"
#include "store/server.h"
#include "ui/pages.h"

class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QWidget;

namespace vx {

class FailureBanner;
class TextFindBar;
class TooltipButton;

class LocalLogView : public PageView {
public:
    static constexpr std::chrono::milliseconds kTailInterval{2000};
    static constexpr std::chrono::milliseconds kListInterval{10000};

    // Builds the widgets and starts the 10-second list refresh; discovers
    // nothing itself.
    LocalLogView(QWidget* window, Server server);
    ~LocalLogView() override;

    QWidget* root() override { return root_; }
    void start() override { reloadFiles(); }
    // Ends the list refresh and every tail; results still in flight are
    // dropped. Safe to call twice.
    void close() override;

    // Discovers the files in the background and applies them; an error
    // goes to the failure banner and changes nothing else. What is shown
    // meanwhile stays as it is ("Loading logs..." on the first load).
    void reloadFiles();
    // Shows a discovered list and decides what to follow (GUI thread).
    void applyFiles(std::vector<LogFileInfo> files);
    // Follows `path` from now on (GUI thread).
    void selectFile(const std::string& path);

    // For tests and the screenshot.
    QLabel* statusLabel() const { return status_; }
    FailureBanner* failureBanner() const { return banner_; }
    QLabel* pathLabel() const { return pathLabel_; }
    QPlainTextEdit* output() const { return output_; }
    TextFindBar* findBar() const { return findBar_; }
    const std::vector<TooltipButton*>& fileButtons() const { return buttons_; }
    const std::string& selectedPath() const { return selectedPath_; }
    const std::vector<LogFileInfo>& files() const { return files_; }

private:
    void renderButtons();
    void loadFailed(const Error& error);
    void refreshFileOrder();
    void readTail(uint64_t follow, const std::string& path);
    // Shows `now` in place of `before`, the text the follow showed last.
    void showTail(const std::string& path, const std::string& before, const std::string& now);
    // Turns the shown `before` into `now` by dropping and adding lines;
    // false when the document does not hold `now` afterwards.
    bool editTail(const std::string& before, const std::string& now);

    QWidget* window_;
    Server server_;
    QWidget* root_;
    QLabel* status_;
    FailureBanner* banner_;
    QLabel* pathLabel_;
    QPlainTextEdit* output_;
    TextFindBar* findBar_;
    QWidget* buttonBar_;
    QHBoxLayout* buttonRow_;
    std::vector<TooltipButton*> buttons_;

    // GUI-thread state: background tasks capture copies and hand their
    // results back here, so nothing below needs a lock.
    std::vector<LogFileInfo> files_;
    std::string selectedPath_;
    std::string lastTail_;       // what the current follow showed last
    bool shownIsTail_ = false;   // the text area holds lastTail_
    uint64_t follow_ = 0;        // bumped per selection; older tails end
    bool closed_ = false;
    bool listRefreshRunning_ = false;
    QTimer listTimer_;
    // Queued results and tail ticks are addressed to it; they die with it.
    std::unique_ptr<QObject> guard_;
};

}  // namespace vx
