// The terminal: turns the bytes a remote shell prints into screen content.
// It owns a growing primary screen (with the scrollback) and a fixed
// alternate screen for full-screen programs, runs the escape-sequence
// parser over the input and gives the parsed pieces their meaning (an
// xterm-compatible subset, for TERM=xterm-256color). It never answers the
// host: no status or attribute reports.
//
// Thread-safe: feed, resize and the readers lock one mutex; what readers
// return is a copy that stays valid after the lock is released.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/terminal_screen.h"
#include "terminal/vt_parser.h"

namespace vx {

// What the widget draws: the visible window of the active screen.
struct TerminalSnapshot {
    std::vector<TerminalLine> rows;  // exactly the window's rows, top first
    bool cursorVisible = true;
    int cursorRow = 0;  // within the window
    int cursorCol = 0;
    bool altActive = false;
    int scrollbackLines = 0;  // primary lines above the window (0 on the alternate screen)
    long long droppedLines = 0;  // lines dropped off the active screen's top so far
    std::string plainText;    // filled only when asked for (it reads the whole scrollback)
};

class TerminalEmulator final : private VtPerformer {
public:
    // Zero or fewer rows or columns give 32 x 120.
    TerminalEmulator(int rows, int cols);

    void feed(std::string_view bytes);
    void resize(int rows, int cols);

    enum class WithPlainText { No, Yes };
    TerminalSnapshot snapshot(WithPlainText withText = WithPlainText::No) const;
    // Lines of the primary screen's scrollback, oldest first (index 0), for
    // a view scrolled up; out-of-range parts are left out.
    std::vector<TerminalLine> scrollbackLines(int first, int count) const;
    // Text of the active screen, scrollback included, up to its last
    // non-blank line.
    std::string plainText() const;
    int rows() const;
    int cols() const;

    // Direct access for tests and tools that run on one thread.
    const TerminalScreen& primaryScreen() const { return primary_; }
    const TerminalScreen& alternateScreen() const { return alternate_; }
    bool altActive() const { return altActive_; }

private:
    TerminalScreen& active() { return altActive_ ? alternate_ : primary_; }
    const TerminalScreen& active() const { return altActive_ ? alternate_ : primary_; }

    void printAscii(std::string_view run) override;
    void print(char32_t c) override;
    void execute(std::uint8_t control) override;
    void csiDispatch(const VtCsi& csi) override;
    void escDispatch(std::string_view intermediates, char final, bool overflow) override;

    void setPrivateMode(int mode, bool on, TerminalScreen& screen);
    void enterAlternate();
    void leaveAlternate();
    void repeatLast(int count);

    mutable std::mutex mu_;
    int rows_;
    int cols_;
    TerminalScreen primary_;
    TerminalScreen alternate_;
    bool altActive_ = false;
    VtParser parser_;
    // The graphic character just printed, for REP; 0 once anything else came.
    char32_t lastPrinted_ = 0;
};

// SGR: applies the parameters of one "CSI ... m" to a style.
void applySGR(TerminalGridStyle& style, const VtParams& params);

}  // namespace vx
