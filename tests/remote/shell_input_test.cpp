// The queue between the GUI thread and a shell's own thread: input in
// order, Ctrl+C ahead of a paste still waiting, the latest window size.
#include <gtest/gtest.h>

#include "remote/shell_input.h"

namespace vx {
namespace {

// Drains what the shell's thread would write, `piece` bytes at a time.
std::string drain(ShellInput& in, size_t piece = 5) {
    std::string out;
    while (true) {
        auto p = in.peek(piece);
        if (p.bytes.empty()) return out;
        out += p.bytes;
        in.consume(p.bytes.size(), p.generation);
    }
}

TEST(ShellInput, BytesLeaveInOrderAndInterruptDropsWhatWaits) {
    struct Case {
        const char* name;
        std::vector<std::string> pushed;
        std::string written;
    } cases[] = {
        {"typed and pasted in order", {"ls", " -l\r", std::string(20, 'x')}, "ls -l\r" + std::string(20, 'x')},
        {"Ctrl+C drops a waiting paste", {std::string(1000, 'p'), "\x03"}, "\x03"},
        {"Ctrl+C with nothing waiting is just sent", {"\x03"}, "\x03"},
        {"a second Ctrl+C replaces one still waiting", {"\x03", "\x03"}, "\x03"},
        {"ETX inside other bytes drops nothing", {"ab", "x\x03y"}, "abx\x03y"},
        {"empty pushes nothing", {"", "a", ""}, "a"},
    };
    for (const auto& c : cases) {
        ShellInput in;
        for (const auto& p : c.pushed) in.push(p);
        EXPECT_EQ(drain(in), c.written) << c.name;
        EXPECT_EQ(in.pendingBytes(), 0u) << c.name;
    }
}

TEST(ShellInput, APieceWrittenAcrossAnInterruptDropsNothingNew) {
    ShellInput in;
    in.push(std::string(100, 'p'));
    auto piece = in.peek(10);
    in.push("\x03");                                    // interrupt while the piece is on its way
    in.consume(piece.bytes.size(), piece.generation);  // must not eat the ETX
    EXPECT_EQ(drain(in), "\x03");
    // Written bytes are dropped from the front as more arrive; a piece
    // taken before that still counts.
    in.push(std::string(10, 'a'));
    piece = in.peek(6);
    in.consume(6, piece.generation);
    piece = in.peek(2);
    EXPECT_EQ(piece.bytes, "aa");
    in.push("b");
    in.consume(2, piece.generation);
    EXPECT_EQ(drain(in), "aab");
}

TEST(ShellInput, LatestWindowSizeWins) {
    ShellInput in;
    in.setSizeInForce(24, 80);
    EXPECT_FALSE(in.takeSize());
    in.requestSize(24, 80);
    EXPECT_FALSE(in.takeSize()) << "the size in force is no request";
    for (int cols : {90, 100, 110}) in.requestSize(30, cols);
    EXPECT_EQ(in.takeSize(), (ShellInput::Size{30, 110}));
    EXPECT_FALSE(in.takeSize());
    in.requestSize(0, -3);
    EXPECT_EQ(in.takeSize(), (ShellInput::Size{1, 1}));
    // Away and back before the shell's thread looked: nothing to do.
    in.requestSize(50, 50);
    in.requestSize(1, 1);
    EXPECT_FALSE(in.takeSize());
}

}  // namespace
}  // namespace vx
