// The terminal widget's key and size rules, the directory tracker, and the
// shell view end to end against a throw-away sshd on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QShortcut>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include "remote/connection.h"
#include "remote/shell_session.h"
#include "support/delayed_proxy.h"
#include "support/ssh_test_server.h"
#include "support/switchable_port.h"
#include "terminal/page/shell_view.h"
#include "terminal/page/terminal_widget.h"
#include "terminal/reconnect_marks.h"
#include "terminal/shell_directory.h"
#include "ui/background_work.h"

namespace vx {
namespace {

TEST(TerminalKeys, NamedKeysAndModifiers) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        std::string bytes;
    } cases[] = {
        {Qt::Key_Up, Qt::NoModifier, "", "\x1b[A"},
        {Qt::Key_End, Qt::NoModifier, "", "\x1b[F"},
        {Qt::Key_PageDown, Qt::NoModifier, "", "\x1b[6~"},
        {Qt::Key_Delete, Qt::NoModifier, "", "\x1b[3~"},
        {Qt::Key_Return, Qt::NoModifier, "\r", "\r"},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r", "\r"},
        {Qt::Key_Backspace, Qt::NoModifier, "\b", "\x7f"},
        {Qt::Key_Tab, Qt::NoModifier, "\t", "\t"},
        {Qt::Key_F1, Qt::NoModifier, "", "\x1bOP"},
        {Qt::Key_F5, Qt::NoModifier, "", "\x1b[15~"},
        {Qt::Key_C, Qt::ControlModifier, "\x03", "\x03"},
        {Qt::Key_D, Qt::ControlModifier, "\x04", "\x04"},
        {Qt::Key_B, Qt::AltModifier, "b", "\x1b" "b"},
        {Qt::Key_A, Qt::NoModifier, "a", "a"},
        {Qt::Key_Eacute, Qt::NoModifier, QString::fromUtf8("é"), "\xc3\xa9"},
        {Qt::Key_Shift, Qt::ShiftModifier, "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TerminalWidget::keyBytes(c.key, c.mods, c.text), c.bytes) << c.key;
}

TEST(TerminalWidgetSize, CellsFromPixelsAndOneCallPerChange) {
    std::vector<std::pair<int, int>> sizes;
    TerminalWidget w(nullptr, nullptr, [&](int r, int c) { sizes.emplace_back(r, c); });
    const QSize cell = w.cellSize();
    const int padW = 2 * TerminalWidget::kPadX, padH = 2 * TerminalWidget::kPadY;
    w.resize(cell.width() * 62 + padW + 3, cell.height() * 20 + padH + 2);
    w.show();
    QApplication::processEvents();
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.back(), std::make_pair(20, 62));
    const size_t calls = sizes.size();
    w.resize(cell.width() * 62 + padW + 1, cell.height() * 20 + padH + 1);  // same cell counts
    QApplication::processEvents();
    EXPECT_EQ(sizes.size(), calls);
    w.resize(cell.width() * 5, cell.height() * 3);  // below the minimum
    QApplication::processEvents();
    EXPECT_EQ(w.dimensions(), std::make_pair(TerminalWidget::kMinRows, TerminalWidget::kMinCols));
}

// A terminal `cols` cells wide that was fed `bytes` and painted, as pixels.
struct PaintedTerminal {
    QImage image;
    QSize cell;

