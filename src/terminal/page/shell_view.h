// The content of the SSH page for one server: a status line with quick
// command buttons above the terminal, wired to an interactive shell
// session. Connects in the background, streams output into the terminal
// (parsed on the reader thread), queues keys for the shell's own thread,
// keeps the remote window size in step, follows typed cd commands. A shell
// whose connection drops comes back by itself (the policy is in
// remote/reconnect_policy.h) in the folder it was in, until the user stops
// it; after the shell ends it offers a new one (the "New shell" button, or
// Enter).
// The buttons never take the keyboard focus: typing stays with the shell.
// close() ends everything for good; results that arrive later are dropped.
#pragma once

#include <QWidget>

#include <memory>
#include <string>

#include "common/error.h"
#include "remote/reconnect_policy.h"
#include "store/server.h"

class QLabel;

namespace vx {

class FailureBanner;
class TerminalWidget;
class TooltipButton;
struct ShellViewState;
class ShellRun;

class ShellView : public QWidget {
    Q_OBJECT
public:
    ShellView(const Server& server, QWidget* parent = nullptr);
    ~ShellView() override;  // close()

    // Starts a background connection unless one runs or is open, or the
    // view is closed.
    void connectShell();
    // Sends the widget's size to the shell four times over ~1.85 s, so the
    // final layout size reaches the server. (A session that opens later
    // gets the size the widget has then, and every later change.)
    void scheduleTerminalSizeSync();
    // Types `command` and CR into the shell.
    Status runCommand(const std::string& command);
    // Types "su -" and says "Requested root shell" until the shell shows
    // its next prompt: a root prompt then says "Root shell", any other
    // (su cancelled or failed, or the root shell left) "Connected".
    Status requestRootShell();
    // Quoted cd, and the directory recorded.
    Status changeDirectory(const std::string& dir);
    std::string currentDirectory() const;
    void close();
    bool isClosed() const;
    bool isConnected() const;
    // Input queued for the shell and not written yet (a paste it does not
    // read), in bytes.
    size_t pendingInput() const;
    // The record of the server changed (a kept view follows edits); used
    // by uploads and the next connection.
    void setServer(const Server& server);

    void setStatus(const QString& text);
    QString statusText() const;
    TerminalWidget* terminal() const { return terminal_; }
    QWidget* controls() const { return controls_; }
    // Says why the shell could not connect, with Retry; at the top of this
    // view until the page moves it to the top of the page.
    FailureBanner* failureBanner() const { return banner_; }
    // Shown while a new shell can be opened (after the last one ended).
    QWidget* newShellButton() const { return newShell_; }
    const Server& server() const { return server_; }
    // Shown while a lost shell is being brought back.
    QWidget* stopReconnectingButton() const { return stopReconnecting_; }
    // Ends the attempts to bring a lost shell back.
    void stopReconnecting();

    // The waits between reconnection attempts of views made from now on
    // (tests shorten them).
    static void setReconnectBackoff(ReconnectBackoff backoff);

protected:
    // The window coming back to the front is a good moment to try again.
    void changeEvent(QEvent* event) override;

private:
    friend class ShellRun;
    Status sendBytes(const std::string& bytes);
    void handleTerminalInput(const std::string& text);
    void handleTerminalResize(int rows, int cols);
    void trackCommandDirectory(const std::string& command);
    void setCurrentDirectory(const std::string& dir);
    void connectFailed(const Error& error);
    void offerNewShell(bool offered);
    void showReconnecting(bool shown);
    void showNextAttempt(const Error& failure, int seconds);
    void watchReachability();
    void watchPrompt();
    void checkPrompt();

    Server server_;
    std::shared_ptr<ShellViewState> state_;
    QLabel* status_ = nullptr;
    TerminalWidget* terminal_ = nullptr;
    QWidget* controls_ = nullptr;
    FailureBanner* banner_ = nullptr;
    QWidget* newShell_ = nullptr;
    QLabel* nextAttempt_ = nullptr;
    QWidget* stopReconnecting_ = nullptr;
};

}  // namespace vx
