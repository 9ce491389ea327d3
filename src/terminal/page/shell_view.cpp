#include "terminal/page/shell_view.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <mutex>
#include <thread>

#include "common/logger.h"
#include "common/text.h"
#include "remote/shell_session.h"
#include "terminal/page/terminal_widget.h"
#include "terminal/shell_directory.h"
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

void ShellView::connectShell() {
    {
        std::lock_guard lock(state_->mu);
        if (state_->connected || state_->closed) return;
        state_->connected = true;
    }
    status_->setStyleSheet(kWorkingStyle);
    setStatus(QStringLiteral("Connecting..."));
    auto [rows, cols] = terminal_->dimensions();
    std::thread([state = state_, server = server_, rows, cols, feed = terminal_->feeder(), this] {
        auto opened = ShellSession::open(server, rows, cols);
        if (!opened) {
            {
                std::lock_guard lock(state->mu);
                state->connected = false;
            }
            appLogf("shell: connect to %s failed: %s", server.userLabel().c_str(), opened.error().what().c_str());
            onUi(state, [this, e = opened.error()] { connectFailed(e); });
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
        // connection; a failure leaves both at ".".
        std::thread([state, session] {
            auto pwd = session->runCommand("pwd");
            if (!pwd) return;
            const std::string dir = trim(*pwd);
            if (dir.empty()) return;
            std::lock_guard lock(state->mu);
            state->homeDir = dir;
            if (state->currentDir == ".") state->currentDir = dir;
        }).detach();

        // Output reader and end watcher in one: the pump ends with the shell.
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
        std::string text = "Connection closed.";
        if (!end && end.error().message.find("clos") == std::string::npos)
            text = "Connection closed: " + end.error().message;
        feed("\r\n" + text + "\r\n");
        onUi(state, [this] { setStatus(QStringLiteral("Disconnected")); });
    }).detach();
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
        session = state_->session;
    }
    if (!session) return;
    std::thread([session, rows, cols] { (void)session->resize(rows, cols); }).detach();  // failures ignored
}

Status ShellView::sendBytes(const std::string& bytes) {
    std::shared_ptr<ShellSession> session;
    {
        std::lock_guard lock(state_->mu);
        session = state_->session;
    }
    if (!session) return fail(ErrorCode::Remote, kNotConnected);
    return session->sendBytes(bytes);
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
                std::string cmd = trim(line);
                line.clear();
                if (!cmd.empty()) commands.push_back(std::move(cmd));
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