    PaintedTerminal(const std::string& bytes, int cols) {
        TerminalWidget w(nullptr, nullptr, nullptr);
        cell = w.cellSize();
        w.resize(cell.width() * cols + 2 * TerminalWidget::kPadX, cell.height() * 5 + 2 * TerminalWidget::kPadY);
        w.show();
        w.feed(bytes);
        w.refresh();
        image = w.grab().toImage();
    }
    // Calls `visit` with every pixel colour and x of the first row's cells
    // firstCol..firstCol+cols-1.
    template <typename Visit>
    void forFirstRow(int firstCol, int cols, Visit visit) const {
        const int x0 = TerminalWidget::kPadX + firstCol * cell.width();
        for (int x = x0; x < x0 + cols * cell.width(); ++x)
            for (int y = TerminalWidget::kPadY; y < TerminalWidget::kPadY + cell.height(); ++y)
                visit(image.pixelColor(x, y), x);
    }
};

// Underlined cells get a line in their text colour, spaces included;
// plain cells next to them get none.
TEST(TerminalWidgetPaint, UnderlineCoversUnderlinedCellsOnly) {
    const PaintedTerminal t("\x1b[4;31m   \x1b[24m   \x1b[m", 20);
    const QColor red(220, 50, 47);
    auto redPixels = [&](int firstCol, int cols) {
        int n = 0;
        t.forFirstRow(firstCol, cols, [&](const QColor& px, int) { n += px == red; });
        return n;
    };
    EXPECT_GE(redPixels(0, 3), 3 * t.cell.width());
    EXPECT_EQ(redPixels(3, 3), 0);
}

// A long run of text drawn in one call ends in its last cell: glyph
// advances that are not whole pixels must not drift off the grid.
TEST(TerminalWidgetPaint, LongRunStaysOnTheGrid) {
    const PaintedTerminal t("\x1b[31m" + std::string(90, 'W') + "\x1b[m\r\n", 100);
    int lastRedX = -1;
    t.forFirstRow(0, 100, [&](const QColor& px, int x) {
        if (px.red() > 150 && px.green() < 120) lastRedX = x;
    });
    EXPECT_GE(lastRedX, TerminalWidget::kPadX + 89 * t.cell.width());
    EXPECT_LT(lastRedX, TerminalWidget::kPadX + 90 * t.cell.width());
}

// Reverse video on default colours: the text shows on the filled cells
// (the default background is transparent, the text must not be).
TEST(TerminalWidgetPaint, ReverseVideoTextIsVisible) {
    const PaintedTerminal t("\x1b[7mWWW\x1b[m", 20);
    const QColor fill(110, 255, 140);
    int fillPixels = 0, textPixels = 0;
    t.forFirstRow(0, 3, [&](const QColor& px, int) { ++(px == fill ? fillPixels : textPixels); });
    EXPECT_GT(fillPixels, 0);
    EXPECT_GT(textPixels, 3 * t.cell.height());  // three W glyphs
}

TEST(TerminalWidgetInput, FailedSendIsNotTracked) {
    int tracked = 0;
    TerminalWidget w([](const std::string&) -> Status { return fail("the remote shell is not connected"); },
                     [&](const std::string&) { ++tracked; }, nullptr);
    EXPECT_FALSE(w.sendAndTrack("ls\r"));
    EXPECT_EQ(tracked, 0);
}

// A shown terminal that records what it sends.
struct RecordingTerminal {
    std::string sent;
    TerminalWidget w{[this](const std::string& b) -> Status {
                         sent += b;
                         return {};
                     },
                     nullptr, nullptr};

    RecordingTerminal() {
        w.resize(w.cellSize().width() * 80 + 2 * TerminalWidget::kPadX,
                 w.cellSize().height() * 24 + 2 * TerminalWidget::kPadY);
        w.show();
        QApplication::processEvents();
    }
    void feedLines(int from, int to) {
        std::string out;
        for (int i = from; i < to; ++i) out += "line " + std::to_string(i) + "\r\n";
        w.feed(out);
        w.refresh();
    }
    // The text of the line shown at the top while scrolled back.
    std::string topLine() const {
        const int top = w.emulator().snapshot().scrollbackLines - w.scrollOffset();
        auto lines = w.emulator().scrollbackLines(top, 1);
        return lines.empty() ? std::string() : lines[0].text();
    }
    void wheel(QPoint pixels, QPoint angle) {
        const QPointF at(20, 20);
        QWheelEvent e(at, w.mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&w, &e);
    }
};

// Records the regions the widget paints.
struct PaintLog : QObject {
    std::vector<QRegion> regions;
    explicit PaintLog(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(e)->region());
        return false;
    }
};

