#include "admin/logs/log_view.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

#include "admin/logs/log_remote.h"
#include "admin/logs/log_tail.h"
#include "common/text.h"
#include "common/logger.h"
#include "ui/app_activity.h"
#include "ui/background_work.h"
#include "ui/failure_banner.h"
#include "ui/icons.h"
#include "ui/placeholder.h"
#include "ui/qt_text.h"
#include "ui/shell_style.h"
#include "ui/text_find_bar.h"
#include "ui/tooltip.h"

namespace vx {
namespace {

constexpr int kVisibleRows = 24;

// Runs `work` on a pool thread and `done` with its result on the GUI
// thread, unless `guard` is gone by then. `work` must capture values only.
template <class T>
void inBackground(QObject* guard, std::function<T()> work, std::function<void(T)> done) {
    QPointer<QObject> alive(guard);
    startBackgroundWork(WorkLane::Load, [work = std::move(work), done = std::move(done), alive]() mutable {
        auto result = std::make_shared<T>(work());
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [done = std::move(done), alive, result] {
                if (alive) done(std::move(*result));
            },
            Qt::QueuedConnection);
    });
}

std::string baseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

LocalLogView::LocalLogView(QWidget* window, Server server)
    : window_(window), server_(std::move(server)), guard_(std::make_unique<QObject>()) {
    root_ = new QWidget;
    root_->setObjectName("logPage");

    pathLabel_ = new QLabel;
    pathLabel_->setObjectName("logPath");
    pathLabel_->setWordWrap(true);
    pathLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status_ = new QLabel("Loading logs...");
    status_->setObjectName("logStatus");
    auto* left = new QVBoxLayout;
    left->addWidget(boldLabel("Logs"));
    left->addWidget(new QLabel(q(server_.userLabel())));
    left->addWidget(pathLabel_);
    left->addWidget(status_);
    auto* refresh = newTooltipButtonWithIcon(window_, "Refresh", appIcon(AppIcon::ViewRefresh),
                                             "Reload the available log files.", [this] { reloadFiles(); });
    refresh->setObjectName("logRefresh");
    auto* header = new QHBoxLayout;
    header->addLayout(left, 1);
    header->addWidget(refresh, 0, Qt::AlignTop);

    buttonBar_ = new QWidget;
    buttonBar_->setObjectName("logButtons");
    buttonRow_ = new QHBoxLayout(buttonBar_);
    buttonRow_->setContentsMargins(0, 0, 0, 0);
    buttonRow_->setSpacing(6);
    buttonRow_->addStretch(1);
    auto* bar = new QScrollArea;
    bar->setObjectName("logButtonScroll");
    bar->setWidget(buttonBar_);
    bar->setWidgetResizable(true);
    bar->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bar->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    bar->setFrameShape(QFrame::NoFrame);

    output_ = new QPlainTextEdit;
    output_->setObjectName("logOutput");
    output_->setReadOnly(true);
    output_->setLineWrapMode(QPlainTextEdit::NoWrap);
    output_->setUndoRedoEnabled(false);

    auto* area = new QWidget;
    auto* areaBox = new QVBoxLayout(area);
    areaBox->setContentsMargins(0, 0, 0, 0);
    areaBox->addWidget(bar);
    findBar_ = new TextFindBar(output_);
    areaBox->addWidget(findBar_);
    areaBox->addWidget(output_, 1);
    QWidget* wrapped = wrapLogArea(area);
    // Sized after the log theme set the output's font.
    output_->setMinimumHeight(QFontMetrics(output_->font()).lineSpacing() * kVisibleRows);
    // The bar keeps one button's height from the start, so the text area
    // does not jump when the first list arrives.
    auto* probe = newTooltipButton(window_, "syslog", "", {});
    buttonRow_->addWidget(probe);
    probe->ensurePolished();
    const int buttonHeight = probe->sizeHint().height();
    delete probe;
    buttonBar_->setMinimumHeight(buttonHeight);
    bar->setFixedHeight(buttonHeight + bar->horizontalScrollBar()->sizeHint().height() + 2);

    auto* box = new QVBoxLayout(root_);
    box->setContentsMargins(0, 0, 0, 0);
    box->addLayout(header);
    box->addWidget(wrapped, 1);
    banner_ = FailureBanner::addTo(box, server_, [this] {
        reloadFiles();
        if (!selectedPath_.empty()) selectFile(selectedPath_);
    });

    listTimer_.setInterval(kListInterval);
    QObject::connect(&listTimer_, &QTimer::timeout, guard_.get(), [this] { refreshFileOrder(); });
    listTimer_.start();
}

LocalLogView::~LocalLogView() {
    close();
    guard_.reset();  // queued results and pending ticks are dropped with it
    // CloudUI releases the root from its layout before destroying the view.
    delete root_;
}

void LocalLogView::close() {
    closed_ = true;
    listTimer_.stop();
    ++follow_;
}

void LocalLogView::reloadFiles() {
    if (closed_) return;
    Server server = server_;
    AppActivityEnd end = beginAppActivity();
    inBackground<Result<std::vector<LogFileInfo>>>(
        guard_.get(),
        [server, end] {
            auto files = discoverRemoteLogFiles(server);
            end();
            return files;
        },
        [this](Result<std::vector<LogFileInfo>> files) {
            if (closed_) return;
            if (!files) return loadFailed(files.error());
            banner_->clear();
            applyFiles(std::move(*files));
        });
}

void LocalLogView::refreshFileOrder() {
    // One discovery at a time: a slow server must not pile them up.
    if (closed_ || listRefreshRunning_) return;
    listRefreshRunning_ = true;
    Server server = server_;
    inBackground<Result<std::vector<LogFileInfo>>>(
        guard_.get(), [server] { return discoverRemoteLogFiles(server); },
        [this](Result<std::vector<LogFileInfo>> files) {
            listRefreshRunning_ = false;
            // The periodic refresh ignores errors until its next tick.
            if (closed_ || !files) return;
            banner_->clear();
            applyFiles(std::move(*files));
        });
}

void LocalLogView::loadFailed(const Error& error) {
    appLogf("LocalLogView: load failed server=%s err=%s", server_.userLabel().c_str(), error.what().c_str());
    status_->setText("Log load failed");
    // "Loading log..." must not stay under a failure.
    if (!shownIsTail_) output_->clear();
    banner_->showFailure(error);
}

void LocalLogView::applyFiles(std::vector<LogFileInfo> files) {
    files_ = std::move(files);
    renderButtons();
    switch (logListChange(files_, selectedPath_)) {
        case LogListChange::ShowEmpty:
            pathLabel_->clear();
            output_->setPlainText("No log files found.");
            shownIsTail_ = false;
            status_->setText("No logs available");
            return;
        case LogListChange::KeepFollowing: return;
        case LogListChange::FollowNewest: return selectFile(files_.front().path);
    }
}

void LocalLogView::renderButtons() {
    // Rebuilt only when the list itself changed; otherwise only the
    // emphasis moves, so the bar does not flash every refresh.
    bool same = buttons_.size() == files_.size();
    for (size_t i = 0; same && i < files_.size(); ++i)
        same = buttons_[i]->text() == q(files_[i].name) && buttons_[i]->tooltipText() == q(files_[i].path);
    if (!same) {
        for (auto* b : buttons_) delete b;
        buttons_.clear();
        for (const auto& f : files_) {
            const std::string path = f.path;
            auto* b = newTooltipButton(window_, q(f.name), q(f.path), [this, path] { selectFile(path); });
            b->setObjectName("logFileButton");
            buttonRow_->insertWidget(static_cast<int>(buttons_.size()), b);
            buttons_.push_back(b);
        }
    }
    for (size_t i = 0; i < files_.size(); ++i)
        buttons_[i]->setImportance(files_[i].path == selectedPath_ ? Importance::Success : Importance::Medium);
}

void LocalLogView::selectFile(const std::string& path) {
    if (closed_) return;
    selectedPath_ = path;
    lastTail_.clear();
    const uint64_t follow = ++follow_;
    renderButtons();
    pathLabel_->setText(q(path));
    status_->setText("Following log...");
    output_->setPlainText("Loading log...\n");
    shownIsTail_ = false;
    readTail(follow, path);
}

void LocalLogView::readTail(uint64_t follow, const std::string& path) {
    Server server = server_;
    inBackground<Result<std::string>>(
        guard_.get(), [server, path] { return readRemoteLogTail(server, path, kDefaultLogTailLines); },
        [this, follow, path](Result<std::string> text) {
            // A newer selection or Close ended this follow while it read.
            if (closed_ || follow != follow_) return;
            if (!text) {
                // The file is not followed again until it is selected or
                // the list changes the selection (or Retry selects it).
                return loadFailed(text.error());
            }
            if (*text != lastTail_) {
                std::string before = std::exchange(lastTail_, std::move(*text));
                showTail(path, before, lastTail_);
            }
            QTimer::singleShot(kTailInterval, guard_.get(), [this, follow, path] {
                if (!closed_ && follow == follow_) readTail(follow, path);
            });
        });
}

void LocalLogView::showTail(const std::string& path, const std::string& before, const std::string& now) {
    // Only the lines that scrolled out and the new ones are touched, so
    // the rest keeps its layout; the edit and the jump to the end happen
    // before the next paint, so the view never shows the top first.
    if (!(shownIsTail_ && editTail(before, now))) output_->setPlainText(q(now));
    shownIsTail_ = true;
    // The sideways position is kept: long lines stay readable while new
    // ones arrive.
    const int sideways = output_->horizontalScrollBar()->value();
    output_->moveCursor(QTextCursor::End);
    output_->verticalScrollBar()->setValue(output_->verticalScrollBar()->maximum());
    output_->horizontalScrollBar()->setValue(sideways);
    status_->setText(q("Following " + baseName(path)));
}

bool LocalLogView::editTail(const std::string& before, const std::string& now) {
    // Each "\n" of the text must be exactly one block of the document;
    // characters the document also takes as block ends rule that out.
    for (std::string_view t : {std::string_view(before), std::string_view(now)})
        for (std::string_view blockEnd : {"\r", "\u2029", "\ufdd0", "\ufdd1"})
            if (t.find(blockEnd) != std::string_view::npos) return false;
    auto delta = logTailDelta(before, now);
    if (!delta) return false;
    QTextDocument* doc = output_->document();
    const auto dropped = std::count(before.begin(), before.begin() + static_cast<long>(delta->drop), '\n');
    const auto expectedBlocks = std::count(now.begin(), now.end(), '\n') + 1;
    // Two separate edits, not one edit block: a block reports (and lays
    // out again) everything between its first and last change.
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, static_cast<int>(dropped));
    cursor.removeSelectedText();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(q(now.substr(delta->keep)));
    return doc->blockCount() == expectedBlocks;
}

}  // namespace vx
