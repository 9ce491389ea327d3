/*
 * Turns a byte stream into calls on a VtPerformer, keeping its place between calls so that input
 * may be cut anywhere. In the ground state with no half-read character, feed() hands over
 * printable runs whole and tries a complete CSI sequence in one pass. Other bytes go singly
 * through a transition table that names an action and the next state. Both routes fill the same
 * csi_ through param(), so a sequence is reported alike either way. That record is emptied when a
 * sequence begins, not after its dispatch.
 */
#include "terminal/vt_parser.h"

#include <bit>
#include <cstring>

namespace vx {
namespace {

using State = VtParser::State;

// These values fill the high nibble of a Transition, so there is room for 16 at most; State has
// the same limit in the low nibble.
enum class Action : std::uint8_t {
    None,  // change state only
    Ignore,
    Print,
    Execute,
    Collect,
    Marker,  // private marker at the start of a CSI
    Param,
    EscDispatch,
    CsiDispatch,
    Utf8,  // a high byte in the ground state
};

// One transition: the action in the high nibble, the next state in the low.
using Transition = std::uint8_t;
constexpr int kStates = static_cast<int>(State::Count);

// Param (6) leading to CsiParam (4) packs to 0x64; feed() splits it again with a shift by 4 and a
// mask of 0x0F.
constexpr Transition pack(Action a, State s) {
    return static_cast<Transition>((static_cast<int>(a) << 4) | static_cast<int>(s));
}

struct Table {
    Transition t[kStates][256];