// Runs what is queued now, without waiting for any timer.
void runQueuedNow() {
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

// The echo of a key does not wait for the next frame, and repaints the
// rows it changed, not the whole window.
TEST(TerminalWidgetPaint, EchoIsPaintedAtOnceAndOnlyItsRow) {
    RecordingTerminal t;
    t.feedLines(0, 40);  // a full window: the prompt on the last row
    t.w.feed("$ ");
    t.w.refresh();
    runQueuedNow();
    PaintLog log(&t.w);
    // Just after a paint, so a burst would wait for the rest of the frame.
    t.w.refresh();
    QTest::keyClick(&t.w, Qt::Key_X);
    ASSERT_EQ(t.sent, "x");
    t.w.feed("x");
    runQueuedNow();
    ASSERT_FALSE(log.regions.empty()) << "the echo was not painted without waiting for a frame";
    const QRect painted = log.regions.back().boundingRect();
    EXPECT_EQ(painted.height(), t.w.cellSize().height()) << "only the prompt's row";
    EXPECT_EQ(painted.top(), TerminalWidget::kPadY + 23 * t.w.cellSize().height());
}

// Output that floods in while repaints are held to one per frame is all
// on the screen once it stops, with no input to wake the widget.
TEST(TerminalWidgetPaint, LastOutputOfAFloodIsPainted) {
    RecordingTerminal t;
    std::string all;
    for (int i = 0; i < 3000; ++i) all += "flood line " + std::to_string(i) + "\r\n";
    std::thread reader([feed = t.w.feeder(), &all] {
        for (size_t at = 0; at < all.size(); at += 700) feed(std::string_view(all).substr(at, 700));
    });
    const bool fed = QTest::qWaitFor(
        [&] { return t.w.emulator().plainText().find("flood line 2999") != std::string::npos; }, 30000);
    reader.join();
    ASSERT_TRUE(fed);
    QTest::qWait(200);
    RecordingTerminal shown;
    shown.w.feed(all);
    shown.w.refresh();
    // The rows above the cursor's (which shows a cursor only when focused).
    const QRect rows(TerminalWidget::kPadX, TerminalWidget::kPadY, 80 * t.w.cellSize().width(),
                     23 * t.w.cellSize().height());
    EXPECT_EQ(t.w.grab(rows).toImage(), shown.w.grab(rows).toImage());
}

TEST(TerminalWidgetScroll, SmallWheelAndTouchpadStepsAddUp) {
    RecordingTerminal probe;
    const int cell = probe.w.cellSize().height();
    struct Case {
        const char* name;
        QPoint pixels;  // per event
        QPoint angle;
        int events;
        int lines;
    } cases[] = {
        {"one notch is three lines", {}, {0, 120}, 1, 3},
        {"fifths of a notch", {}, {0, 24}, 5, 3},
        {"high-resolution wheel, 8 units at a time", {}, {0, 8}, 10, 2},
        {"touchpad pixels, half a line at a time", {0, cell / 2 + cell % 2}, {0, 4}, 4, 2},
    };
    for (const auto& c : cases) {
        RecordingTerminal t;
        t.feedLines(0, 200);
        for (int i = 0; i < c.events; ++i) t.wheel(c.pixels, c.angle);
        EXPECT_EQ(t.w.scrollOffset(), c.lines) << c.name;
    }
}

TEST(TerminalWidgetScroll, ScrolledBackViewStaysWhileOutputArrivesUntilTyping) {
    struct Case {
        const char* name;
        int before;  // lines of output before scrolling back
    } cases[] = {{"a young scrollback", 100}, {"a scrollback at its limit", 3100}};
    for (const auto& c : cases) {
        RecordingTerminal t;
        t.feedLines(0, c.before);
        EXPECT_TRUE(t.w.scrollHint().isEmpty()) << c.name;
        t.w.scrollBy(10);
        const std::string top = t.topLine();
        ASSERT_FALSE(top.empty()) << c.name;
        EXPECT_FALSE(t.w.scrollHint().isEmpty()) << "a view scrolled back says so: " << c.name;
        t.feedLines(c.before, c.before + 30);
        EXPECT_EQ(t.topLine(), top) << "the lines looked at stay put while output arrives: " << c.name;
        EXPECT_EQ(t.w.scrollOffset(), 40) << c.name;
        QTest::keyClick(&t.w, Qt::Key_A);
        EXPECT_EQ(t.sent, "a") << c.name;
        EXPECT_EQ(t.w.scrollOffset(), 0) << "typing goes back to the prompt: " << c.name;
        EXPECT_TRUE(t.w.scrollHint().isEmpty()) << c.name;
    }
}

// A long paste is handed over a slice per event-loop turn; what is typed
// meanwhile follows it, and Ctrl+C drops the rest.
TEST(TerminalWidgetInput, LongPasteGoesInSlicesInOrder) {
    const qsizetype slice = TerminalWidget::kPasteSlice;
    RecordingTerminal t;
    QString paste(3 * slice, QLatin1Char('p'));
    paste[slice - 1] = QChar(0xD83D);  // a surrogate pair across the first cut
    paste[slice] = QChar(0xDE00);
    t.w.pasteText(paste);
    EXPECT_EQ(t.sent.size(), static_cast<size_t>(slice - 1)) << "one slice, the pair left whole for the next";
    QTest::keyClick(&t.w, Qt::Key_Z);
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.w.pastePending() == 0; }, 5000));
    EXPECT_EQ(t.sent, paste.toStdString() + "z");

    t.sent.clear();
    t.w.pasteText(paste);
    QTest::keyClick(&t.w, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(t.w.pastePending(), 0);
    QTest::qWait(50);
    EXPECT_EQ(t.sent, std::string(static_cast<size_t>(slice - 1), 'p') + "\x03");
}

TEST(TerminalWidgetInput, InputMethodTextIsSent) {
    RecordingTerminal t;
    EXPECT_TRUE(t.w.testAttribute(Qt::WA_InputMethodEnabled));
    EXPECT_TRUE(t.w.inputMethodQuery(Qt::ImEnabled).toBool());
    EXPECT_TRUE(t.w.inputMethodQuery(Qt::ImCursorRectangle).toRect().isValid());
    // Composing shows nothing on the remote side; the committed text goes.
    QInputMethodEvent composing(QString::fromUtf8("にほ"), {});
    QApplication::sendEvent(&t.w, &composing);
    EXPECT_EQ(t.sent, "");
    QInputMethodEvent committed;
    committed.setCommitString(QString::fromUtf8("日本"));
    QApplication::sendEvent(&t.w, &committed);
    QInputMethodEvent deadKey;  // a dead key and a letter make one character
    deadKey.setCommitString(QString::fromUtf8("é"));
    QApplication::sendEvent(&t.w, &deadKey);
    EXPECT_EQ(t.sent, "日本é");
}

