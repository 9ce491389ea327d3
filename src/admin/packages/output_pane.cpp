#include "admin/packages/output_pane.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <mutex>
#include <string>

namespace vx {

namespace {

// Where the last `lines` lines of `text` start (0 when it has no more).
size_t lastLinesStart(std::string_view text, size_t lines) {
    size_t seen = 0;
    for (size_t i = text.size(); i-- > 0;)
        if (text[i] == '\n' && ++seen > lines) return i + 1;
    return 0;
}

QString skippedLine(size_t lines) { return QString("[... %1 lines skipped ...]\n").arg(lines); }

// One insertion of this many lines stays well inside a frame.
constexpr int kSliceLines = 50;

}  // namespace

// Shared by the pane and every sink it handed out; `pane` is read and
// written on the GUI thread only, so a late chunk of a gone pane is
// dropped there. Chunks are cleaned on the thread that gives them (the
// costly part of a flood) under their own lock, so the GUI thread never
// waits for a cleaning; what waits for the GUI is capped at about twice
// kMaxLines lines, so a stalled window cannot make it grow without end.
// Chunks of one thread keep their order; the runners deliver from one.
struct OutputPane::Feed {
    std::mutex cleanMu;
    ShellTextStream cleaner;

    std::mutex mu;  // guards the four fields below
    std::string pending;
    size_t pendingLines = 0;
    size_t droppedLines = 0;  // left out since the last take
    bool posted = false;

    OutputPane* pane = nullptr;

    static void push(const std::shared_ptr<Feed>& feed, std::string_view text) {
        std::string clean;
        {
            std::lock_guard lock(feed->cleanMu);
            clean = feed->cleaner.feed(text);
        }
        if (clean.empty()) return;
        {
            std::lock_guard lock(feed->mu);
            feed->pending += clean;
            feed->pendingLines += static_cast<size_t>(std::count(clean.begin(), clean.end(), '\n'));
            if (feed->pendingLines > 2 * kMaxLines) {
                feed->pending.erase(0, lastLinesStart(feed->pending, kMaxLines));
                feed->droppedLines += feed->pendingLines - kMaxLines;
                feed->pendingLines = kMaxLines;
            }
            if (feed->posted) return;
            feed->posted = true;
        }
        std::weak_ptr<Feed> weak = feed;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak] {
                if (auto f = weak.lock(); f && f->pane) f->pane->scheduleFlush();
            },
            Qt::QueuedConnection);
    }

    struct Taken {
        std::string text;
        size_t droppedLines;
    };
    Taken take() {
        std::lock_guard lock(mu);
        posted = false;
        pendingLines = 0;
        return {std::exchange(pending, {}), std::exchange(droppedLines, 0)};
    }
    void reset() {
        {
            std::lock_guard lock(cleanMu);
            cleaner.reset();
        }
        take();
    }
};

OutputPane::OutputPane(int visibleRows, QWidget* parent) : QPlainTextEdit(parent), feed_(std::make_shared<Feed>()) {
    feed_->pane = this;
    setReadOnly(true);  // text stays selectable and copyable
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setUndoRedoEnabled(false);
    setMaximumBlockCount(kMaxLines + 1);  // the last line is the open one after a final "\n"
    setMinimumHeight(fontMetrics().lineSpacing() * visibleRows + 2 * frameWidth() +
                     static_cast<int>(document()->documentMargin() * 2));
    frame_.setSingleShot(true);
    frame_.setInterval(kFrameMs);
    connect(&frame_, &QTimer::timeout, this, [this] { flush(kFrameBudgetMs); });
}

OutputPane::~OutputPane() { feed_->pane = nullptr; }

OnChunk OutputPane::sink() const {
    return [feed = feed_](std::string_view chunk) { Feed::push(feed, chunk); };
}

void OutputPane::append(std::string_view text) { Feed::push(feed_, text); }

void OutputPane::clearOutput() {
    feed_->reset();
    backlog_.clear();
    backlogLines_ = 0;
    frame_.stop();
    clear();
}

void OutputPane::scheduleFlush() {
    if (!frame_.isActive()) frame_.start();
}

void OutputPane::flushNow() { flush(-1); }

void OutputPane::flush(int budgetMs) {
    frame_.stop();
    auto [text, droppedLines] = feed_->take();
    // Lines beyond the cap would be dropped right after insertion; leave
    // them out so a flood costs no layout work. The pane says where lines
    // were skipped instead of clearing what it shows (clearing thousands
    // of lines stalls the window).
    if (droppedLines > 0) {
        backlog_ += skippedLine(droppedLines);
        ++backlogLines_;
    }
    backlog_ += QString::fromStdString(text);
    backlogLines_ += static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    if (backlogLines_ > kMaxLines) {
        int extra = backlogLines_ - (kMaxLines - 1);  // room for the skipped line
        const auto skipped = static_cast<size_t>(extra);
        qsizetype at = 0;
        while (extra > 0 && (at = backlog_.indexOf(u'\n', at)) >= 0) {
            ++at;
            --extra;
        }
        backlog_.remove(0, at);
        backlog_.prepend(skippedLine(skipped));
        backlogLines_ = kMaxLines;
    }
    QElapsedTimer clock;
    clock.start();
    qsizetype done = 0;
    while (done < backlog_.size()) {
        qsizetype end = done;
        for (int lines = 0; end < backlog_.size() && lines < kSliceLines;) lines += backlog_[end++] == u'\n';
        insertAtEnd(backlog_.sliced(done, end - done));
        backlogLines_ -= static_cast<int>(backlog_.sliced(done, end - done).count(u'\n'));
        done = end;
        if (budgetMs >= 0 && clock.elapsed() >= budgetMs) break;
    }
    backlog_.remove(0, done);
    if (!backlog_.isEmpty()) scheduleFlush();
}

void OutputPane::insertAtEnd(const QString& text) {
    QScrollBar* bar = verticalScrollBar();
    const bool follow = bar->value() >= bar->maximum();
    QTextCursor end(document());
    // One edit block: the layout and the scroll bars hear of one change
    // instead of one per line.
    end.beginEditBlock();
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    end.endEditBlock();
    if (follow) bar->setValue(bar->maximum());
}

std::string OutputPane::text() const { return toPlainText().toStdString(); }

}  // namespace vx
