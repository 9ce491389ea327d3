#include "terminal/page/shell_view.h"

#include <QApplication>
#include <QClipboard>
#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <mutex>

#include "common/logger.h"
#include "common/text.h"
#include "remote/shell_session.h"
#include "terminal/page/terminal_widget.h"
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
};

namespace {
const char* kNotConnected = "the remote shell is not connected";
// The status line of a shell that connects or works.
const QString kWorkingStyle = QStringLiteral("color: rgb(34, 197, 94);");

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

void ShellView::connectShell() {
    {
        std::lock_guard lock(state_->mu);
        if (state_->connected || state_->closed) return;
        state_->connected = true;
    }
    status_->setStyleSheet(kWorkingStyle);
    offerNewShell(false);
    setStatus(QStringLiteral("Connecting..."));
    // Output also prompts a look at the prompt while a switch to root is
    // followed (queued once per burst, not per chunk).
    auto feed = [state = state_, toTerminal = terminal_->feeder(), this](std::string_view chunk) {
        toTerminal(chunk);
        if (state->watchingPrompt && !state->promptCheckQueued.exchange(true))
            onUi(state, [this] { checkPrompt(); });
    };
    // On the app's long-run lane: the exit closes the connection and waits
    // for this thread, which touches the view only through onUi.
    const bool started = startBackgroundWork(WorkLane::Long, [state = state_, server = server_, feed, this] {
        int rows, cols;
        {
            std::lock_guard lock(state->mu);
            rows = state->rows, cols = state->cols;
        }
        auto opened = ShellSession::open(server, rows, cols);
        if (!opened) {
            {
                std::lock_guard lock(state->mu);
                state->connected = false;
            }
            appLogf("shell: connect to %s failed: %s", server.userLabel().c_str(), opened.error().what().c_str());
            onUi(state, [this, e = opened.error()] {
                connectFailed(e);
                offerNewShell(true);
            });
            return;
        }
        std::shared_ptr<ShellSession> session = std::move(*opened);
        {
            std::lock_guard lock(state->mu);
            if (state->closed) {
                session->close();  // closed while connecting: drop it silently
                return;
            }
            state->session = session;
            // The widget may have been laid out while the connection was
            // made: the shell gets the size it has now.
            (void)session->resize(state->rows, state->cols);
        }
        // Fed here, before the reader starts, so it comes before the prompt.
        feed("Connected to " + server.userLabel() + "\r\n\r\n");
        onUi(state, [this] {
            banner_->clear();
            status_->setStyleSheet(kWorkingStyle);
            setStatus(QStringLiteral("Connected"));
            terminal_->setFocus();
        });
        appLogf("shell: connected to %s", server.userLabel().c_str());

        // The login directory, from a command of its own on the same
        // connection (one round trip before the output flows); a failure
        // leaves both at ".".
        if (auto pwd = session->runCommand("pwd")) {
            const std::string dir = trim(*pwd);
            std::lock_guard lock(state->mu);
            if (!dir.empty()) {
                state->homeDir = dir;
                if (state->currentDir == ".") state->currentDir = dir;
            }
        }

        // The shell's own thread from here: output, queued input and window
        // changes until the shell ends.
        Status end = session->pump([&](std::string_view chunk, bool) { feed(chunk); });
        session->close();
        bool wasClosed;
        {
            std::lock_guard lock(state->mu);
            wasClosed = state->closed;
            if (state->session == session) state->session.reset();
            state->connected = false;
        }
        if (wasClosed) return;
        state->watchingPrompt = false;
        std::string text = "Connection closed.";
        if (!end && end.error().message.find("clos") == std::string::npos)
            text = "Connection closed: " + end.error().message;
        feed("\r\n" + text + "\r\nPress Enter to open a new shell.\r\n");
        onUi(state, [this] {
            setStatus(QStringLiteral("Disconnected"));
            offerNewShell(true);
        });
    });
    if (!started) {  // the app is closing
        std::lock_guard lock(state_->mu);
        state_->connected = false;
    }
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
    if (session) session->close();
}

}  // namespace vx