TEST(TerminalWidgetInput, MiddleClickPastesTheSelectionNotTheClipboard) {
    RecordingTerminal t;
    t.w.feed("hello world\r\n");
    t.w.refresh();
    QApplication::clipboard()->setText(QStringLiteral("from the clipboard"));
    const QSize cell = t.w.cellSize();
    auto at = [&](int col) {
        return QPoint(TerminalWidget::kPadX + col * cell.width() + cell.width() / 2,
                      TerminalWidget::kPadY + cell.height() / 2);
    };
    QTest::mousePress(&t.w, Qt::LeftButton, Qt::NoModifier, at(0));
    QMouseEvent move(QEvent::MouseMove, at(4), t.w.mapToGlobal(at(4)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&t.w, &move);
    QTest::mouseRelease(&t.w, Qt::LeftButton, Qt::NoModifier, at(4));
    QTest::mouseClick(&t.w, Qt::MiddleButton, Qt::NoModifier, at(8));
    EXPECT_EQ(t.sent, "hello");
    // Ctrl+V still pastes the clipboard.
    t.sent.clear();
    QTest::keyClick(&t.w, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(t.sent, "from the clipboard");
}

// The window's zoom keys work with the focus in the terminal; every
// other shortcut still yields to the shell.
TEST(TerminalWidgetInput, ZoomShortcutsReachTheWindow) {
    QWidget window;
    std::string sent;
    auto* term = new TerminalWidget(
        [&](const std::string& b) -> Status {
            sent += b;
            return {};
        },
        nullptr, nullptr, &window);
    std::map<std::string, int> fired;
    for (auto [name, keys] : std::initializer_list<std::pair<const char*, QKeySequence>>{
             {"in", QKeySequence(Qt::CTRL | Qt::Key_Equal)},
             {"out", QKeySequence(Qt::CTRL | Qt::Key_Minus)},
             {"reset", QKeySequence(Qt::CTRL | Qt::Key_0)},
             {"copy", QKeySequence(Qt::CTRL | Qt::Key_C)}}) {
        auto* shortcut = new QShortcut(keys, &window);
        QObject::connect(shortcut, &QShortcut::activated, [&fired, name] { ++fired[name]; });
    }
    window.resize(800, 500);
    term->resize(800, 500);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    term->setFocus();
    QTest::keyClick(term, Qt::Key_Equal, Qt::ControlModifier);
    QTest::keyClick(term, Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(term, Qt::Key_0, Qt::ControlModifier);
    QTest::keyClick(term, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(fired["in"], 1);
    EXPECT_EQ(fired["out"], 1);
    EXPECT_EQ(fired["reset"], 1);
    EXPECT_EQ(fired["copy"], 0) << "Ctrl+C belongs to the shell";
    EXPECT_EQ(sent, "\x03");
}

TEST(ShellDirectory, FollowsTypedCd) {
    struct Case {
        const char* command;
        const char* current;
        const char* home;
        std::optional<std::string> want;
    } cases[] = {
        {"cd /var/log", "/home/demo", "/home/demo", "/var/log"},
        {"cd ..", "/var/log", "/home/demo", "/var"},
        {"cd", "/var", "/home/demo", "/home/demo"},
        {"cd ~", "/var", "", std::nullopt},
        {"cd ~/src", "/var", "/home/demo", "/home/demo/src"},
        {"cd 'my dir'", "/tmp", "/home/demo", "/tmp/my dir"},
        {"cd /tmp && ls", "/", "/home/demo", std::nullopt},
        {"cd 'unclosed", "/", "/home/demo", std::nullopt},
        {"cd a//b/./c", "/x", "", "/x/a/b/c"},
        {"ls /etc", "/", "/root", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(deriveDirectoryFromCommand(c.command, c.current, c.home), c.want) << c.command;
}

TEST(ReconnectMarks, DimLinesOfTheirOwn) {
    std::tm noon{};
    noon.tm_year = 126, noon.tm_mon = 11, noon.tm_mday = 16;
    noon.tm_hour = 10, noon.tm_min = 42, noon.tm_sec = 13, noon.tm_isdst = -1;
    struct Case {
        const char* name;
        std::string bytes;
        std::string line;
    } cases[] = {
        {"reconnected", reconnectedMark(std::mktime(&noon)), "──── reconnected at 10:42:13 ────"},
        {"lost with a reason", connectionLostMark("read output: connection lost (eof)"),
         "Connection lost — reconnecting… (read output: connection lost (eof))"},
        {"lost without one", connectionLostMark(""), "Connection lost — reconnecting…"},
    };
    for (const auto& c : cases) {
        TerminalWidget w(nullptr, nullptr, nullptr);
        w.feed("$ half a line");
        w.feed(c.bytes);
        w.feed("next");
        EXPECT_EQ(w.plainText(), "$ half a line\n" + c.line + "\nnext") << c.name;
        EXPECT_EQ(c.bytes.find("\x1b[38;5;244m"), 2u) << "dim grey: " << c.name;
    }
}

class ShellViewE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto s = test::SshTestServer::start();
        ASSERT_TRUE(s) << s.error().what();
        server_ = s->release();
        // A lost shell comes back within a fraction of a second here.
        ShellView::setReconnectBackoff(ReconnectBackoff({std::chrono::milliseconds(200)}));
    }
    static void TearDownTestSuite() {
        ShellView::setReconnectBackoff(ReconnectBackoff());
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override { home_ = std::make_unique<test::TempHome>(); }
    void TearDown() override { home_.reset(); }

    static bool screenShows(ShellView& view, const std::string& text, int ms = 15000) {
        return QTest::qWaitFor([&] { return view.terminal()->visibleText().find(text) != std::string::npos; }, ms);
    }

    static bool statusIs(ShellView& view, const QString& text, int ms = 20000) {
        return QTest::qWaitFor([&] { return view.statusText() == text; }, ms);
    }
    static size_t count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    // The test user's server reached through a port the test can cut.
    Server throughPort(const test::SwitchablePort& port, int64_t id) const {
        Server s = server_->userServer(id);
        s.host = "127.0.0.1:" + std::to_string(port.port());
        return s;
    }

    static inline test::SshTestServer* server_ = nullptr;
    std::unique_ptr<test::TempHome> home_;
};

const QString kReconnecting = QStringLiteral("Connection lost — reconnecting…");

// A first attempt soon after the drop, then none for minutes (unless
// something wakes the wait); the suite's quick schedule again afterwards.
struct OneQuickAttempt {
    OneQuickAttempt() {
        ShellView::setReconnectBackoff(ReconnectBackoff({std::chrono::milliseconds(200), std::chrono::minutes(5)}));
    }
    ~OneQuickAttempt() { ShellView::setReconnectBackoff(ReconnectBackoff({std::chrono::milliseconds(200)})); }
};

TEST_F(ShellViewE2E, EchoResizeCdAndClose) {
    auto view = std::make_unique<ShellView>(server_->userServer(1));
    view->resize(900, 600);
    view->show();
    view->connectShell();
    view->scheduleTerminalSizeSync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->statusText() == "Connected"; }, 20000))
        << view->statusText().toStdString() << "\n" << view->terminal()->visibleText();
    ASSERT_TRUE(view->runCommand("echo hel''lo"));
    EXPECT_TRUE(screenShows(*view, "hello")) << view->terminal()->visibleText();
    // The shell runs in a UTF-8 locale whatever the local one is.
    ASSERT_TRUE(view->runCommand("echo \"lang=$LANG;\""));
    EXPECT_TRUE(screenShows(*view, "lang=" + shellLang(std::getenv("LANG")) + ";")) << view->terminal()->visibleText();

    // A new widget size reaches the server's pty.
    const QSize cell = view->terminal()->cellSize();
    view->terminal()->setFixedSize(cell.width() * 71 + 2 * TerminalWidget::kPadX,
                                   cell.height() * 23 + 2 * TerminalWidget::kPadY);
    QApplication::processEvents();
    EXPECT_EQ(view->terminal()->dimensions(), std::make_pair(23, 71));
    // The size travels on its own; ask again until it has arrived rather
    // than betting on a fixed wait a busy machine may outlast.
    bool resized = false;
    for (int i = 0; i < 20 && !resized; ++i) {
        ASSERT_TRUE(view->runCommand("stty size"));
        resized = screenShows(*view, "23 71", 500);
    }
    EXPECT_TRUE(resized) << view->terminal()->visibleText();

    // VX_TERMINAL_SHOT=file.png saves a picture of the view for a look.
    if (const char* shot = std::getenv("VX_TERMINAL_SHOT")) {
        ASSERT_TRUE(view->runCommand("clear; ls --color=always -la /etc | head -15; echo 'wide: 日本語 ✓ é'"));
        EXPECT_TRUE(screenShows(*view, "wide:"));
        view->terminal()->setFocus();
        QTest::qWait(200);
        view->grab().save(QString::fromUtf8(shot));
    }
    ASSERT_TRUE(view->changeDirectory("/tmp"));
    EXPECT_EQ(view->currentDirectory(), "/tmp");

    // Closing with the shell open returns at once and drops late output.
    view->close();
    EXPECT_TRUE(view->isClosed());
    EXPECT_FALSE(view->runCommand("ls"));
    view.reset();
    QTest::qWait(100);
}

TEST_F(ShellViewE2E, ShellExitShowsConnectionClosed) {
    ShellView view(server_->userServer(2));
    view.connectShell();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.statusText() == "Connected"; }, 20000));
    ASSERT_TRUE(view.runCommand("exit 0"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.statusText() == "Disconnected"; }, 15000));
    EXPECT_TRUE(screenShows(view, "Connection closed."));
    // A failed attempt or an ended shell lets the next connect try again.
    view.connectShell();
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.statusText() == "Connected"; }, 20000));
}

