#include "terminal/page/terminal_widget.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <thread>

#include "ui/shell_style.h"

namespace vx {

struct TerminalRepaintLink {
    std::atomic<bool> pending{false};
    // The UI thread waits for the emulator's lock to take a snapshot: the
    // feeding thread lets it go first between two slices.
    std::atomic<bool> snapshotWaiting{false};
    std::atomic<TerminalWidget*> widget{nullptr};  // read and cleared on the UI thread only
};

namespace {
const QColor kCursorFill(110, 255, 140, 140);
const QColor kBorderFocused(48, 122, 60, 90);
const QColor kBorderUnfocused(48, 122, 60, 70);
const QColor kSelection(110, 255, 140, 80);
const QColor kHintFill(20, 60, 28, 220);

// What a middle click pastes where the platform has no primary selection
// (Wayland without it, Windows, macOS): the text last selected in a terminal.
QString& ownSelection() {
    static QString text;
    return text;
}

// Zoom keys of the window (Ctrl+=, Ctrl++, Ctrl+-, Ctrl+0); the shell
// gets nothing from them anyway.
bool isZoomKey(const QKeyEvent* k) {
    const auto mods = k->modifiers();
    if (!(mods & Qt::ControlModifier) || (mods & Qt::AltModifier)) return false;
    switch (k->key()) {
    case Qt::Key_Equal:
    case Qt::Key_Plus:
    case Qt::Key_Minus:
    case Qt::Key_0: return true;
    default: return false;
    }
}

QColor qcolor(TerminalColor c) { return QColor(c.r, c.g, c.b, c.a); }

// Makes every glyph of `font` advance exactly `cell` pixels.
void fitAdvance(QFont& font, int cell) {
    const qreal advance = QFontMetricsF(font).horizontalAdvance(QLatin1Char('M'));
    if (advance > 0) font.setLetterSpacing(QFont::AbsoluteSpacing, cell - advance);
}
}  // namespace

TerminalWidget::TerminalWidget(SendBytes sendBytes, OnInput onInput, OnResize onResize, QWidget* parent)
    : QWidget(parent),
      sendBytes_(std::move(sendBytes)),
      onInput_(std::move(onInput)),
      onResize_(std::move(onResize)),
      emulator_(std::make_shared<TerminalEmulator>(kInitialRows, kInitialCols)),
      link_(std::make_shared<TerminalRepaintLink>()) {
    link_->widget = this;
    setFocusPolicy(Qt::StrongFocus);
    // Dead keys, compose and CJK input arrive as input method text.
    setAttribute(Qt::WA_InputMethodEnabled, true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setMouseTracking(false);
    setCursor(Qt::IBeamCursor);
    font_ = outputAreaFont();
    font_.setKerning(false);
    // Cells are whole pixels but glyph advances are not (7.81 px for DejaVu
    // Sans Mono 10 at 96 dpi): letter spacing pads each glyph to the cell,
    // so a run drawn with one drawText ends where the grid says it does.
    const int w = qRound(QFontMetricsF(font_).horizontalAdvance(QLatin1Char('M')));
    boldFont_ = font_;
    boldFont_.setBold(true);
    if (w > 0) {
        fitAdvance(font_, w);
        fitAdvance(boldFont_, w);
    }
    QFontMetrics fm(font_);
    const int h = fm.height();
    cell_ = QSize(w > 0 ? w : 8, h > 0 ? h : 16);
    ascent_ = fm.ascent();
    underlineGap_ = std::max(1, fm.underlinePos());
    underlineWidth_ = std::max(1, fm.lineWidth());
    frameTimer_ = new QTimer(this);
    frameTimer_->setSingleShot(true);
    connect(frameTimer_, &QTimer::timeout, this, &TerminalWidget::refresh);
    pasteTimer_ = new QTimer(this);
    pasteTimer_->setSingleShot(true);
    connect(pasteTimer_, &QTimer::timeout, this, &TerminalWidget::sendPasteSlice);
    lastPaint_.start();
    snap_ = emulator_->snapshot();
}

TerminalWidget::~TerminalWidget() { link_->widget = nullptr; }

QSize TerminalWidget::minimumSizeHint() const {
    return {24 * cell_.width() + 2 * kPadX, 10 * cell_.height() + 2 * kPadY};
}
QSize TerminalWidget::sizeHint() const { return {80 * cell_.width() + 2 * kPadX, 24 * cell_.height() + 2 * kPadY}; }

namespace {
// A flood arrives in blocks of up to 256 KiB; parsing them in slices lets
// the UI thread take its snapshot in between, so a paint never waits for
// a whole block to be parsed.
constexpr std::size_t kParseSlice = 32 * 1024;

void feedInSlices(TerminalEmulator& emulator, const TerminalRepaintLink& link, std::string_view bytes) {
    while (!bytes.empty()) {
        // A released mutex is most often taken again by the thread that
        // released it; a bounded yield hands it to the waiting snapshot.
        for (int i = 0; i < 8 && link.snapshotWaiting.load(std::memory_order_relaxed); ++i) std::this_thread::yield();
        const std::size_t n = std::min(bytes.size(), kParseSlice);
        emulator.feed(bytes.substr(0, n));
        bytes.remove_prefix(n);
    }
}

// Same cells, same combining marks: nothing to paint again.
bool sameLine(const TerminalLine& a, const TerminalLine& b) {
    if (a.cells.size() != b.cells.size() || a.marks.size() != b.marks.size()) return false;
    for (std::size_t i = 0; i < a.marks.size(); ++i)
        if (a.marks[i].col != b.marks[i].col || a.marks[i].chars != b.marks[i].chars) return false;
    for (std::size_t i = 0; i < a.cells.size(); ++i) {
        const TerminalCell &x = a.cells[i], &y = b.cells[i];
        if (x.rune != y.rune || x.width != y.width || !(x.style == y.style)) return false;
    }
    return true;
}

// One queued refresh per burst: later chunks see the flag and add nothing;
// the refresh clears it before it takes its snapshot.
void scheduleRepaint(const std::shared_ptr<TerminalRepaintLink>& link) {
    if (link->pending.exchange(true)) return;
    QMetaObject::invokeMethod(
        qApp,
        [link] {
            if (TerminalWidget* w = link->widget.load()) w->repaintSoon();
        },
        Qt::QueuedConnection);
}
}  // namespace

void TerminalWidget::feed(std::string_view bytes) {
    feedInSlices(*emulator_, *link_, bytes);
    scheduleRepaint(link_);
}

std::function<void(std::string_view)> TerminalWidget::feeder() const {
    return [emu = emulator_, link = link_](std::string_view bytes) {
        feedInSlices(*emu, *link, bytes);
        scheduleRepaint(link);
    };
}

void TerminalWidget::repaintSoon() {
    // At most one repaint per frame: a burst right after a paint waits
    // for the rest of the frame. The echo of a key is no burst: it is
    // shown at once, whatever was painted just before.
    const qint64 since = lastPaint_.elapsed();
    // Output again within a frame or two of the last paint continues a
    // burst; a pause ends it.
    busyFrames_ = since <= 2 * kFloodFrameMs ? busyFrames_ + 1 : 0;
    const int frameMs = busyFrames_ >= kFloodFrames ? kFloodFrameMs : kFrameMs;
    if (since >= frameMs || echoAwaited_) return refresh();
    if (!frameTimer_->isActive()) frameTimer_->start(static_cast<int>(frameMs - since));
}

void TerminalWidget::refresh() {
    link_->pending = false;
    echoAwaited_ = false;
    frameTimer_->stop();
    lastPaint_.restart();
    // The window's top as a line number for good (dropped lines included).
    const long long topBefore = snap_.droppedLines + snap_.scrollbackLines;
    const int offsetBefore = scrollOffset_;
    TerminalSnapshot before = std::move(snap_);
    link_->snapshotWaiting = true;
    snap_ = emulator_->snapshot();
    link_->snapshotWaiting = false;
    if (snap_.altActive) scrollOffset_ = 0;
    // A view scrolled back keeps its lines while output pushes new ones in
    // below, until they fall off the top of the scrollback.
    else if (const long long grown = snap_.droppedLines + snap_.scrollbackLines - topBefore; scrollOffset_ > 0 && grown > 0)
        scrollOffset_ = static_cast<int>(std::min<long long>(scrollOffset_ + grown, snap_.scrollbackLines));
    scrollOffset_ = std::min(scrollOffset_, snap_.scrollbackLines);
    if (scrollOffset_ > 0)
        history_ = emulator_->scrollbackLines(snap_.scrollbackLines - scrollOffset_,
                                              std::min(scrollOffset_, static_cast<int>(snap_.rows.size())));
    else
        history_.clear();
    const bool sameWindow = scrollOffset_ == 0 && offsetBefore == 0 && before.altActive == snap_.altActive &&
                            before.rows.size() == snap_.rows.size() &&
                            before.droppedLines + before.scrollbackLines == topBefore &&
                            snap_.droppedLines + snap_.scrollbackLines == topBefore;
    if (!sameWindow) return update();
    updateChangedRows(before);
}

// Only the rows whose cells changed, and the cursor's old and new places:
// an echoed key repaints one line, not the whole window.
void TerminalWidget::updateChangedRows(const TerminalSnapshot& before) {
    QRegion dirty;
    const int ch = cell_.height();
    auto rowRect = [&](int r) { return QRect(0, kPadY + r * ch, width(), ch); };
    for (std::size_t r = 0; r < snap_.rows.size(); ++r)
        if (!sameLine(before.rows[r], snap_.rows[r])) dirty += rowRect(static_cast<int>(r));
    if (before.cursorRow != snap_.cursorRow || before.cursorCol != snap_.cursorCol ||
        before.cursorVisible != snap_.cursorVisible)
        dirty += rowRect(before.cursorRow), dirty += rowRect(snap_.cursorRow);
    if (!dirty.isEmpty()) update(dirty);
}

std::string TerminalWidget::plainText() const { return emulator_->plainText(); }

std::string TerminalWidget::visibleText() const {
    std::string out;
    for (const auto& l : emulator_->snapshot().rows) out += l.text() + "\n";
    return out;
}

std::string TerminalWidget::textBeforeCursor() const {
    const TerminalSnapshot snap = emulator_->snapshot();
    if (snap.cursorRow < 0 || snap.cursorRow >= static_cast<int>(snap.rows.size())) return {};
    const TerminalLine& line = snap.rows[static_cast<size_t>(snap.cursorRow)];
    std::string out;
    for (int c = 0; c < snap.cursorCol && c < static_cast<int>(line.cells.size()); ++c) {
        if (line.cells[static_cast<size_t>(c)].rune == 0) out += ' ';
        else line.appendCellText(out, c);
    }
    return out;
}

std::pair<int, int> TerminalWidget::dimensions() const {
    std::lock_guard lock(mu_);
    return {rows_, cols_};
}

void TerminalWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateGeometryFromPixels();
}

void TerminalWidget::updateGeometryFromPixels() {
    const int cols = std::max(kMinCols, (width() - 2 * kPadX) / cell_.width());
    const int rows = std::max(kMinRows, (height() - 2 * kPadY) / cell_.height());
    {
        std::lock_guard lock(mu_);
        if (rows == rows_ && cols == cols_) return;
        rows_ = rows, cols_ = cols;
    }
    emulator_->resize(rows, cols);
    hasSelection_ = false;
    if (onResize_) onResize_(rows, cols);
    refresh();
}

Status TerminalWidget::sendAndTrack(const std::string& text) {
    if (text.empty() || !sendBytes_) return {};
    if (pastePending() > 0) {
        pasteRest_ += QString::fromStdString(text);
        return {};
    }
    return sendNow(text);
}

Status TerminalWidget::sendNow(const std::string& text) {
    VX_TRY(sendBytes_(text));
    if (onInput_) onInput_(text);
    // Typing brings a view scrolled back to the prompt.
    if (scrollOffset_ != 0) {
        scrollOffset_ = 0;
        refresh();
    }
    echoAwaited_ = true;
    return {};
}

void TerminalWidget::pasteText(const QString& text) {
    if (text.isEmpty() || !sendBytes_) return;
    if (pastePending() == 0 && text.size() <= kPasteSlice) {
        (void)sendNow(text.toStdString());
        return;
    }
    if (pasteAt_ > 0) pasteRest_.remove(0, pasteAt_), pasteAt_ = 0;
    pasteRest_ += text;
    if (!pasteTimer_->isActive()) sendPasteSlice();
}

void TerminalWidget::sendPasteSlice() {
    qsizetype n = std::min(kPasteSlice, pastePending());
    // A surrogate pair stays whole.
    if (n < pastePending() && pasteRest_.at(pasteAt_ + n - 1).isHighSurrogate()) --n;
    const std::string bytes = QStringView(pasteRest_).mid(pasteAt_, n).toUtf8().toStdString();
    pasteAt_ += n;
    // A failed send (no shell) drops the rest, as it would a typed key.
    if (!sendNow(bytes) || pastePending() == 0) {
        pasteRest_.clear();
        pasteAt_ = 0;
        return;
    }
    pasteTimer_->start(0);
}

std::string TerminalWidget::keyBytes(int key, Qt::KeyboardModifiers mods, const QString& text) {
    const bool ctrl = mods & Qt::ControlModifier;
    const bool alt = mods & Qt::AltModifier;
    std::string out;
    switch (key) {
    case Qt::Key_Up: out = "\x1b[A"; break;
    case Qt::Key_Down: out = "\x1b[B"; break;
    case Qt::Key_Right: out = "\x1b[C"; break;
    case Qt::Key_Left: out = "\x1b[D"; break;
    case Qt::Key_Home: out = "\x1b[H"; break;
    case Qt::Key_End: out = "\x1b[F"; break;
    case Qt::Key_PageUp: out = "\x1b[5~"; break;
    case Qt::Key_PageDown: out = "\x1b[6~"; break;
    case Qt::Key_Insert: out = "\x1b[2~"; break;
    case Qt::Key_Delete: out = "\x1b[3~"; break;
    case Qt::Key_Tab: out = "\t"; break;
    case Qt::Key_Backtab: out = "\x1b[Z"; break;
    case Qt::Key_Escape: out = "\x1b"; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: out = "\r"; break;
    case Qt::Key_Backspace: out = "\x7f"; break;
    case Qt::Key_F1: out = "\x1bOP"; break;
    case Qt::Key_F2: out = "\x1bOQ"; break;
    case Qt::Key_F3: out = "\x1bOR"; break;
    case Qt::Key_F4: out = "\x1bOS"; break;
    case Qt::Key_F5: out = "\x1b[15~"; break;
    case Qt::Key_F6: out = "\x1b[17~"; break;
    case Qt::Key_F7: out = "\x1b[18~"; break;
    case Qt::Key_F8: out = "\x1b[19~"; break;
    case Qt::Key_F9: out = "\x1b[20~"; break;
    case Qt::Key_F10: out = "\x1b[21~"; break;
    case Qt::Key_F11: out = "\x1b[23~"; break;
    case Qt::Key_F12: out = "\x1b[24~"; break;
    default:
        if (ctrl && key >= Qt::Key_A && key <= Qt::Key_Z) {
            out = std::string(1, static_cast<char>(key - Qt::Key_A + 1));
        } else if (ctrl && key == Qt::Key_Space) {
            out = std::string(1, '\0');
        } else if (ctrl && key >= Qt::Key_BracketLeft && key <= Qt::Key_Underscore) {
            out = std::string(1, static_cast<char>(key - Qt::Key_BracketLeft + 0x1b));  // ESC, FS, GS, RS, US
        } else if (!text.isEmpty() && !ctrl) {
            out = text.toStdString();
        }
    }
    if (alt && !out.empty()) out.insert(0, "\x1b");
    return out;
}

bool TerminalWidget::event(QEvent* event) {
    // Tab and Backtab go to the shell, not to the focus chain; shortcuts of
    // the window must not steal the keys the shell needs.
    if (event->type() == QEvent::ShortcutOverride) {
        if (isZoomKey(static_cast<QKeyEvent*>(event))) return QWidget::event(event);
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            keyPressEvent(k);
            return true;
        }
    }
    return QWidget::event(event);
}

