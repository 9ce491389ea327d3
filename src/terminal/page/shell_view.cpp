#include "terminal/page/shell_view.h"

#include <QApplication>
#include <QClipboard>
#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkInformation>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>

#include "common/logger.h"
#include "common/text.h"
#include "remote/reconnect_wait.h"
#include "remote/remote_cancel.h"
#include "remote/shell_session.h"
#include "terminal/page/terminal_widget.h"
#include "terminal/reconnect_marks.h"
#include "terminal/shell_directory.h"
#include "terminal/shell_prompt.h"
#include "ui/background_work.h"
#include "ui/dialogs.h"
#include "ui/failure_banner.h"
#include "ui/icons.h"
#include "ui/tooltip.h"

namespace vx {

// Shared with the background tasks, which may outlive the view.
struct ShellViewState {
    std::mutex mu;
    std::shared_ptr<ShellSession> session;
    bool connected = false;
    bool closed = false;
    std::string currentDir = ".";
    std::string homeDir = ".";
    std::string pendingLine;
    // The terminal's size as last reported: a session opened later (or
    // while the size changed) is brought to it.
    int rows = TerminalWidget::kInitialRows;
    int cols = TerminalWidget::kInitialCols;
    // Output makes the GUI thread look at the prompt (one look per burst)
    // while a switch to root is being followed.
    std::atomic<bool> watchingPrompt{false};
    std::atomic<bool> promptCheckQueued{false};
    // The last shell was lost (not ended by itself): the next one opens in
    // currentDir and marks the break.
    bool resume = false;
    // A lost shell is being brought back.
    bool reconnecting = false;
    // The pause between attempts; stopReconnecting() and close() end it.
    ReconnectWait reconnect;
};

namespace {
const char* kNotConnected = "the remote shell is not connected";
// The status line of a shell that connects or works.
const QString kWorkingStyle = QStringLiteral("color: rgb(34, 197, 94);");

// Process-wide; each run takes a copy. GUI thread.
ReconnectBackoff& reconnectBackoff() {
    static ReconnectBackoff backoff;
    return backoff;
}

// Runs `fn` on the UI thread unless the view was closed by then.
void onUi(const std::shared_ptr<ShellViewState>& state, std::function<void()> fn) {
    QMetaObject::invokeMethod(
        qApp,
        [state, fn = std::move(fn)] {
            {
                std::lock_guard lock(state->mu);
                if (state->closed) return;
            }
            fn();
        },
        Qt::QueuedConnection);
}
}  // namespace

ShellView::ShellView(const Server& server, QWidget* parent)
    : QWidget(parent), server_(server), state_(std::make_shared<ShellViewState>()) {
    status_ = new QLabel(QStringLiteral("Connecting..."));
    status_->setObjectName(QStringLiteral("shellStatus"));
    status_->setStyleSheet(kWorkingStyle);
    terminal_ = new TerminalWidget([this](const std::string& b) { return sendBytes(b); },
                                   [this](const std::string& t) { handleTerminalInput(t); },
                                   [this](int r, int c) { handleTerminalResize(r, c); });

    controls_ = new QWidget;
    auto* row = new QHBoxLayout(controls_);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(status_, 1);
    auto addCommand = [&](const char* label, const char* help, const char* cmd) {
        row->addWidget(newTooltipButton(this, label, help, [this, cmd] {
            if (auto s = runCommand(cmd); !s) showErrorDialog(window(), s.error());
        }));
    };
    auto* newShell = newTooltipButton(this, QStringLiteral("New shell"), "Open a new shell on this server.",
                                      [this] { connectShell(); });
    newShell->setVisible(false);
    newShell_ = newShell;
    nextAttempt_ = new QLabel;
    nextAttempt_->setObjectName(QStringLiteral("shellNextAttempt"));
    nextAttempt_->setStyleSheet(QStringLiteral("color: %1;").arg(colors::kMutedText.name()));
    nextAttempt_->setVisible(false);
    row->addWidget(nextAttempt_);
    stopReconnecting_ = newTooltipButton(this, QStringLiteral("Stop reconnecting"),
                                         "Stop trying to bring the lost shell back.", [this] { stopReconnecting(); });
    stopReconnecting_->setVisible(false);
    row->addWidget(stopReconnecting_);
    row->addWidget(newShell);
    addCommand("Clear", "Clear the terminal screen.", "clear");
    addCommand("Disks", "Clear the screen and run df -h.", "clear && df -h");
    addCommand("List", "Run ls in the current directory.", "ls");
    addCommand("Long List", "Run ls -l in the current directory.", "ls -l");
    row->addWidget(newTooltipButtonWithIcon(this, QString(), appIcon(AppIcon::ContentCopy),
                                            "Copy the shell output to the clipboard.", [this] {
                                                QApplication::clipboard()->setText(
                                                    QString::fromStdString(terminal_->plainText()));
                                                setStatus(QStringLiteral("Shell output copied"));
                                            }));

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(controls_);
    col->addWidget(terminal_, 1);
    banner_ = FailureBanner::addTo(col, server_, [this] { connectShell(); });
    // A click on a button must leave the keyboard with the shell.
    for (auto* button : controls_->findChildren<QAbstractButton*>()) button->setFocusPolicy(Qt::NoFocus);
    const auto [rows, cols] = terminal_->dimensions();
    state_->rows = rows, state_->cols = cols;
    watchReachability();
}

ShellView::~ShellView() { close(); }

void ShellView::setStatus(const QString& text) { status_->setText(text); }
QString ShellView::statusText() const { return status_->text(); }

bool ShellView::isClosed() const {
    std::lock_guard lock(state_->mu);
    return state_->closed;
}

bool ShellView::isConnected() const {
    std::lock_guard lock(state_->mu);
    return state_->session != nullptr;
}

size_t ShellView::pendingInput() const {
    std::lock_guard lock(state_->mu);
    return state_->session ? state_->session->pendingInput() : 0;
}

void ShellView::setServer(const Server& server) { server_ = server; }

void ShellView::offerNewShell(bool offered) { newShell_->setVisible(offered); }

// One run of the view's background task: opens the shell and pumps it,
// brings it back after each drop, and reports the end. It owns nothing of
// the view but the shared state; the view itself is touched only through
// onUi, which drops the call once the view is closed.
class ShellRun {
public:
    using Feed = std::function<void(std::string_view)>;
    ShellRun(std::shared_ptr<ShellViewState> state, Server server, Feed feed, ShellView* view,
             ReconnectBackoff backoff)
        : state_(std::move(state)),
          server_(std::move(server)),
          feed_(std::move(feed)),
          view_(view),
          backoff_(std::move(backoff)) {}

