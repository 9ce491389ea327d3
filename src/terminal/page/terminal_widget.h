// The on-screen terminal: paints the emulator's visible window cell by cell
// in the monospace output font, with a block cursor and a rounded focus
// border; derives rows and columns from its pixel size; turns keys, input
// method text and pastes into bytes for the remote shell; selects and
// copies text with the mouse (middle click pastes the selection); scrolls
// back through the primary screen's history, where it stays while output
// arrives until the user types. The window's zoom shortcuts pass through.
//
// Output may be fed from any thread (feed): it is parsed at once into the
// emulator (which has its own lock) and painted later on the UI thread, at
// most once per frame however many chunks arrived, and then only the rows
// that changed; the echo of typed input is painted without waiting for
// the frame.
#pragma once

#include <QElapsedTimer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/error.h"
#include "terminal/terminal_emulator.h"

class QTimer;

namespace vx {

// Repaint requests from other threads; outlives the widget so late
// requests find it gone instead of crashing.
struct TerminalRepaintLink;

class TerminalWidget : public QWidget {
    Q_OBJECT
public:
    using SendBytes = std::function<Status(const std::string&)>;
    using OnInput = std::function<void(const std::string&)>;
    using OnResize = std::function<void(int rows, int cols)>;

    static constexpr int kInitialRows = 32;
    static constexpr int kInitialCols = 120;
    static constexpr int kMinCols = 20;
    static constexpr int kMinRows = 8;
    static constexpr int kFrameMs = 16;
    // Output that has kept every frame busy for kFloodFrames frames in a
    // row (a cat of a big file) is drawn every kFloodFrameMs instead: each
    // repaint of a scrolling window redraws it whole, and the CPU is better
    // spent reading the flood. Typing is still echoed at once.
    static constexpr int kFloodFrames = 8;
    static constexpr int kFloodFrameMs = 33;
    // Room between the rounded border and the text.
    static constexpr int kPadX = 6;
    static constexpr int kPadY = 4;

    TerminalWidget(SendBytes sendBytes, OnInput onInput, OnResize onResize, QWidget* parent = nullptr);
    ~TerminalWidget() override;

    // Any thread: parse now, repaint soon on the UI thread.
    void feed(std::string_view bytes);
    // The same as a function that stays safe to call after the widget is
    // gone (for reader threads).
    std::function<void(std::string_view)> feeder() const;
    // The active screen's text, scrollback included (see TerminalEmulator).
    std::string plainText() const;
    std::pair<int, int> dimensions() const;  // rows, cols
    // Text of the visible window (what a user sees), for tests.
    std::string visibleText() const;
    // The cursor's line up to the cursor (where a prompt ends).
    std::string textBeforeCursor() const;
    const TerminalEmulator& emulator() const { return *emulator_; }

    // Bytes for a key press, empty for keys that send nothing.
    static std::string keyBytes(int key, Qt::KeyboardModifiers mods, const QString& text);
    // Sends `text` through sendBytes and tells onInput on success. While
    // a long paste is still being handed over, `text` queues behind it.
    Status sendAndTrack(const std::string& text);
    // Pastes `text`. A long one goes in slices, one per turn of the event
    // loop, so the window never waits for the whole of it; Ctrl+C drops
    // what is left.
    void pasteText(const QString& text);
    // Characters of a paste not handed to sendBytes yet.
    qsizetype pastePending() const { return pasteRest_.size() - pasteAt_; }
    // Characters per slice of a long paste.
    static constexpr qsizetype kPasteSlice = 64 * 1024;

    QSize cellSize() const { return cell_; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    // Lines scrolled back from the bottom (0 = following the output).
    int scrollOffset() const { return scrollOffset_; }
    void scrollBy(int lines);
    // The note painted over a view scrolled back; empty at the bottom.
    QString scrollHint() const;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    // Repaints now from a fresh snapshot (UI thread).
    void refresh();
    // Repaint now or at the next frame, whichever is later (UI thread).
    void repaintSoon();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    struct CellPos {
        int line = 0;  // absolute: 0 = oldest scrollback line
        int col = 0;
        auto operator<=>(const CellPos&) const = default;
    };
    void updateGeometryFromPixels();
    void paste();
    void pasteSelection();
    void sendPasteSlice();
    Status sendNow(const std::string& text);
    void copySelection();
    void drawOverlays(class QPainter& p);
    QRect cursorRect() const;
    CellPos cellAt(QPoint p) const;
    bool selected(int line, int col) const;
    std::string selectionText() const;
    void updateChangedRows(const TerminalSnapshot& before);
    void drawLine(class QPainter& p, const TerminalLine& line, int y, int absLine);
    void drawUnderlines(class QPainter& p, const TerminalLine& line, int y);
    QColor penColor(const TerminalGridStyle& style) const;

    SendBytes sendBytes_;
    OnInput onInput_;
    OnResize onResize_;
    std::shared_ptr<TerminalEmulator> emulator_;
    std::shared_ptr<TerminalRepaintLink> link_;

    mutable std::mutex mu_;  // rows_, cols_, focused_
    int rows_ = kInitialRows;
    int cols_ = kInitialCols;
    bool focused_ = false;

    QFont font_;
    QFont boldFont_;  // SGR 1; the same advance in a monospace family
    bool boldPen_ = false;  // the painter currently has boldFont_
    QSize cell_;
    int ascent_ = 0;
    int underlineGap_ = 1;    // baseline to underline, from the font
    int underlineWidth_ = 1;
    QColor showThrough_;  // the background behind the cells, for this paint
    TerminalSnapshot snap_;
    std::vector<TerminalLine> history_;  // scrollback lines shown while scrolled up
    int scrollOffset_ = 0;
    // Wheel and touchpad movement not yet worth a whole line.
    int wheelRemainder_ = 0;
    int pixelRemainder_ = 0;
    QString preedit_;  // input method text being composed
    QString pasteRest_;  // a long paste (and input typed after it) on its way
    qsizetype pasteAt_ = 0;
    QTimer* pasteTimer_ = nullptr;
    bool selecting_ = false;
    bool hasSelection_ = false;
    CellPos selStart_, selEnd_;
    QTimer* frameTimer_ = nullptr;
    QElapsedTimer lastPaint_;
    // Input went out since the last paint: the output that follows (its
    // echo) is painted at once, not at the next frame.
    bool echoAwaited_ = false;
    int busyFrames_ = 0;  // back-to-back frames that had output to show
};

}  // namespace vx