void TerminalWidget::keyPressEvent(QKeyEvent* event) {
    const auto mods = event->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    // Ctrl+C interrupts the remote program; copying is Ctrl+Shift+C.
    if (ctrl && shift && event->key() == Qt::Key_C) return copySelection();
    if (ctrl && event->key() == Qt::Key_V) return paste();
    if (shift && event->key() == Qt::Key_Insert) return paste();
    if (shift && event->key() == Qt::Key_PageUp) return scrollBy(std::max(1, static_cast<int>(snap_.rows.size()) - 1));
    if (shift && event->key() == Qt::Key_PageDown) return scrollBy(-std::max(1, static_cast<int>(snap_.rows.size()) - 1));
    const std::string bytes = keyBytes(event->key(), mods, event->text());
    if (bytes.empty()) return QWidget::keyPressEvent(event);
    if (bytes == "\x03") {
        // Ctrl+C interrupts a paste too: what is left of it is not sent.
        pasteTimer_->stop();
        pasteRest_.clear();
        pasteAt_ = 0;
    }
    (void)sendAndTrack(bytes);  // a failed send has no visible effect
}

void TerminalWidget::paste() { pasteText(QApplication::clipboard()->text()); }

// The primary selection (X11), else the text last selected in a terminal.
void TerminalWidget::pasteSelection() {
    QClipboard* clipboard = QApplication::clipboard();
    pasteText(clipboard->supportsSelection() ? clipboard->text(QClipboard::Selection) : ownSelection());
}