// A long output (read in large blocks) reaches the terminal whole and in
// order: the scrollback ends with consecutive numbers up to the last.
TEST_F(ShellViewE2E, LongOutputArrivesWholeAndInOrder) {
    ShellView view(server_->userServer(2));
    view.resize(900, 600);
    view.show();
    view.connectShell();
    ASSERT_TRUE(statusIs(view, "Connected"));
    ASSERT_TRUE(view.runCommand("seq 1 300000; echo end-$((40+2))"));
    ASSERT_TRUE(screenShows(view, "end-42", 60000));
    std::istringstream text(view.terminal()->plainText());
    std::vector<long> numbers;
    for (std::string line; std::getline(text, line);)
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) numbers.push_back(std::stol(line));
    ASSERT_GT(numbers.size(), 2000u);
    EXPECT_EQ(numbers.back(), 300000);
    for (size_t i = 1; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], numbers[i - 1] + 1) << "after " << numbers[i - 1];
    view.close();
}

// A connection that takes longer than the page's size syncs: the shell
// still gets the widget's grid, at once and after every later change.
TEST_F(ShellViewE2E, SlowConnectOpensAtTheWidgetsSize) {
    auto proxy = test::DelayedProxy::start(server_->port(), std::chrono::milliseconds(2500));
    ASSERT_TRUE(proxy) << proxy.error().what();
    Server server = server_->userServer(3);
    server.host = "127.0.0.1:" + std::to_string((*proxy)->port());
    ShellView view(server);
    view.connectShell();  // before the first layout, as the page does
    view.scheduleTerminalSizeSync();
    const QSize cell = view.terminal()->cellSize();
    auto grid = [&](int rows, int cols) {
        view.terminal()->setFixedSize(cell.width() * cols + 2 * TerminalWidget::kPadX,
                                      cell.height() * rows + 2 * TerminalWidget::kPadY);
        QApplication::processEvents();
        EXPECT_EQ(view.terminal()->dimensions(), std::make_pair(rows, cols));
    };
    view.show();
    grid(23, 71);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.statusText() == "Connected"; }, 30000))
        << view.statusText().toStdString() << "\n" << view.terminal()->visibleText();
    ASSERT_TRUE(view.runCommand("stty size"));
    EXPECT_TRUE(screenShows(view, "23 71")) << view.terminal()->visibleText();
    // Dragging the window: many sizes in a row, the last one counts.
    for (int cols = 60; cols <= 77; ++cols) grid(25, cols);
    ASSERT_TRUE(view.runCommand("clear; stty size"));
    EXPECT_TRUE(screenShows(view, "25 77")) << view.terminal()->visibleText();
    view.close();
}