    constexpr void set(State s, int from, int to, Action a, State next) {
        for (int b = from; b <= to; ++b) t[static_cast<int>(s)][b] = pack(a, next);
    }
    constexpr void stay(State s, int from, int to, Action a) { set(s, from, to, a, s); }
    // C0 controls other than CAN, SUB and ESC, which act from every state.
    constexpr void c0(State s, Action a) {
        stay(s, 0x00, 0x17, a);
        stay(s, 0x19, 0x19, a);
        stay(s, 0x1C, 0x1F, a);
    }
};

// Order matters: a later set() overwrites an earlier one, so each state starts from broad defaults
// and then narrows them.
constexpr Table buildTable() {
    Table tb{};
    for (int s = 0; s < kStates; ++s) {
        const auto st = static_cast<State>(s);
        // Whatever no later rule claims is swallowed without a state change. That covers 0x7F in
        // every state, high bytes outside Ground, and the bodies of the string states.
        tb.stay(st, 0x00, 0xFF, Action::Ignore);
        // CAN and SUB abandon a sequence from any state, and the performer still receives them
        // through execute(). The c0() ranges leave out 0x18, 0x1A and 0x1B so that these three
        // rules survive.
        tb.set(st, 0x18, 0x18, Action::Execute, State::Ground);  // CAN
        tb.set(st, 0x1A, 0x1A, Action::Execute, State::Ground);  // SUB
        tb.set(st, 0x1B, 0x1B, Action::None, State::Escape);
    }

    tb.c0(State::Ground, Action::Execute);
    tb.stay(State::Ground, 0x20, 0x7E, Action::Print);
    tb.stay(State::Ground, 0x80, 0xFF, Action::Utf8);

    tb.c0(State::Escape, Action::Execute);
    tb.set(State::Escape, 0x20, 0x2F, Action::Collect, State::EscapeIntermediate);
    tb.set(State::Escape, 0x30, 0x7E, Action::EscDispatch, State::Ground);
    // This and the four rules below carve introducers out of the dispatch range just set, so they
    // must follow it. The backslash of ST (ESC \) stays in that range: ESC leaves the string, then
    // the backslash arrives as an ordinary escDispatch.
    tb.set(State::Escape, 0x5B, 0x5B, Action::None, State::CsiEntry);
    tb.set(State::Escape, 0x5D, 0x5D, Action::None, State::OscString);
    tb.set(State::Escape, 0x50, 0x50, Action::None, State::DcsEntry);
    tb.set(State::Escape, 0x58, 0x58, Action::None, State::SosPmApcString);
    tb.set(State::Escape, 0x5E, 0x5F, Action::None, State::SosPmApcString);

    tb.c0(State::EscapeIntermediate, Action::Execute);
    tb.stay(State::EscapeIntermediate, 0x20, 0x2F, Action::Collect);
    tb.set(State::EscapeIntermediate, 0x30, 0x7E, Action::EscDispatch, State::Ground);

    // A control inside a CSI sequence is executed at once and the sequence carries on, with the
    // parameters gathered so far intact.
    tb.c0(State::CsiEntry, Action::Execute);
    tb.set(State::CsiEntry, 0x20, 0x2F, Action::Collect, State::CsiIntermediate);
    tb.set(State::CsiEntry, 0x30, 0x3B, Action::Param, State::CsiParam);
    tb.set(State::CsiEntry, 0x3C, 0x3F, Action::Marker, State::CsiParam);
    tb.set(State::CsiEntry, 0x40, 0x7E, Action::CsiDispatch, State::Ground);

    tb.c0(State::CsiParam, Action::Execute);
    tb.stay(State::CsiParam, 0x30, 0x3B, Action::Param);
    // A private marker is accepted only directly after the bracket. Later it makes the sequence
    // malformed, and CsiIgnore then consumes it through its final byte without a dispatch.
    tb.set(State::CsiParam, 0x3C, 0x3F, Action::None, State::CsiIgnore);
    tb.set(State::CsiParam, 0x20, 0x2F, Action::Collect, State::CsiIntermediate);
    tb.set(State::CsiParam, 0x40, 0x7E, Action::CsiDispatch, State::Ground);

    tb.c0(State::CsiIntermediate, Action::Execute);
    tb.stay(State::CsiIntermediate, 0x20, 0x2F, Action::Collect);
    tb.set(State::CsiIntermediate, 0x30, 0x3F, Action::None, State::CsiIgnore);
    tb.set(State::CsiIntermediate, 0x40, 0x7E, Action::CsiDispatch, State::Ground);

    tb.c0(State::CsiIgnore, Action::Execute);
    tb.set(State::CsiIgnore, 0x40, 0x7E, Action::None, State::Ground);

    // Device control strings are recognised only to be skipped whole.
    tb.set(State::DcsEntry, 0x20, 0x2F, Action::None, State::DcsIntermediate);
    tb.set(State::DcsEntry, 0x30, 0x3F, Action::None, State::DcsParam);
    tb.set(State::DcsEntry, 0x40, 0x7E, Action::None, State::DcsPassthrough);
    tb.set(State::DcsParam, 0x20, 0x2F, Action::None, State::DcsIntermediate);
    tb.set(State::DcsParam, 0x40, 0x7E, Action::None, State::DcsPassthrough);
    tb.set(State::DcsIntermediate, 0x30, 0x3F, Action::None, State::DcsIgnore);
    tb.set(State::DcsIntermediate, 0x40, 0x7E, Action::None, State::DcsPassthrough);

    tb.set(State::OscString, 0x07, 0x07, Action::None, State::Ground);  // BEL ends it (xterm)
    return tb;
}

// Being constexpr, the table is computed during compilation, where an index outside its bounds
// would be a compile error.
constexpr Table kTable = buildTable();

constexpr std::int32_t kParamLimit = 65535;

// Index of the first byte at or after `i` that is not printable ASCII
// (0x20-0x7E). Eight bytes at a time: a byte is outside the range when its
// top bit is set, when adding 1 sets it (0x7F) or when subtracting 0x20
// borrows from it. Carries and borrows only run towards later bytes (on a
// little-endian machine), so the lowest flag marks the first such byte.
std::size_t printableRunEnd(const std::uint8_t* p, std::size_t i, std::size_t n) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
        // The bound keeps each load inside the buffer; the last zero to seven bytes are left to
        // the bytewise loop, which is also the whole search on other byte orders.
        for (; i + 8 <= n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            // A flag sits in the top bit of its byte, so the bit position divided by 8 gives the
            // offset: byte 2 flags bit 23, and 23 / 8 is 2.
            if (const std::uint64_t out = (w | (w + ones) | ((w - 0x20 * ones) & ~w)) & high)
                return i + static_cast<std::size_t>(std::countr_zero(out) / 8);
        }
    }
    while (i < n && p[i] >= 0x20 && p[i] < 0x7F) ++i;
    return i;
}

}  // namespace