    void operator()() {
        bool resumed;
        {
            std::lock_guard lock(state_->mu);
            resumed = state_->resume;
        }
        auto opened = open();
        if (!opened) return failed(opened.error());
        std::shared_ptr<ShellSession> session = adopt(std::move(*opened), resumed);
        while (session) {
            Status end = session->pump([&](std::string_view chunk, bool) { feed_(chunk); });
            // Asked before this side closes the ended session itself.
            const ShellEnd how =
                classifyShellEnd(end, session->exitStatus(), session->closedHere() || remoteWorkCancelled());
            session->close();
            bool closed;
            {
                std::lock_guard lock(state_->mu);
                closed = state_->closed;
                if (state_->session == session) state_->session.reset();
            }
            session.reset();
            if (closed || how == ShellEnd::ClosedHere) return finish();
            state_->watchingPrompt = false;
            if (how == ShellEnd::Exited) return exited(end);
            session = comeBack(end.error());
        }
    }

private:
    Result<std::unique_ptr<ShellSession>> open() {
        int rows, cols;
        {
            std::lock_guard lock(state_->mu);
            rows = state_->rows, cols = state_->cols;
        }
        return ShellSession::open(server_, rows, cols);
    }

    // The opened session becomes the view's, unless the view was closed
    // meanwhile (then it is dropped silently). A shell that follows a lost
    // one goes back to the folder the user was in and marks the break.
    std::shared_ptr<ShellSession> adopt(std::shared_ptr<ShellSession> session, bool resumed) {
        std::string dir;
        {
            std::lock_guard lock(state_->mu);
            if (state_->closed) {
                session->close();
                return nullptr;
            }
            state_->session = session;
            state_->reconnecting = false;
            // The widget may have been laid out while the connection was
            // made: the shell gets the size it has now.
            (void)session->resize(state_->rows, state_->cols);
            dir = state_->currentDir;
        }
        // Fed here, before the pump starts, so it comes before the prompt.
        if (resumed) {
            feed_(reconnectedMark(std::time(nullptr)));
            // Typed like the user's own cd (so the shell's echo shows it);
            // the leading space keeps it out of bash's history.
            if (dir != "." && !trim(dir).empty()) (void)session->sendBytes(" cd " + shellQuote(dir) + "\r");
        } else {
            feed_("Connected to " + server_.userLabel() + "\r\n\r\n");
        }
        onUi(state_, [view = view_] {
            view->banner_->clear();
            view->showReconnecting(false);
            view->status_->setStyleSheet(kWorkingStyle);
            view->setStatus(QStringLiteral("Connected"));
            view->terminal_->setFocus();
        });
        appLogf("shell: %s %s", resumed ? "reconnected to" : "connected to", server_.userLabel().c_str());

        // The login directory, from a command of its own on the same
        // connection (one round trip before the output flows); a failure
        // leaves both at ".".
        if (auto pwd = session->runCommand("pwd")) {
            const std::string home = trim(*pwd);
            std::lock_guard lock(state_->mu);
            if (!home.empty()) {
                state_->homeDir = home;
                if (state_->currentDir == ".") state_->currentDir = home;
            }
        }
        return session;
    }