void TerminalWidget::inputMethodEvent(QInputMethodEvent* event) {
    preedit_ = event->preeditString();
    if (!event->commitString().isEmpty()) (void)sendAndTrack(event->commitString().toStdString());
    event->accept();
    update();
}

QVariant TerminalWidget::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImCursorRectangle: return cursorRect();
    case Qt::ImFont: return font_;
    case Qt::ImHints: return static_cast<int>(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    // The line being edited lives on the remote side: nothing around.
    case Qt::ImSurroundingText: return QString();
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition: return 0;
    default: return QWidget::inputMethodQuery(query);
    }
}

QRect TerminalWidget::cursorRect() const {
    return {kPadX + snap_.cursorCol * cell_.width(), kPadY + snap_.cursorRow * cell_.height(), cell_.width(),
            cell_.height()};
}

QString TerminalWidget::scrollHint() const {
    if (scrollOffset_ <= 0) return {};
    return QStringLiteral("%1 more line(s) below; type to return").arg(scrollOffset_);
}

void TerminalWidget::copySelection() {
    if (!hasSelection_) return;
    QApplication::clipboard()->setText(QString::fromStdString(selectionText()));
}

void TerminalWidget::focusInEvent(QFocusEvent* event) {
    {
        std::lock_guard lock(mu_);
        focused_ = true;
    }
    QWidget::focusInEvent(event);
    update();
}