// Nanoseconds this thread has waited, ready to run, for a CPU (the
// scheduler's run-queue time); 0 where the kernel does not count it.
int64_t runQueueWaitNs() {
    std::ifstream in("/proc/self/task/" + std::to_string(::gettid()) + "/schedstat");
    int64_t running = 0, waiting = 0;
    in >> running >> waiting;
    return waiting;
}

// The longest time the GUI thread was away from its event loop while
// `work` ran and for `ms` after it, from the gaps between the ticks of a
// 5 ms timer. Time the thread spent ready but without a CPU (other
// processes on a loaded machine) is not its stall and is left out;
// blocking on the network or a lock counts in full.
template <typename Work>
qint64 longestStall(Work work, int ms) {
    QElapsedTimer since;
    int64_t waitedBefore = 0;
    qint64 longest = 0;
    auto gap = [&] {
        const int64_t waited = runQueueWaitNs();
        const qint64 stall = since.restart() - (waited - waitedBefore) / 1000000;
        waitedBefore = waited;
        longest = std::max(longest, stall);
    };
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, gap);
    tick.start(5);
    QTest::qWait(20);
    since.start();
    waitedBefore = runQueueWaitNs();
    work();
    QTest::qWait(ms);
    gap();
    return longest;
}

// Several MiB pasted into a program that reads slowly: the window keeps
// running while the shell's thread feeds it, Ctrl+C drops what is still
// waiting and reaches the program, and the shell answers again.
TEST_F(ShellViewE2E, HugePasteLeavesTheWindowRunningAndCtrlCInterruptsIt) {
    ShellView view(server_->userServer(4));
    view.resize(900, 600);
    view.show();
    view.connectShell();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.statusText() == "Connected"; }, 20000));
    ASSERT_TRUE(view.runCommand("stty -echo; while read -r l; do :; done; echo loop-$((10+1))"));
    QTest::qWait(300);
    std::string paste;
    const std::string line = "#" + std::string(62, 'x') + "\n";
    while (paste.size() < (8u << 20)) paste += line;
    QApplication::clipboard()->setText(QString::fromStdString(paste));
    view.terminal()->setFocus();
    const qint64 stall = longestStall([&] { QTest::keyClick(view.terminal(), Qt::Key_V, Qt::ControlModifier); }, 1500);
    EXPECT_LT(stall, 50) << "ms the GUI thread was held by the paste";
    std::cout << "longest GUI stall during the paste: " << stall << " ms\n";
    EXPECT_GT(view.pendingInput(), 0u) << "the program is still reading the paste";

    QTest::keyClick(view.terminal(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_LE(view.pendingInput(), 1u) << "Ctrl+C drops the rest of the paste (and waits itself)";
    // The lines already on their way are read first, then the interrupt
    // ends the loop (the whole command line: "loop-11" never comes).
    ASSERT_TRUE(view.runCommand("stty echo; echo back-$((6*7))"));
    EXPECT_TRUE(screenShows(view, "back-42", 60000)) << view.terminal()->visibleText();
    EXPECT_EQ(view.terminal()->plainText().find("loop-11"), std::string::npos);
    view.close();
}

TEST_F(ShellViewE2E, AfterTheShellEndsEnterOrTheButtonOpensANewOne) {
    struct Case {
        const char* name;
        bool enter;
    } cases[] = {{"Enter in the terminal", true}, {"the New shell button", false}};
    for (const auto& c : cases) {
        ShellView view(server_->userServer(5));
        view.show();
        EXPECT_TRUE(view.newShellButton()->isHidden()) << c.name;
        view.connectShell();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.statusText() == "Connected"; }, 20000)) << c.name;
        ASSERT_TRUE(view.runCommand("echo first-$((1+1)); exit 0"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.statusText() == "Disconnected"; }, 15000)) << c.name;
        EXPECT_TRUE(screenShows(view, "Connection closed.")) << c.name;
        EXPECT_FALSE(view.newShellButton()->isHidden()) << c.name;
        if (c.enter)
            QTest::keyClick(view.terminal(), Qt::Key_Return);
        else
            QTest::mouseClick(view.newShellButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.statusText() == "Connected"; }, 20000)) << c.name;
        EXPECT_TRUE(view.newShellButton()->isHidden()) << c.name;
        ASSERT_TRUE(view.runCommand("echo second-$((1+1))"));
        EXPECT_TRUE(screenShows(view, "second-2")) << c.name;
        EXPECT_NE(view.terminal()->plainText().find("first-2"), std::string::npos) << "the scrollback stays";
        view.close();
    }
}