    // After a drop: waits, tries again, waits longer, until a shell opens,
    // the user stops it, the view closes, the app exits, or the server
    // refuses in a way another try cannot change.
    std::shared_ptr<ShellSession> comeBack(const Error& why) {
        appLogf("shell: connection to %s lost: %s", server_.userLabel().c_str(), why.what().c_str());
        state_->reconnect.reset();
        bool closed;
        {
            std::lock_guard lock(state_->mu);
            // close() may have come before the reset and its stop been lost.
            closed = state_->closed;
            state_->resume = true;
            state_->reconnecting = true;
        }
        if (closed) return stopped();
        feed_(connectionLostMark(why.what()));
        onUi(state_, [view = view_] { view->showReconnecting(true); });
        for (int attempt = 1;; ++attempt) {
            const auto delay = backoff_.delayBefore(attempt);
            if (state_->reconnect.wait(delay) == ReconnectWait::Outcome::Stopped) return stopped();
            auto opened = open();
            if (state_->reconnect.stopped()) {
                if (opened) (*opened)->close();
                return stopped();
            }
            if (opened) {
                auto session = adopt(std::move(*opened), true);
                if (!session) finish();
                return session;
            }
            appLogf("shell: reconnect %d to %s failed: %s", attempt, server_.userLabel().c_str(),
                    opened.error().what().c_str());
            if (!worthRetrying(opened.error())) return gaveUp(opened.error());
            const int next = static_cast<int>(
                std::chrono::ceil<std::chrono::seconds>(backoff_.delayBefore(attempt + 1)).count());
            onUi(state_, [view = view_, e = opened.error(), next] { view->showNextAttempt(e, next); });
        }
    }

    void finish() {
        std::lock_guard lock(state_->mu);
        state_->connected = false;
        state_->reconnecting = false;
    }

    std::shared_ptr<ShellSession> stopped() {
        finish();
        // The view's close and the app's exit say nothing; the user's stop
        // leaves a note and the way to a new shell.
        {
            std::lock_guard lock(state_->mu);
            if (state_->closed) return nullptr;
        }
        if (remoteWorkCancelled()) return nullptr;
        feed_("Reconnecting stopped.\r\nPress Enter to open a new shell.\r\n");
        onUi(state_, [view = view_] {
            view->showReconnecting(false);
            view->setStatus(QStringLiteral("Disconnected"));
            view->offerNewShell(true);
        });
        return nullptr;
    }

    std::shared_ptr<ShellSession> gaveUp(const Error& error) {
        finish();
        feed_("Could not reconnect: " + error.what() + "\r\nPress Enter to open a new shell.\r\n");
        onUi(state_, [view = view_, error] {
            view->showReconnecting(false);
            view->connectFailed(error);
            view->offerNewShell(true);
        });
        return nullptr;
    }

