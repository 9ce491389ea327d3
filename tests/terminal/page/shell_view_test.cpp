// The terminal widget's key and size rules, the directory tracker, and the
// shell view end to end against a throw-away sshd on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <cstdlib>
#include <memory>

#include "remote/shell_session.h"
#include "support/ssh_test_server.h"
#include "terminal/page/shell_view.h"
#include "terminal/page/terminal_widget.h"
#include "terminal/shell_directory.h"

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

class ShellViewE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto s = test::SshTestServer::start();
        ASSERT_TRUE(s) << s.error().what();
        server_ = s->release();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override { home_ = std::make_unique<test::TempHome>(); }
    void TearDown() override { home_.reset(); }

    static bool screenShows(ShellView& view, const std::string& text, int ms = 15000) {
        return QTest::qWaitFor([&] { return view.terminal()->visibleText().find(text) != std::string::npos; }, ms);
    }

    static inline test::SshTestServer* server_ = nullptr;
    std::unique_ptr<test::TempHome> home_;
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

}  // namespace
}  // namespace vx