// Old parameter values may stay in the arrays, since a count of 0 hides them and param()
// initialises each slot as it opens it.
void VtParser::clear() {
    csi_.params.count = 0;
    csi_.marker = 0;
    csi_.overflow = false;
    paramsFull_ = false;
    intermediateCount_ = 0;
}

void VtParser::param(std::uint8_t byte) {
    if (paramsFull_) return;  // digits of parameters past the limit
    VtParams& p = csi_.params;
    // The first byte opens parameter 0 as missing, even when it is a separator: ";5" gives missing
    // and 5 (count 2), while a sequence without parameter bytes keeps count 0.
    if (p.count == 0) {
        p.count = 1;
        p.values[0] = VtParams::kMissing;
        p.subAfter[0] = false;
    }
    if (byte == ';' || byte == ':') {
        if (p.count == VtParams::kMax) {
            // paramsFull_ is needed beside overflow because it also stops digits: without it,
            // those of a 17th parameter would be appended to the 16th.
            csi_.overflow = paramsFull_ = true;
            return;
        }
        p.subAfter[static_cast<std::size_t>(p.count - 1)] = byte == ':';
        p.values[static_cast<std::size_t>(p.count)] = VtParams::kMissing;
        p.subAfter[static_cast<std::size_t>(p.count)] = false;
        ++p.count;
        return;
    }
    auto& v = p.values[static_cast<std::size_t>(p.count - 1)];
    const std::int32_t digit = byte - '0';
    // The first digit replaces the missing mark of -1 instead of being added to it. Clamping after
    // each digit keeps the product small, at most 65535 * 10 + 9, so it cannot overflow.
    v = v == VtParams::kMissing ? digit : v * 10 + digit;
    if (v > kParamLimit) v = kParamLimit;
}

void VtParser::collect(std::uint8_t byte) {
    // The flag is shared with param(), and feed() passes it on for ESC sequences as well as CSI
    // ones.
    if (intermediateCount_ == static_cast<int>(intermediates_.size())) {
        csi_.overflow = true;
        return;
    }
    intermediates_[static_cast<std::size_t>(intermediateCount_++)] = static_cast<char>(byte);
}

void VtParser::flushBrokenUtf8(VtPerformer& performer) {
    utf8Need_ = 0;
    performer.print(U'\uFFFD');
}

void VtParser::utf8Byte(std::uint8_t b, VtPerformer& performer) {
    if (utf8Need_ > 0) {
        // Only the byte after the lead can have a narrowed range, so the full 0x80-0xBF is
        // restored once it is accepted. E2 82 AC builds 0x2, 0x82, then 0x20AC.
        if (b >= utf8Lo_ && b <= utf8Hi_) {
            utf8Code_ = (utf8Code_ << 6) | (b & 0x3F);
            utf8Lo_ = 0x80, utf8Hi_ = 0xBF;
            if (--utf8Need_ == 0) performer.print(utf8Code_);
            return;
        }
        flushBrokenUtf8(performer);  // then read b as a new start
    }
    utf8Lo_ = 0x80, utf8Hi_ = 0xBF;
    // C0 and C1 are left out because they could only encode ASCII in two bytes.
    if (b >= 0xC2 && b <= 0xDF) {
        utf8Code_ = b & 0x1F, utf8Need_ = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        utf8Code_ = b & 0x0F, utf8Need_ = 2;
        if (b == 0xE0) utf8Lo_ = 0xA0;  // no overlong forms
        if (b == 0xED) utf8Hi_ = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        utf8Code_ = b & 0x07, utf8Need_ = 3;
        if (b == 0xF0) utf8Lo_ = 0x90;
        if (b == 0xF4) utf8Hi_ = 0x8F;  // nothing past U+10FFFF
    } else {
        performer.print(U'\uFFFD');  // stray continuation or impossible byte
    }
}

