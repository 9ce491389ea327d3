/*
 * Feeds bytes through the parser and turns its callbacks into operations on the active screen.
 * Printing, controls, CSI and ESC sequences each have a handler; private modes can switch between
 * the primary and the alternate screen in the middle of a feed. The handlers share lastPrinted_,
 * which they set or clear so that REP repeats a character only when it came directly before.
 * Readers copy the state out under the same lock that feed holds.
 */
#include "terminal/terminal_emulator.h"

#include <algorithm>

namespace vx {
namespace {

constexpr std::uint8_t BS = 0x08, HT = 0x09, LF = 0x0A, VT = 0x0B, FF = 0x0C, CR = 0x0D, SO = 0x0E, SI = 0x0F;

int sizeOr(int v, int def, int max) { return v <= 0 ? def : std::min(v, max); }

}  // namespace

// rows_ and cols_ are declared before the two screens, so they are already set when the screens
// are built from them.
TerminalEmulator::TerminalEmulator(int rows, int cols)
    : rows_(sizeOr(rows, defaultTerminalRows, maxTerminalRows)),
      cols_(sizeOr(cols, defaultTerminalCols, maxTerminalCols)),
      primary_(rows_, cols_, false),
      alternate_(rows_, cols_, true) {}

void TerminalEmulator::feed(std::string_view bytes) {
    // The parser calls the handlers below while the lock is held. The mutex is not recursive, so a
    // handler must not call a locking member such as rows() or plainText().
    std::lock_guard lock(mu_);
    parser_.feed(bytes, *this);
}

void TerminalEmulator::resize(int rows, int cols) {
    std::lock_guard lock(mu_);
    // Zero or less becomes 1 here, where the constructor would take the default size.
    rows_ = std::clamp(rows, 1, maxTerminalRows);
    cols_ = std::clamp(cols, 1, maxTerminalCols);
    // Both screens follow the new size, so a later switch finds the other one fitting.
    primary_.resize(rows_, cols_);
    alternate_.resize(rows_, cols_);
}

int TerminalEmulator::rows() const {
    std::lock_guard lock(mu_);
    return rows_;
}

int TerminalEmulator::cols() const {
    std::lock_guard lock(mu_);
    return cols_;
}

TerminalSnapshot TerminalEmulator::snapshot(WithPlainText withText) const {
    std::lock_guard lock(mu_);
    const TerminalScreen& s = active();
    TerminalSnapshot snap;
    snap.rows.reserve(static_cast<std::size_t>(s.rows()));
    const int top = s.windowTop();
    for (int r = 0; r < s.rows(); ++r) {
        // A young primary screen may have fewer lines than the window has rows; the rest is filled
        // with blank lines so that the snapshot has exactly rows() of them.
        if (top + r < s.lineCount()) {
            snap.rows.push_back(s.line(top + r));
        } else {
            snap.rows.emplace_back();
            snap.rows.back().reset(s.cols(), {});
        }
    }
    snap.cursorVisible = s.showCursor();
    snap.cursorRow = std::clamp(s.cursorRow(), 0, s.rows() - 1);
    snap.cursorCol = std::clamp(s.cursorCol(), 0, cols_ - 1);
    snap.altActive = altActive_;
    snap.scrollbackLines = top;
    snap.droppedLines = s.droppedLines();
    if (withText == WithPlainText::Yes) snap.plainText = s.plainText();
    return snap;
}

std::vector<TerminalLine> TerminalEmulator::scrollbackLines(int first, int count) const {
    std::lock_guard lock(mu_);
    std::vector<TerminalLine> out;
    const int end = std::min(primary_.windowTop(), first + std::max(count, 0));
    for (int i = std::max(first, 0); i < end; ++i) out.push_back(primary_.line(i));
    return out;
}

std::string TerminalEmulator::plainText() const {
    std::lock_guard lock(mu_);
    return active().plainText();
}

// --- performer ----------------------------------------------------------------

void TerminalEmulator::printAscii(std::string_view run) {
    active().putAscii(run);
    // Needs a non-empty run, since back() of an empty view is undefined.
    lastPrinted_ = static_cast<unsigned char>(run.back());
}

void TerminalEmulator::print(char32_t c) {
    active().putRune(c);
    lastPrinted_ = c;
}

void TerminalEmulator::execute(std::uint8_t control) {
    lastPrinted_ = 0;
    TerminalScreen& s = active();
    switch (control) {
    case BS: s.backspace(); break;
    case HT: s.tab(); break;
    case LF:
    case VT:  // xterm treats VT and FF as LF
    case FF: s.lineFeed(); break;
    case CR: s.carriageReturn(); break;
    case SO: s.shiftCharset(1); break;
    case SI: s.shiftCharset(0); break;
    default: break;  // BEL and the rest: no visible effect
    }
}

// Leaves lastPrinted_ as it is, so REP can follow REP: an A, then repeats of 3 and 2, shows six
// A's.
void TerminalEmulator::repeatLast(int count) {
    if (lastPrinted_ == 0) return;
    TerminalScreen& s = active();
    // More than a screenful repeats nothing new; the cap bounds the work.
    count = std::min(count, s.rows() * s.cols());
    // One-byte characters go out as a single run through the faster putAscii; others are put one
    // at a time.
    if (lastPrinted_ < 0x80) {
        const std::string run(static_cast<std::size_t>(count), static_cast<char>(lastPrinted_));
        s.putAscii(run);
    } else {
        for (int i = 0; i < count; ++i) s.putRune(lastPrinted_);
    }
}

void TerminalEmulator::csiDispatch(const VtCsi& csi) {
    // Kept aside because the clearing below would otherwise lose the character that REP, the 'b'
    // case, has to repeat.
    const char32_t last = lastPrinted_;
    lastPrinted_ = 0;
    // A sequence that overflowed is dropped whole, not run with incomplete parameters.
    if (csi.overflow || !csi.intermediates.empty()) return;  // DECSCUSR, DECSTR, ...: nothing drawn
    TerminalScreen& s = active();
    const VtParams& p = csi.params;
    if (csi.marker == '?') {
        if (csi.final == 'h' || csi.final == 'l')
            for (int i = 0; i < std::max(p.count, 1); ++i) setPrivateMode(p.get(i), csi.final == 'h', s);
        return;
    }
    if (csi.marker != 0) return;  // '>' and '=' sequences: reports and key modes
    if (csi.final == 'h' || csi.final == 'l') {
        for (int i = 0; i < p.count; ++i)
            if (p.get(i) == 4) s.setInsertMode(csi.final == 'h');  // IRM; other ANSI modes do not draw
        return;
    }
    const int n = p.count1(0);
    switch (csi.final) {
    case '@': s.insertChars(n); break;
    case 'A': s.cursorUp(n); break;
    case 'B':
    case 'e': s.cursorDown(n); break;  // CUD, VPR
    case 'C':
    case 'a': s.moveCursorRel(0, n); break;  // CUF, HPR
    case 'D': s.moveCursorRel(0, -n); break;
    case 'E': s.cursorDown(n), s.carriageReturn(); break;
    case 'F': s.cursorUp(n), s.carriageReturn(); break;
    case 'G':
    case '`': s.moveCursorAbs(s.cursorRow(), n - 1); break;  // CHA, HPA
    case 'H':
    // Positions arrive counted from 1 and the screen counts from 0: "5;10H" goes to row 4, column
    // 9.
    case 'f': s.moveCursorAbs(p.count1(0) - 1, p.count1(1) - 1); break;
    case 'I': s.tab(n); break;
    // Read with get, not count1, because 0 is a mode of its own for J and K.
    case 'J': s.eraseDisplay(p.get(0)); break;
    case 'K': s.eraseLine(p.get(0)); break;
    case 'L': s.insertLines(n); break;
    case 'M': s.deleteLines(n); break;
    case 'P': s.deleteChars(n); break;
    case 'S': s.scrollUp(n); break;
    case 'T':
        if (p.count <= 1) s.scrollDown(n);  // five parameters: mouse highlight tracking
        break;
    case 'X': s.eraseChars(n); break;
    case 'Z': s.backTab(n); break;
    case 'b':
        // Put back so that another REP directly after this one still has its character.
        lastPrinted_ = last;
        repeatLast(n);
        break;
    case 'd': s.moveCursorAbs(n - 1, s.cursorCol()); break;
    // The pen's style is changed in place and applies to characters put from now on; cells already
    // written keep theirs.
    case 'm': applySGR(s.style(), p); break;
    // The screen height is the fallback for the bottom row. "3;10r" sets rows 2 to 9.
    case 'r': s.setScrollRegion(p.count1(0) - 1, p.count1(1, s.rows()) - 1); break;
    case 's': s.saveCursor(); break;
    case 'u': s.restoreCursor(); break;
    default: break;  // device status, attributes, window operations: never answered
    }
}

void TerminalEmulator::setPrivateMode(int mode, bool on, TerminalScreen& screen) {
    switch (mode) {
    case 7: screen.setAutoWrap(on); break;
    case 25: screen.setShowCursor(on); break;  // the screen active when the sequence began
    // Asks for the active screen anew, so after a 1049 in the same sequence it acts on the screen
    // just switched to.
    case 1048: on ? active().saveCursor() : active().restoreCursor(); break;
    case 1049: on ? enterAlternate() : leaveAlternate(); break;
    default: break;
    }
}

void TerminalEmulator::enterAlternate() {
    // A repeated request is ignored; saving again would overwrite the cursor that leaving has to
    // restore.
    if (altActive_) return;
    primary_.saveCursor();
    // Must come before the erase below, which paints with the background of the adopted style.
    alternate_.adoptCharsetsAndStyle(primary_);
    altActive_ = true;
    alternate_.setShowCursor(true);
    alternate_.moveCursorAbs(0, 0);
    alternate_.eraseDisplay(2);
}

void TerminalEmulator::leaveAlternate() {
    if (!altActive_) return;
    altActive_ = false;
    // Brings back the position, style and character sets saved on entry. The alternate screen's
    // content stays in place until the next entry erases it.
    primary_.restoreCursor();
}

void TerminalEmulator::escDispatch(std::string_view intermediates, char final, bool overflow) {
    lastPrinted_ = 0;
    if (overflow) return;
    TerminalScreen& s = active();
    // '(' assigns slot 0 and ')' slot 1, the slots that SI and SO select. A final other than '0'
    // gives plain ASCII.
    if (intermediates.size() == 1 && (intermediates[0] == '(' || intermediates[0] == ')')) {
        s.designateCharset(intermediates[0] == '(' ? 0 : 1,
                           final == '0' ? TerminalCharset::LineDrawing : TerminalCharset::Ascii);
        return;
    }
    if (!intermediates.empty()) return;
    switch (final) {
    case '7': s.saveCursor(); break;
    case '8': s.restoreCursor(); break;
    case 'D': s.lineFeed(); break;
    case 'E': s.carriageReturn(), s.lineFeed(); break;
    case 'M': s.reverseIndex(); break;
    case 'c': s.reset(); break;  // the active screen only
    default: break;
    }
}

}  // namespace vx
