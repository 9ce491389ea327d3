// The content of the SSH page for one server: a status line with quick
// command buttons above the terminal, wired to an interactive shell
// session. Connects in the background, streams output into the terminal
// (parsed on the reader thread), forwards keys, keeps the remote window
// size in step, follows typed cd commands. close() ends everything for
// good; results that arrive later are dropped.
#pragma once

#include <QWidget>

#include <memory>
#include <string>

#include "common/error.h"
#include "store/server.h"

class QLabel;

namespace vx {

class FailureBanner;
class TerminalWidget;
class TooltipButton;
struct ShellViewState;

class ShellView : public QWidget {
    Q_OBJECT
public:
    ShellView(const Server& server, QWidget* parent = nullptr);
    ~ShellView() override;  // close()

    // Starts a background connection unless one runs or is open, or the
    // view is closed.
    void connectShell();
    // Sends the widget's size to the shell four times over ~1.85 s, so the
    // final layout size reaches the server.
    void scheduleTerminalSizeSync();
    // Types `command` and CR into the shell.
    Status runCommand(const std::string& command);
    // Quoted cd, and the directory recorded.
    Status changeDirectory(const std::string& dir);
    std::string currentDirectory() const;
    void close();
    bool isClosed() const;
    bool isConnected() const;

    void setStatus(const QString& text);
    QString statusText() const;
    TerminalWidget* terminal() const { return terminal_; }
    QWidget* controls() const { return controls_; }
    // Says why the shell could not connect, with Retry; at the top of this
    // view until the page moves it to the top of the page.
    FailureBanner* failureBanner() const { return banner_; }
    const Server& server() const { return server_; }

private:
    Status sendBytes(const std::string& bytes);
    void handleTerminalInput(const std::string& text);
    void handleTerminalResize(int rows, int cols);
    void trackCommandDirectory(const std::string& command);
    void setCurrentDirectory(const std::string& dir);
    void connectFailed(const Error& error);

    Server server_;
    std::shared_ptr<ShellViewState> state_;
    QLabel* status_ = nullptr;
    TerminalWidget* terminal_ = nullptr;
    QWidget* controls_ = nullptr;
    FailureBanner* banner_ = nullptr;
};

}  // namespace vx
