// The log pane of the pages that run long remote commands (software,
// tasks, updates): read-only, no line wrapping, fed by the runner's reader
// threads.
//
// Streamed output can be large (an upgrade prints tens of thousands of
// lines), so the pane never sets its whole text again: chunks collect in a
// thread-safe feed, are cleaned (ShellTextStream) off the GUI thread and added at the
// document's end once per frame, at most kFrameBudgetMs of work a frame
// (a flood waits in a backlog of at most kMaxLines lines; older lines are
// left out, with a "[... N lines skipped ...]" line in their place), and
// the document keeps only the last kMaxLines lines (older ones are
// dropped from the top). The view follows the end unless the user has
// scrolled up to read.
#pragma once

#include <QPlainTextEdit>
#include <QTimer>

#include <memory>
#include <string_view>

#include "admin/packages/shell_text_stream.h"
#include "remote/runners.h"

namespace vx {

class OutputPane : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 10000;
    static constexpr int kFrameMs = 16;
    static constexpr int kFrameBudgetMs = 8;

    // `visibleRows` sets the minimum height.
    explicit OutputPane(int visibleRows, QWidget* parent = nullptr);
    ~OutputPane() override;

    // A sink for the streaming runners: any thread, any time; chunks reach
    // the pane in the order given, at the next frame, while it exists.
    OnChunk sink() const;

    // GUI thread: queues `text` behind the chunks already given.
    void append(std::string_view text);
    // GUI thread: drops the text and whatever is still queued.
    void clearOutput();
    // GUI thread: shows everything queued now, whatever it costs (tests).
    void flushNow();

    // The shown text as plain text.
    std::string text() const;

private:
    struct Feed;
    void scheduleFlush();
    // Moves the feed's text into the backlog; then shows backlog lines
    // until `budgetMs` pass (all of them when negative).
    void flush(int budgetMs);
    void insertAtEnd(const QString& text);

    std::shared_ptr<Feed> feed_;
    QString backlog_;  // cleaned, not shown yet
    int backlogLines_ = 0;
    QTimer frame_;
};

}  // namespace vx