void TerminalWidget::focusOutEvent(QFocusEvent* event) {
    {
        std::lock_guard lock(mu_);
        focused_ = false;
    }
    QWidget::focusOutEvent(event);
    update();
}

void TerminalWidget::scrollBy(int lines) {
    const int next = std::clamp(scrollOffset_ + lines, 0, snap_.altActive ? 0 : snap_.scrollbackLines);
    if (next == scrollOffset_) return;
    scrollOffset_ = next;
    refresh();
}

void TerminalWidget::wheelEvent(QWheelEvent* event) {
    // Small steps (high-resolution wheels, touchpads) add up until they
    // make a line. Touchpads give pixels, wheels eighths of a degree: a
    // notch (120) is three lines.
    int lines = 0;
    if (const QPoint px = event->pixelDelta(); !px.isNull()) {
        pixelRemainder_ += px.y();
        lines = pixelRemainder_ / cell_.height();
        pixelRemainder_ -= lines * cell_.height();
    } else {
        wheelRemainder_ += event->angleDelta().y();
        lines = wheelRemainder_ / 40;
        wheelRemainder_ -= lines * 40;
    }
    if (lines != 0) scrollBy(lines);
    event->accept();
}

TerminalWidget::CellPos TerminalWidget::cellAt(QPoint p) const {
    p -= QPoint(kPadX, kPadY);
    const int row = std::clamp(p.y() / cell_.height(), 0, std::max(0, static_cast<int>(snap_.rows.size()) - 1));
    const int col = std::clamp(p.x() / cell_.width(), 0, std::max(0, cols_ - 1));
    return {snap_.scrollbackLines - scrollOffset_ + row, col};
}

