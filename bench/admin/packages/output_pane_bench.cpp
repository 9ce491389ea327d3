// How the GUI thread fares while a reader thread streams 50 000 lines of
// apt-like output (colour sequences, carriage-return progress) into the
// output pane as fast as it can, in 4 KiB chunks like the runners deliver.
// A 2 ms timer on the GUI thread records the longest gap between its ticks
// (the longest stall a user would feel). References in the same run: the
// same timer with nothing streaming (the event loop's own noise), and the
// naive pane that puts the whole text in again for every chunk, fed with
// a tenth of the lines (it does not finish 50 000 in useful time).
//
//   build/bench/admin/packages/output_pane_bench [lines]     (offscreen by default)
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "admin/packages/output_pane.h"
#include "remote/shell_text.h"

namespace {

constexpr const char* kEnd = "END-OF-STREAM";

// Lines like an upgrade's, in runner-sized chunks, ending with kEnd.
std::vector<std::string> makeChunks(int lines) {
    std::string all;
    for (int i = 0; i < lines - 1; ++i) {
        char line[200];
        if (i % 50 == 7)
            std::snprintf(line, sizeof line, "\x1b[1;32mProgress: [%3d%%]\x1b[0m\r", i % 100);
        else
            std::snprintf(line, sizeof line,
                          "Get:%d http://deb.debian.org/debian bookworm/main amd64 libexample%d amd64 1.2.%d-1 [%d kB]\n",
                          i, i % 977, i % 31, 10 + i % 900);
        all += line;
    }
    all += kEnd;
    all += "\n";
    std::vector<std::string> chunks;
    for (size_t at = 0; at < all.size(); at += 4096) chunks.push_back(all.substr(at, 4096));
    return chunks;
}

struct Measure {
    double maxStallMs = 0;
    double totalMs = 0;
};

// Runs the event loop with a 2 ms ticker until `done` holds; `start` is
// called once the ticker runs.
Measure measure(const std::function<void()>& start, const std::function<bool()>& done, int timeoutMs = 600000) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, worst = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    ticker.start(2);
    last = clock.nsecsElapsed();
    start();
    while (!done() && clock.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QCoreApplication::processEvents();
    worst = std::max(worst, clock.nsecsElapsed() - last);
    return {worst / 1e6, clock.nsecsElapsed() / 1e6};
}

bool endsWithMarker(const QPlainTextEdit& pane) {
    const QTextBlock last = pane.document()->lastBlock();
    return last.text() == kEnd || (last.text().isEmpty() && last.previous().text() == kEnd);
}

// The naive pane: the whole text set again for every chunk.
class WholeTextPane : public QPlainTextEdit {
public:
    void add(const std::string& chunk) {
        buffer_ += vx::normalizeShellText(chunk);
        setPlainText(QString::fromStdString(buffer_));
        moveCursor(QTextCursor::End);
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    }

private:
    std::string buffer_;
};

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int lines = argc > 1 ? std::max(100, std::atoi(argv[1])) : 50000;

    // Idle reference: the ticker alone for one second.
    QElapsedTimer idleClock;
    idleClock.start();
    Measure idle = measure([] {}, [&] { return idleClock.elapsed() >= 1000; });

    // The output pane.
    const auto chunks = makeChunks(lines);
    vx::OutputPane pane(24);
    pane.resize(1000, 600);
    pane.show();
    std::thread reader;
    Measure streamed = measure(
        [&] {
            reader = std::thread([sink = pane.sink(), &chunks] {
                for (const auto& c : chunks) sink(c);
            });
        },
        [&] { return endsWithMarker(pane); });
    reader.join();
    const int kept = pane.document()->blockCount();

    // The naive pane with a tenth of the lines, chunks queued one by one.
    const auto fewer = makeChunks(lines / 10);
    WholeTextPane naive;
    naive.resize(1000, 600);
    naive.show();
    std::thread naiveReader;
    Measure whole = measure(
        [&] {
            naiveReader = std::thread([&naive, &fewer] {
                for (const auto& c : fewer)
                    QMetaObject::invokeMethod(&naive, [&naive, c] { naive.add(c); }, Qt::QueuedConnection);
            });
        },
        [&] { return endsWithMarker(naive); });
    naiveReader.join();

    std::printf("output pane, %d lines streamed in %zu chunks of 4 KiB\n", lines, chunks.size());
    std::printf("  %-40s %10s %10s\n", "", "max stall", "total");
    std::printf("  %-40s %8.1f ms %8.0f ms\n", "idle event loop (reference)", idle.maxStallMs, idle.totalMs);
    std::printf("  %-40s %8.1f ms %8.0f ms   (kept %d lines)\n", "OutputPane", streamed.maxStallMs, streamed.totalMs,
                kept);
    char label[64];
    std::snprintf(label, sizeof label, "whole text per chunk, %d lines", lines / 10);
    std::printf("  %-40s %8.1f ms %8.0f ms\n", label, whole.maxStallMs, whole.totalMs);
    std::printf("ratio max stall OutputPane / idle: %.1f\n", streamed.maxStallMs / std::max(idle.maxStallMs, 0.001));
    std::printf("ratio max stall whole-text (1/10 of the lines) / OutputPane: %.1f\n",
                whole.maxStallMs / std::max(streamed.maxStallMs, 0.001));
    const bool ok = streamed.maxStallMs < 100 && kept <= vx::OutputPane::kMaxLines + 1;
    std::printf("%s: longest GUI stall %.1f ms (goal below 100 ms)\n", ok ? "PASS" : "FAIL", streamed.maxStallMs);
    return ok ? 0 : 1;
}
