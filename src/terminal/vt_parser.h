// Byte-level parser for the escape sequences a terminal receives: a table
// transcription of the DEC ANSI parser state diagram (vt100.net/emu/
// dec_ansi_parser), run as a transition table and a short loop. It knows
// syntax only and reports complete pieces to a VtPerformer, which gives
// them meaning.
//
// Departures from the DEC diagram, all as xterm in UTF-8 mode does them:
// - bytes 0x80-0xFF are UTF-8, decoded in the ground state (a character
//   split across feed() calls is kept until its end arrives; a malformed
//   sequence becomes one U+FFFD per maximal invalid part); C1 controls are
//   therefore never recognised as raw bytes, and high bytes inside a
//   sequence are ignored;
// - BEL ends an OSC string as well as ST (ESC \);
// - ':' is a parameter separator marking sub-parameters (SGR 38:2::r:g:b)
//   instead of sending the sequence to the ignore state.
// Limits are fixed: 16 parameters (each saturating at 65535) and 2
// intermediates; anything past them sets the dispatch's overflow flag.
// OSC, DCS, SOS, PM and APC strings are consumed and dropped.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vx {

// Parameters of one CSI sequence. A missing parameter (as in "CSI ;5H") is
// kept apart from an explicit 0.
struct VtParams {
    static constexpr int kMax = 16;
    static constexpr std::int32_t kMissing = -1;

    std::array<std::int32_t, kMax> values{};
    // subAfter[i]: values[i + 1] is a sub-parameter of values[i] (a ':' came between).
    std::array<bool, kMax> subAfter{};
    int count = 0;

    // The parameter, or `def` when absent or missing.
    int get(int i, int def = 0) const {
        return i < count && values[static_cast<std::size_t>(i)] != kMissing ? values[static_cast<std::size_t>(i)]
                                                                            : def;
    }
    // For counts ("n"): absent, missing or 0 all mean `def`.
    int count1(int i, int def = 1) const {
        const int v = get(i, 0);
        return v == 0 ? def : v;
    }
};

struct VtCsi {
    VtParams params;
    char marker = 0;                // private marker '<' '=' '>' '?' or 0
    std::string_view intermediates;  // 0x20-0x2F bytes before the final
    char final = 0;
    bool overflow = false;  // parameters or intermediates were lost
};

class VtPerformer {
public:
    virtual ~VtPerformer() = default;
    // A run of printable ASCII (0x20-0x7E): the common case, handed over whole.
    virtual void printAscii(std::string_view run) = 0;
    // One decoded non-ASCII character (U+FFFD for malformed input).
    virtual void print(char32_t c) = 0;
    // A C0 control (0x00-0x1F except ESC).
    virtual void execute(std::uint8_t control) = 0;
    virtual void csiDispatch(const VtCsi& csi) = 0;
    virtual void escDispatch(std::string_view intermediates, char final, bool overflow) = 0;
};

class VtParser {
public:
    enum class State : std::uint8_t {
        Ground,
        Escape,
        EscapeIntermediate,
        CsiEntry,
        CsiParam,
        CsiIntermediate,
        CsiIgnore,
        DcsEntry,
        DcsParam,
        DcsIntermediate,
        DcsPassthrough,
        DcsIgnore,
        OscString,
        SosPmApcString,
        Count,
    };

    // Consumes every byte; an unfinished sequence or character waits for
    // the next call.
    void feed(std::string_view bytes, VtPerformer& performer);
    State state() const { return state_; }

private:
    void clear();
    void param(std::uint8_t byte);
    void collect(std::uint8_t byte);
    void utf8Byte(std::uint8_t byte, VtPerformer& performer);
    void flushBrokenUtf8(VtPerformer& performer);
    // The common CSI, ESC [ parameters final with at most a private marker,
    // whole in this piece at p[at]: dispatched without the table, giving
    // the index after it. Anything else there (a split, intermediates, a
    // control inside) gives `at` back, for the table to take from the ESC.
    std::size_t csiInOnePiece(const std::uint8_t* p, std::size_t at, std::size_t n, VtPerformer& performer);

    State state_ = State::Ground;
    VtCsi csi_;
    std::array<char, 2> intermediates_{};
    int intermediateCount_ = 0;
    bool paramsFull_ = false;
    // UTF-8 decoder: the code point so far, continuation bytes still
    // expected, and the allowed range of the next one.
    char32_t utf8Code_ = 0;
    int utf8Need_ = 0;
    std::uint8_t utf8Lo_ = 0x80, utf8Hi_ = 0xBF;
};

}  // namespace vx