void TerminalWidget::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::MiddleButton) return pasteSelection();
    if (event->button() != Qt::LeftButton) return;
    selecting_ = true;
    hasSelection_ = false;
    selStart_ = selEnd_ = cellAt(event->position().toPoint());
    update();
}

void TerminalWidget::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting_) return;
    const QPoint p = event->position().toPoint();
    if (p.y() < 0) scrollBy(1);
    else if (p.y() > height()) scrollBy(-1);
    selEnd_ = cellAt(p);
    hasSelection_ = selEnd_ != selStart_;
    update();
}

void TerminalWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !selecting_) return;
    selecting_ = false;
    // X11-style primary selection as well; Ctrl+Shift+C puts it on the clipboard.
    if (!hasSelection_) return;
    ownSelection() = QString::fromStdString(selectionText());
    if (QApplication::clipboard()->supportsSelection())
        QApplication::clipboard()->setText(ownSelection(), QClipboard::Selection);
}

bool TerminalWidget::selected(int line, int col) const {
    if (!hasSelection_) return false;
    auto [a, b] = std::minmax(selStart_, selEnd_);
    const CellPos here{line, col};
    return !(here < a) && !(b < here);
}

std::string TerminalWidget::selectionText() const {
    auto [a, b] = std::minmax(selStart_, selEnd_);
    const int sb = snap_.scrollbackLines;
    std::vector<TerminalLine> lines;
    if (a.line < sb) lines = emulator_->scrollbackLines(a.line, std::min(b.line, sb - 1) - a.line + 1);
    for (int l = std::max(a.line, sb); l <= b.line && l - sb < static_cast<int>(snap_.rows.size()); ++l)
        lines.push_back(snap_.rows[static_cast<size_t>(l - sb)]);
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        const int line = a.line + static_cast<int>(i);
        const int from = line == a.line ? a.col : 0;
        const int to = line == b.line ? b.col : static_cast<int>(lines[i].cells.size()) - 1;
        std::string text;
        for (int c = from; c <= to && c < static_cast<int>(lines[i].cells.size()); ++c) lines[i].appendCellText(text, c);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out += text;
        if (line != b.line) out += '\n';
    }
    return out;
}