// A shell that ends by itself stays ended, whatever its exit status: only
// a lost connection is brought back.
TEST_F(ShellViewE2E, AShellThatExitsIsNotBroughtBack) {
    for (const char* exit : {"exit 0", "exit 3"}) {
        ShellView view(server_->userServer(6));
        view.connectShell();
        ASSERT_TRUE(statusIs(view, "Connected")) << exit;
        ASSERT_TRUE(view.runCommand(exit));
        ASSERT_TRUE(statusIs(view, "Disconnected", 15000)) << exit;
        QTest::qWait(1500);  // several backoffs
        EXPECT_EQ(view.statusText(), "Disconnected") << exit;
        EXPECT_FALSE(view.isConnected()) << exit;
        EXPECT_TRUE(view.stopReconnectingButton()->isHidden()) << exit;
        const std::string text = view.terminal()->plainText();
        EXPECT_EQ(text.find("reconnect"), std::string::npos) << exit << "\n" << text;
        EXPECT_NE(text.find("Connection closed"), std::string::npos) << exit;
        view.close();
    }
}

// The link is cut and stays cut: the view says so, tries again and again,
// and "Stop reconnecting" ends the attempts for good; the user opens the
// next shell, which comes back in the folder of the lost one.
TEST_F(ShellViewE2E, StopReconnectingEndsTheAttempts) {
    test::SwitchablePort port(server_->port());
    port.setAlive(true);
    ShellView view(throughPort(port, 7));
    view.show();
    view.connectShell();
    ASSERT_TRUE(statusIs(view, "Connected"));
    ASSERT_TRUE(view.changeDirectory("/tmp"));
    port.setAlive(false);
    ASSERT_TRUE(statusIs(view, kReconnecting)) << view.statusText().toStdString();
    EXPECT_FALSE(view.stopReconnectingButton()->isHidden());
    EXPECT_TRUE(view.newShellButton()->isHidden());
    auto* next = view.findChild<QLabel*>(QStringLiteral("shellNextAttempt"));
    ASSERT_NE(next, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return next->text().startsWith("next try in"); }, 20000))
        << "an attempt failed and the next is due";
    EXPECT_NE(next->toolTip().indexOf("connect to"), -1) << next->toolTip().toStdString();

    QTest::mouseClick(view.stopReconnectingButton(), Qt::LeftButton);
    EXPECT_EQ(view.statusText(), "Disconnected") << "told at once";
    EXPECT_TRUE(view.stopReconnectingButton()->isHidden());
    ASSERT_TRUE(screenShows(view, "Reconnecting stopped."));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.newShellButton()->isHidden(); }, 5000));
    port.setAlive(true);
    QTest::qWait(1500);  // several backoffs: none tries
    EXPECT_EQ(view.statusText(), "Disconnected");
    EXPECT_FALSE(view.isConnected());

    QTest::mouseClick(view.newShellButton(), Qt::LeftButton);
    ASSERT_TRUE(statusIs(view, "Connected"));
    ASSERT_TRUE(view.runCommand("echo \"at:$(pwd)\""));
    EXPECT_TRUE(screenShows(view, "at:/tmp")) << view.terminal()->visibleText();
    EXPECT_EQ(count(view.terminal()->plainText(), "reconnected at "), 1u);
    view.close();
}

