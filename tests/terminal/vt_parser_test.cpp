// Parser transcripts: bytes in, the pieces reported to the performer out.
// Every case is replayed split at every offset, and byte by byte: chunk
// boundaries must not change what is reported.
#include <gtest/gtest.h>

#include "terminal_test_util.h"

#include <ostream>
#include <string>
#include <vector>

#include "terminal/terminal_cell.h"
#include "terminal/vt_parser.h"

namespace vx {
namespace {

// Records events as text; consecutive printed characters merge into one
// "print(...)" so that split runs compare equal to whole ones.
class Recorder : public VtPerformer {
public:
    // Events in the order they were reported; join() turns them into the one-line transcript that
    // the cases compare.
    std::vector<std::string> events;

    void printAscii(std::string_view run) override { text(std::string(run)); }
    // Writes the character back as UTF-8, so it can merge with ASCII runs. A rejected byte appears
    // as the replacement character, bytes ef bf bd.
    void print(char32_t c) override {
        std::string s;
        appendUtf8(s, c);
        text(s);
    }
    void execute(std::uint8_t c) override {
        char buf[16];
        std::snprintf(buf, sizeof buf, "exec(%02x)", c);
        events.emplace_back(buf);
    }
    // Builds "csi(" + marker and parameters, intermediates, final byte + ")", with commas between
    // the three parts even when one is empty. "\x1b[2 q" becomes "csi(2, ,q)" and "\x1b[m" becomes
    // "csi(,,m)".
    void csiDispatch(const VtCsi& csi) override {
        std::string e = "csi(";
        if (csi.marker) e.push_back(csi.marker);
        for (int i = 0; i < csi.params.count; ++i) {
            const int v = csi.params.values[static_cast<std::size_t>(i)];
            // An omitted parameter is shown as "_", which keeps it distinct from a written 0:
            // "\x1b[;5H" gives "_;5".
            e += v == VtParams::kMissing ? "_" : std::to_string(v);
            // subAfter[i] describes the separator behind parameter i, so the last one has none to
            // print. "38:2::10" thus reads "38:2:_:10".
            if (i + 1 < csi.params.count) e.push_back(csi.params.subAfter[static_cast<std::size_t>(i)] ? ':' : ';');
        }
        e += ",";
        e += csi.intermediates;
        e += ",";
        e.push_back(csi.final);
        if (csi.overflow) e += ",overflow";
        events.push_back(e + ")");
    }
    void escDispatch(std::string_view inter, char final, bool overflow) override {
        events.push_back("esc(" + std::string(inter) + "," + std::string(1, final) + (overflow ? ",overflow" : "") + ")");
    }

private:
    // Merges only with an event directly before it: a control or sequence in between starts a new
    // print(...).
    void text(const std::string& s) {
        if (!events.empty() && events.back().starts_with("print(")) {
            // Inserts before the closing bracket: "print(ab)" and "c" give "print(abc)".
            events.back().insert(events.back().size() - 1, s);
        } else {
            events.push_back("print(" + s + ")");
        }
    }
};

std::string join(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& e : v) out += (out.empty() ? "" : " ") + e;
    return out;
}

struct Case {
    const char* name;
    std::string input;
    std::string events;
};
// gtest names the case in its output by its name, not by its raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Values saturate at 65535. Of 17 parameters 16 are kept, and the sequence is still dispatched,
// marked as overflow. The ESC of a string terminator ends the string, so its backslash is reported
// as an ordinary escape, "esc(,\)". In broken UTF-8 a valid start that is cut short gives one
// replacement (e4 b8 before "a"), while bytes that can't start or continue a character give one
// each: ed a0 80 yields three.
const std::vector<Case> kCases = {
    {"plain text", "hello", "print(hello)"},
    {"controls", "a\r\nb\x07", "print(a) exec(0d) exec(0a) print(b) exec(07)"},
    {"csi with params", "\x1b[1;31m", "csi(1;31,,m)"},
    {"csi missing params", "\x1b[;5H", "csi(_;5,,H)"},
    {"csi no params", "\x1b[m", "csi(,,m)"},
    {"private marker", "\x1b[?1049h", "csi(?1049,,h)"},
    {"colon sub-parameters", "\x1b[38:2::10:20:30m", "csi(38:2:_:10:20:30,,m)"},
    {"intermediate", "\x1b[2 q", "csi(2, ,q)"},
    {"param saturates", "\x1b[99999999A", "csi(65535,,A)"},
    {"too many params", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17m",
     "csi(1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16,,m,overflow)"},
    {"control inside csi executes", "\x1b[1\r2H", "exec(0d) csi(12,,H)"},
    {"CAN aborts csi", "\x1b[12\x18x", "exec(18) print(x)"},
    {"ESC restarts inside csi", "\x1b[12\x1b[3m", "csi(3,,m)"},
    {"marker after params ignored", "\x1b[1?2hX", "print(X)"},
    {"esc dispatch", "\x1b" "7\x1b" "8", "esc(,7) esc(,8)"},
    {"charset designation", "\x1b(0q\x1b(B", "esc((,0) print(q) esc((,B)"},
    {"osc ended by BEL", "\x1b]0;title\x07x", "print(x)"},
    {"osc ended by ST", "\x1b]2;t\x1b\\x", "esc(,\\) print(x)"},
    {"osc with utf-8 title", "\x1b]0;caf\xc3\xa9\x07x", "print(x)"},
    {"dcs swallowed", "\x1bPq#0;1\x1b\\x", "esc(,\\) print(x)"},
    {"apc swallowed", "\x1b_hidden\x1b\\x", "esc(,\\) print(x)"},
    {"utf-8 two and three bytes", "\xc3\xa9\xe4\xb8\xad", "print(\xc3\xa9\xe4\xb8\xad)"},
    {"utf-8 four bytes", "\xf0\x9f\x98\x80", "print(\xf0\x9f\x98\x80)"},
    {"stray continuation", "a\x80" "b", "print(a\xef\xbf\xbd" "b)"},
    {"truncated sequence then ascii", "\xe4\xb8" "a", "print(\xef\xbf\xbd" "a)"},
    {"truncated sequence then ESC", "\xe4\x1b[m", "print(\xef\xbf\xbd) csi(,,m)"},
    {"overlong form", "\xc0\xaf", "print(\xef\xbf\xbd\xef\xbf\xbd)"},
    {"surrogate rejected", "\xed\xa0\x80", "print(\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd)"},
    {"beyond U+10FFFF", "\xf4\x90\x80\x80", "print(\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd)"},
    {"replacement char kept", "\xef\xbf\xbd", "print(\xef\xbf\xbd)"},
    {"DEL ignored", "a\x7f" "b", "print(ab)"},
    {"high bytes inside csi ignored", "\x1b[3\xc3\xa9m", "csi(3,,m)"},
    {"csi between text", "ab\x1b[1;31mcd\x1b[mef", "print(ab) csi(1;31,,m) print(cd) csi(,,m) print(ef)"},
    {"csi after csi", "\x1b[0m\x1b[01;34mx", "csi(0,,m) csi(1;34,,m) print(x)"},
    {"marker alone", "\x1b[>c", "csi(>,,c)"},
    {"second marker ignored", "\x1b[??1hX", "print(X)"},
};

class VtParserTest : public ::testing::TestWithParam<Case> {};

TEST_P(VtParserTest, WholeInput) {
    Recorder r;
    VtParser p;
    p.feed(GetParam().input, r);
    EXPECT_EQ(join(r.events), GetParam().events);
}

TEST_P(VtParserTest, SplitAtEveryOffset) {
    const std::string& in = GetParam().input;
    // Both ends are included on purpose: at 0 and at the full size one of the feeds is empty, and
    // it must neither report anything nor disturb the parser's state.
    for (std::size_t at = 0; at <= in.size(); ++at) {
        Recorder r;
        VtParser p;
        p.feed(std::string_view(in).substr(0, at), r);
        p.feed(std::string_view(in).substr(at), r);
        EXPECT_EQ(join(r.events), GetParam().events) << "split at " << at;
    }
}

// The hardest split: every sequence, parameter and multi-byte character has to survive in the
// parser's own state between calls.
TEST_P(VtParserTest, ByteByByte) {
    Recorder r;
    VtParser p;
    // The view covers only the loop variable, which the next round overwrites, so the parser can't
    // rely on earlier input still being readable.
    for (char c : GetParam().input) p.feed(std::string_view(&c, 1), r);
    EXPECT_EQ(join(r.events), GetParam().events);
}

INSTANTIATE_TEST_SUITE_P(Transcripts, VtParserTest, ::testing::ValuesIn(kCases), test::caseName<::testing::TestParamInfo<Case>>);

// Printable runs are scanned several bytes at a time: a byte that ends
// one must be found wherever it sits in that group, the range's edges
// (space, tilde) must stay inside, and the events must be those of a feed
// one byte at a time (which reads bytes singly).
TEST(VtParser, PrintableRunsEndAtTheFirstOtherByte) {
    const std::string enders[] = {"\x00", "\x07", "\x1f", "\x7f", "\xc3\xa9", "\xff", "\x1b[1;2H", "\x1b(0", "\x1b[2 q"};
    for (const auto& ender : enders) {
        // Runs of 0 to 17 characters place the ending byte at every position of a group of up to
        // 16 bytes, and once beyond it.
        for (std::size_t len = 0; len <= 17; ++len) {
            std::string in;
            // Cycles through space, tilde and "a", so that both edges of the printable range, 0x20
            // and 0x7e, turn up at varying positions in the run.
            for (std::size_t k = 0; k < len; ++k) in.push_back(k % 3 == 0 ? ' ' : k % 3 == 1 ? '~' : 'a');
            in += ender + "0123456789";
            Recorder whole, single;
            VtParser a, b;
            a.feed(in, whole);
            for (char c : in) b.feed(std::string_view(&c, 1), single);
            // The feed of single bytes serves as the reference, so no expected transcript has to
            // be written for each pair of length and ending.
            EXPECT_EQ(join(whole.events), join(single.events)) << "run of " << len << " before byte " << int(ender[0]);
        }
    }
}

// A lead byte at the end of a chunk is not an error yet: c3 must report nothing, not even a
// replacement, until a9 completes the character.
TEST(VtParser, UnfinishedUtf8WaitsForTheNextChunk) {
    Recorder r;
    VtParser p;
    p.feed("\xc3", r);
    EXPECT_TRUE(r.events.empty());
    p.feed("\xa9", r);
    EXPECT_EQ(join(r.events), "print(\xc3\xa9)");
}

}  // namespace
}  // namespace vx