    void failed(const Error& error) {
        finish();
        appLogf("shell: connect to %s failed: %s", server_.userLabel().c_str(), error.what().c_str());
        onUi(state_, [view = view_, error] {
            view->connectFailed(error);
            view->offerNewShell(true);
        });
    }

    // The remote shell ended on its own: no coming back; the next shell
    // starts afresh.
    void exited(const Status& end) {
        {
            std::lock_guard lock(state_->mu);
            state_->resume = false;
        }
        finish();
        std::string text = "Connection closed.";
        if (!end && end.error().message.find("clos") == std::string::npos)
            text = "Connection closed: " + end.error().message;
        feed_("\r\n" + text + "\r\nPress Enter to open a new shell.\r\n");
        onUi(state_, [view = view_] {
            view->setStatus(QStringLiteral("Disconnected"));
            view->offerNewShell(true);
        });
    }

    std::shared_ptr<ShellViewState> state_;
    const Server server_;
    const Feed feed_;
    ShellView* const view_;
    const ReconnectBackoff backoff_;
};

void ShellView::setReconnectBackoff(ReconnectBackoff backoff) { reconnectBackoff() = std::move(backoff); }

void ShellView::connectShell() {
    {
        std::lock_guard lock(state_->mu);
        if (state_->connected || state_->closed) return;
        state_->connected = true;
    }
    status_->setStyleSheet(kWorkingStyle);
    offerNewShell(false);
    showReconnecting(false);
    setStatus(QStringLiteral("Connecting..."));
    // Output also prompts a look at the prompt while a switch to root is
    // followed (queued once per burst, not per chunk).
    auto feed = [state = state_, toTerminal = terminal_->feeder(), this](std::string_view chunk) {
        toTerminal(chunk);
        if (state->watchingPrompt && !state->promptCheckQueued.exchange(true))
            onUi(state, [this] { checkPrompt(); });
    };
    // On the app's long-run lane: the exit closes the connection, ends the
    // waits between reconnection attempts and waits for this thread.
    const bool started =
        startBackgroundWork(WorkLane::Long, ShellRun(state_, server_, std::move(feed), this, reconnectBackoff()));
    if (!started) {  // the app is closing
        std::lock_guard lock(state_->mu);
        state_->connected = false;
    }
}

void ShellView::showReconnecting(bool shown) {
    if (shown) {
        status_->setStyleSheet(QStringLiteral("color: %1;").arg(colors::kWarning.name()));
        setStatus(QStringLiteral("Connection lost \u2014 reconnecting\u2026"));
        nextAttempt_->clear();
        nextAttempt_->setToolTip(QString());
    }
    nextAttempt_->setVisible(shown);
    stopReconnecting_->setVisible(shown);
}

// The last failure goes into the tooltip: it can be long.
void ShellView::showNextAttempt(const Error& failure, int seconds) {
    nextAttempt_->setText(QStringLiteral("next try in %1 s").arg(seconds));
    nextAttempt_->setToolTip(QString::fromStdString(failure.what()));
}

void ShellView::stopReconnecting() {
    {
        std::lock_guard lock(state_->mu);
        if (!state_->reconnecting) return;  // a shell came back meanwhile
    }
    state_->reconnect.stop();
    // Told at once, even while an attempt is still dialling.
    showReconnecting(false);
    status_->setStyleSheet(kWorkingStyle);
    setStatus(QStringLiteral("Disconnected"));
}

void ShellView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) state_->reconnect.wake();
    QWidget::changeEvent(event);
}

// The network coming back (where Qt can tell) ends the wait before the
// next attempt.
void ShellView::watchReachability() {
    static const bool loaded =
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    auto* info = loaded ? QNetworkInformation::instance() : nullptr;
    if (!info) return;
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            [state = state_](QNetworkInformation::Reachability r) {
                using R = QNetworkInformation::Reachability;
                if (r == R::Local || r == R::Site || r == R::Online) state->reconnect.wake();
            });
}

// The banner says why; the status line only that it failed, and not in
// the green of a working shell.
void ShellView::connectFailed(const Error& error) {
    status_->setStyleSheet(QStringLiteral("color: %1;").arg(colors::kError.name()));
    setStatus(QStringLiteral("Connection failed"));
    banner_->showFailure(error);
}