// Closing the view between two attempts ends them, and the shell's thread
// with them.
TEST_F(ShellViewE2E, ClosingTheViewWhileReconnectingEndsTheAttempts) {
    OneQuickAttempt backoff;
    test::SwitchablePort port(server_->port());
    port.setAlive(true);
    auto view = std::make_unique<ShellView>(throughPort(port, 10));
    view->connectShell();
    ASSERT_TRUE(statusIs(*view, "Connected"));
    port.setAlive(false);
    auto* next = view->findChild<QLabel*>(QStringLiteral("shellNextAttempt"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return next->text() == "next try in 300 s"; }, 20000));
    EXPECT_FALSE(backgroundWorkIdle());
    view->close();
    EXPECT_TRUE(QTest::qWaitFor([] { return backgroundWorkIdle(); }, 2000)) << "the retrying thread ended";
    port.setAlive(true);
    QTest::qWait(300);
    EXPECT_FALSE(view->isConnected());
    view.reset();
}

// While attempts are due far apart, the window becoming active again (the
// laptop woke up, the user came back) tries at once.
TEST_F(ShellViewE2E, ActivatingTheWindowTriesAtOnce) {
    OneQuickAttempt backoff;
    test::SwitchablePort port(server_->port());
    port.setAlive(true);
    QWidget other;
    other.show();
    ShellView view(throughPort(port, 8));
    view.show();
    view.connectShell();
    ASSERT_TRUE(statusIs(view, "Connected"));
    port.setAlive(false);
    ASSERT_TRUE(statusIs(view, kReconnecting));
    auto* next = view.findChild<QLabel*>(QStringLiteral("shellNextAttempt"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return next->text() == "next try in 300 s"; }, 20000)) << next->text().toStdString();
    port.setAlive(true);
    QApplication::setActiveWindow(&other);
    QApplication::processEvents();
    QApplication::setActiveWindow(&view);
    EXPECT_TRUE(statusIs(view, "Connected", 30000)) << view.statusText().toStdString();
    view.close();
}

// A peer that stops answering without closing anything (a frozen host, a
// network that drops packets): the keepalives notice it within their
// bound, and the shell comes back on a new connection.
TEST_F(ShellViewE2E, AFrozenPeerIsNoticedAndTheShellComesBack) {
    ShellView view(server_->userServer(9));
    view.connectShell();
    ASSERT_TRUE(statusIs(view, "Connected"));
    ASSERT_TRUE(view.runCommand("echo before-$((20+1))"));
    ASSERT_TRUE(screenShows(view, "before-21"));
    struct Thaw {
        ~Thaw() { server_->thawConnections(); }
    } thaw;
    server_->freezeConnections();
    QElapsedTimer frozen;
    frozen.start();
    const auto bound = SshConnection::kKeepaliveAfter + SshConnection::kKeepaliveAnswer;
    const int limitMs = static_cast<int>(std::chrono::milliseconds(bound).count()) + 20000;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view.terminal()->plainText().find("Connection lost") != std::string::npos; }, limitMs))
        << view.statusText().toStdString();
    const double seconds = frozen.elapsed() / 1000.0;
    std::cout << "frozen peer noticed by the shell after " << seconds << " s\n";
    EXPECT_LT(seconds, std::chrono::duration<double>(bound).count() + 15) << "within the keepalive bound";
    EXPECT_NE(view.terminal()->plainText().find("stopped answering"), std::string::npos);
    ASSERT_TRUE(statusIs(view, "Connected", 30000)) << view.statusText().toStdString();
    ASSERT_TRUE(view.runCommand("echo after-$((20+2))"));
    EXPECT_TRUE(screenShows(view, "after-22"));
    view.close();
}

}  // namespace
}  // namespace vx