void TerminalWidget::drawLine(QPainter& p, const TerminalLine& line, int y, int absLine) {
    const int cw = cell_.width(), ch = cell_.height();
    const int n = static_cast<int>(line.cells.size());
    // Backgrounds first (runs of one colour), then the text over them, so
    // a wide glyph is never cut by its neighbour's fill.
    for (int c = 0; c < n;) {
        const QColor bg = qcolor(line.cells[static_cast<size_t>(c)].style.backgroundColor());
        const bool sel = selected(absLine, c);
        int e = c + 1;
        while (e < n && selected(absLine, e) == sel &&
               qcolor(line.cells[static_cast<size_t>(e)].style.backgroundColor()) == bg)
            ++e;
        if (bg.alpha() > 0) p.fillRect(c * cw, y, (e - c) * cw, ch, bg);
        if (sel) p.fillRect(c * cw, y, (e - c) * cw, ch, kSelection);
        c = e;
    }
    // Text: runs of plain ASCII (spaces included) in one colour and weight
    // are one drawText, so a line of output is a few calls, not one per
    // word; anything else is drawn cell by cell at its own column so the
    // grid stays exact whatever the fallback fonts measure.
    QString run;
    int runStart = 0;
    QColor runColor;
    bool runBold = false;
    auto useFont = [&](bool bold) {
        if (bold != boldPen_) p.setFont(bold ? boldFont_ : font_), boldPen_ = bold;
    };
    auto flush = [&] {
        while (!run.isEmpty() && run.back() == QLatin1Char(' ')) run.chop(1);
        if (run.isEmpty()) return;
        useFont(runBold);
        p.setPen(runColor);
        p.drawText(runStart * cw, y + ascent_, run);
        run.clear();
    };
    for (int c = 0; c < n; ++c) {
        const TerminalCell& cell = line.cells[static_cast<size_t>(c)];
        if (cell.width == CellWidth::Continuation) {
            flush();
            continue;
        }
        const char32_t r = cell.rune == 0 ? U' ' : cell.rune;
        const bool hasMarks = line.marksAt(c) != nullptr;
        if (r == U' ' && !hasMarks) {
            // A space only extends a run already started; it never starts one.
            if (!run.isEmpty()) run.append(QLatin1Char(' '));
            continue;
        }
        const QColor fg = penColor(cell.style);
        const bool bold = cell.style.bold;
        if (r >= 0x21 && r < 0x7f && !hasMarks) {
            if (!run.isEmpty() && (fg != runColor || bold != runBold)) flush();
            if (run.isEmpty()) runStart = c, runColor = fg, runBold = bold;
            run.append(QChar(static_cast<char16_t>(r)));
            continue;
        }
        flush();
        std::string utf8;
        line.appendCellText(utf8, c);
        useFont(bold);
        p.setPen(fg);
        p.drawText(c * cw, y + ascent_, QString::fromStdString(utf8));
    }
    flush();
    drawUnderlines(p, line, y);
}