// Nothing reaches the performer before the final byte is found, so giving up and rereading from
// the ESC repeats no output. The partly filled csi_ does no harm either, as entering Escape clears
// it. For ESC [ ? 2 5 h the result is at + 6.
std::size_t VtParser::csiInOnePiece(const std::uint8_t* p, std::size_t at, std::size_t n, VtPerformer& performer) {
    std::size_t i = at + 2;
    clear();
    if (i < n && p[i] >= 0x3C && p[i] <= 0x3F) csi_.marker = static_cast<char>(p[i++]);
    for (; i < n; ++i) {
        const std::uint8_t b = p[i];
        if (b >= 0x30 && b <= 0x3B) {
            param(b);
        } else if (b >= 0x40 && b <= 0x7E) {
            // clear() does not touch this view, which may still show the intermediates of an
            // earlier sequence.
            csi_.intermediates = {};
            csi_.final = static_cast<char>(b);
            performer.csiDispatch(csi_);
            return i + 1;
        } else {
            break;
        }
    }
    return at;
}

void VtParser::feed(std::string_view bytes, VtPerformer& performer) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        if (state_ == State::Ground && utf8Need_ == 0) {
            const std::size_t start = i;
            i = printableRunEnd(p, i, n);
            if (i > start) performer.printAscii(bytes.substr(start, i - start));
            if (i == n) break;
            if (p[i] == 0x1B && i + 1 < n && p[i + 1] == '[') {
                const std::size_t end = csiInOnePiece(p, i, n, performer);
                if (end != i) {
                    i = end;
                    continue;
                }
            }
        }
        const std::uint8_t b = p[i++];
        // An ASCII byte cannot continue a character, so the replacement is printed before the byte
        // itself acts. This also means a character is pending only in Ground.
        if (utf8Need_ > 0 && b < 0x80) flushBrokenUtf8(performer);
        const Transition t = kTable.t[static_cast<int>(state_)][b];
        const auto action = static_cast<Action>(t >> 4);
        const auto next = static_cast<State>(t & 0x0F);
        switch (action) {
        case Action::None:
        case Action::Ignore:
            break;
        // Reached only when a printable byte has just cut off an unfinished character; otherwise
        // the run scan above has already taken it.
        case Action::Print: {
            const char c = static_cast<char>(b);
            performer.printAscii(std::string_view(&c, 1));
            break;
        }
        case Action::Execute:
            performer.execute(b);
            break;
        case Action::Collect:
            collect(b);
            break;
        case Action::Marker:
            csi_.marker = static_cast<char>(b);
            break;
        case Action::Param:
            param(b);
            break;
        case Action::EscDispatch:
            performer.escDispatch(std::string_view(intermediates_.data(), static_cast<std::size_t>(intermediateCount_)),
                                  static_cast<char>(b), csi_.overflow);
            break;
        case Action::CsiDispatch:
            // The view points into the parser's own buffer, which later sequences overwrite, so a
            // performer that keeps it past the call must copy the text.
            csi_.intermediates =
                std::string_view(intermediates_.data(), static_cast<std::size_t>(intermediateCount_));
            csi_.final = static_cast<char>(b);
            performer.csiDispatch(csi_);
            break;
        case Action::Utf8:
            utf8Byte(b, performer);
            break;
        }
        if (next != state_) {
            // ESC repeated in Escape changes no state and skips this, but nothing has been
            // collected there yet, so the record is still empty.
            if (next == State::Escape || next == State::CsiEntry || next == State::DcsEntry) clear();
            state_ = next;
        }
    }
}

}  // namespace vx