void ShellView::scheduleTerminalSizeSync() {
    for (int ms : {0, 150, 650, 1850}) {
        QTimer::singleShot(ms, this, [this] {
            auto [rows, cols] = terminal_->dimensions();
            handleTerminalResize(rows, cols);
        });
    }
}

void ShellView::handleTerminalResize(int rows, int cols) {
    std::shared_ptr<ShellSession> session;
    {
        std::lock_guard lock(state_->mu);
        state_->rows = rows, state_->cols = cols;
        session = state_->session;
    }
    // Queued for the shell's thread, which applies the latest one; a
    // failure is ignored.
    if (session) (void)session->resize(rows, cols);
}

Status ShellView::sendBytes(const std::string& bytes) {
    std::shared_ptr<ShellSession> session;
    bool idle;
    {
        std::lock_guard lock(state_->mu);
        session = state_->session;
        idle = !state_->connected && !state_->closed;
    }
    if (!session) {
        // Enter after the shell ended opens a new one.
        if (idle && bytes == "\r" && !newShell_->isHidden()) {
            connectShell();
            return {};
        }
        return fail(ErrorCode::Remote, kNotConnected);
    }
    return session->sendBytes(bytes);
}

Status ShellView::requestRootShell() {
    VX_TRY(runCommand("su -"));
    setStatus(QStringLiteral("Requested root shell"));
    watchPrompt();
    return {};
}

void ShellView::watchPrompt() {
    state_->promptCheckQueued = false;
    state_->watchingPrompt = true;
}

void ShellView::checkPrompt() {
    state_->promptCheckQueued = false;
    if (!state_->watchingPrompt) return;
    switch (promptKindOf(terminal_->textBeforeCursor())) {
    case PromptKind::Root: setStatus(QStringLiteral("Root shell")); break;
    case PromptKind::User:
        setStatus(QStringLiteral("Connected"));
        state_->watchingPrompt = false;
        break;
    case PromptKind::None: break;
    }
}

Status ShellView::runCommand(const std::string& command) { return terminal_->sendAndTrack(command + "\r"); }

Status ShellView::changeDirectory(const std::string& dir) {
    VX_TRY(runCommand("cd " + shellQuote(dir)));
    setCurrentDirectory(dir);
    return {};
}

std::string ShellView::currentDirectory() const {
    std::lock_guard lock(state_->mu);
    std::string d = trim(state_->currentDir);
    return d.empty() ? "." : d;
}

void ShellView::setCurrentDirectory(const std::string& dir) {
    if (trim(dir).empty()) return;
    std::lock_guard lock(state_->mu);
    state_->currentDir = dir;
}

void ShellView::handleTerminalInput(const std::string& text) {
    if (text.find('\x1b') != std::string::npos) return;
    std::vector<std::string> commands;
    {
        std::lock_guard lock(state_->mu);
        std::string& line = state_->pendingLine;
        for (size_t i = 0; i < text.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c == 0x08 || c == 0x7f) {
                // Drop the last code point (UTF-8 continuation bytes with it).
                while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80) line.pop_back();
                if (!line.empty()) line.pop_back();
            } else if (c == '\r' || c == '\n') {
                // Only a line that can be a cd goes to the tracker, so a
                // pasted file of many lines costs the GUI thread little.
                if (line.find('c') != std::string::npos && line.find('d') != std::string::npos) {
                    std::string cmd = trim(line);
                    if (!cmd.empty()) commands.push_back(std::move(cmd));
                }
                line.clear();
            } else if (c >= 0x20) {
                line += static_cast<char>(c);
            }
        }
    }
    for (const auto& cmd : commands) trackCommandDirectory(cmd);
}

void ShellView::trackCommandDirectory(const std::string& command) {
    std::string current, home;
    {
        std::lock_guard lock(state_->mu);
        current = state_->currentDir, home = state_->homeDir;
    }
    if (auto dir = deriveDirectoryFromCommand(command, current, home)) setCurrentDirectory(*dir);
}

void ShellView::close() {
    std::shared_ptr<ShellSession> session;
    {
        std::lock_guard lock(state_->mu);
        state_->connected = false;
        state_->closed = true;
        session = std::move(state_->session);
    }
    state_->reconnect.stop();
    if (session) session->close();
}

}  // namespace vx