// Underlines cover every underlined cell, spaces included (as xterm draws
// them), in runs of one text colour.
void TerminalWidget::drawUnderlines(QPainter& p, const TerminalLine& line, int y) {
    const int cw = cell_.width();
    const int n = static_cast<int>(line.cells.size());
    const int uy = std::min(y + ascent_ + underlineGap_, y + cell_.height() - 1);
    for (int c = 0; c < n;) {
        const TerminalGridStyle& st = line.cells[static_cast<size_t>(c)].style;
        if (!st.underline) {
            ++c;
            continue;
        }
        const QColor fg = penColor(st);
        int e = c + 1;
        while (e < n && line.cells[static_cast<size_t>(e)].style.underline &&
               penColor(line.cells[static_cast<size_t>(e)].style) == fg)
            ++e;
        p.fillRect(c * cw, uy, (e - c) * cw, underlineWidth_, fg);
        c = e;
    }
}

// The default background is transparent, so reverse video on default
// colours asks for transparent text; it is drawn in the colour that shows
// through instead, as a terminal with an opaque background would.
QColor TerminalWidget::penColor(const TerminalGridStyle& style) const {
    const QColor c = qcolor(style.textColor());
    return c.alpha() == 0 ? showThrough_ : c;
}

void TerminalWidget::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    showThrough_ = palette().color(QPalette::Window);
    p.setFont(font_);
    boldPen_ = false;
    p.translate(kPadX, kPadY);
    const int ch = cell_.height();
    const int shownRows = static_cast<int>(snap_.rows.size());
    const int top = snap_.scrollbackLines - scrollOffset_;
    // Rows outside the area to repaint are skipped, not drawn and clipped.
    const QRect area = event->rect().translated(-kPadX, -kPadY);
    for (int r = 0; r < shownRows; ++r) {
        if (r * ch >= area.bottom() + 1 || (r + 1) * ch <= area.top()) continue;
        const int abs = top + r;
        const TerminalLine* line = nullptr;
        if (r < static_cast<int>(history_.size())) line = &history_[static_cast<size_t>(r)];
        else if (r - scrollOffset_ >= 0 && r - scrollOffset_ < shownRows) line = &snap_.rows[static_cast<size_t>(r - scrollOffset_)];
        if (line) drawLine(p, *line, r * ch, abs);
    }
    bool focused;
    {
        std::lock_guard lock(mu_);
        focused = focused_;
    }
    if (snap_.cursorVisible && focused && scrollOffset_ == 0 && shownRows > 0) {
        const int w = std::max(2, static_cast<int>(cell_.width() * 0.7));
        p.fillRect(snap_.cursorCol * cell_.width(), snap_.cursorRow * ch, w, ch, kCursorFill);
    }
    p.resetTransform();
    drawOverlays(p);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath border;
    border.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.setPen(QPen(focused ? kBorderFocused : kBorderUnfocused, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(border);
}

// Text being composed by an input method, at the cursor; the note of a
// view scrolled back, at the bottom right.
void TerminalWidget::drawOverlays(QPainter& p) {
    if (!preedit_.isEmpty() && scrollOffset_ == 0) {
        const QRect at = cursorRect();
        QFont f = font_;
        f.setUnderline(true);
        p.setFont(f);
        const int w = QFontMetrics(f).horizontalAdvance(preedit_);
        p.fillRect(QRect(at.topLeft(), QSize(w, at.height())), palette().color(QPalette::Window));
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(at.left(), at.top() + ascent_, preedit_);
        p.setFont(font_);
        boldPen_ = false;
    }
    const QString hint = scrollHint();
    if (hint.isEmpty()) return;
    const QFontMetrics fm(font());
    QRect box = fm.boundingRect(hint).adjusted(-8, -3, 8, 3);
    box.moveBottomRight(rect().bottomRight() - QPoint(kPadX + 4, kPadY + 2));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kHintFill);
    p.drawRoundedRect(box, 6, 6);
    p.setFont(font());
    p.setPen(QColor(220, 255, 225));
    p.drawText(box, Qt::AlignCenter, hint);
}

}  // namespace vx
