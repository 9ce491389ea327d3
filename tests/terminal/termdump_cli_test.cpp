// vexarinctl termdump end to end: a recording on standard input, the
// screen on standard output, in both formats; bad options are refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace {

const std::filesystem::path kFixtures = VX_TERMINAL_FIXTURES;

// status is the exit code, or -1 when the process did not exit normally, for instance after a
// signal.
struct CliRun {
    int status;
    std::string out;
};

// Runs the program through the shell. args stays unquoted so that the shell splits it into
// separate options, while the input path is quoted. Error output is discarded and never reaches
// out.
CliRun termdump(const std::string& args, const std::filesystem::path& input) {
    const std::string cmd = std::string(VX_VEXARINCTL) + " termdump " + args + " < '" + input.string() + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    // Appends exactly the n bytes read, so a short read adds nothing stale from buf.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    // pclose returns a wait status, not the exit code: an exit with 2 has to be unpacked by
    // WEXITSTATUS.
    const int st = pclose(p);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

// The last screen of a reference file ("@@ OFFSET" sections).
std::string lastReferenceScreen(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    const std::size_t at = text.rfind("@@ ");
    // Skips the header line itself. Without any header both searches return npos, npos + 1 wraps
    // to 0, and the whole text is returned.
    return text.substr(text.find('\n', at) + 1);
}

// Moves on by one character after a match, so overlapping matches count: "aa" occurs twice in
// "aaa".
std::size_t count(const std::string& s, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

TEST(Termdump, TextFormatPrintsTheVisibleWindowAndCursor) {
    const CliRun r = termdump("--rows 24 --cols 80", kFixtures / "ls_color.bin");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, lastReferenceScreen(kFixtures / "ls_color.expected.txt"));
    // 24 screen rows and one further line for the cursor.
    EXPECT_EQ(count(r.out, "\n"), 25u);
}

// Pieces of 3 bytes cut through escape sequences, which must not alter the output.
TEST(Termdump, SmallChunksGiveTheSameScreen) {
    const CliRun whole = termdump("--rows 24 --cols 80", kFixtures / "vim_edit.bin");
    const CliRun chunked = termdump("--rows 24 --cols 80 --chunk 3", kFixtures / "vim_edit.bin");
    ASSERT_EQ(whole.status, 0);
    EXPECT_EQ(whole.out, chunked.out);
}

TEST(Termdump, JsonFormatHasEveryCell) {
    const CliRun r = termdump("--rows 24 --cols 80 --format json", kFixtures / "ls_color.bin");
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("{\"lines\":[\"$ ls --color=always lsdemo\","));
    // One object per cell, blank ones included: 24 * 80 = 1920.
    EXPECT_EQ(count(r.out, "{\"ch\":"), 24u * 80u);
    EXPECT_NE(r.out.find("\"cursorVisible\":true,\"alt\":false"), std::string::npos);
    // ls paints directories bold blue: palette blue on the default background.
    EXPECT_NE(r.out.find("{\"ch\":\"s\",\"fg\":[96,165,250,255],\"bg\":[0,0,0,0],\"bold\":true,\"underline\":false}"), std::string::npos);
}

// The size has no default: an empty argument list and a missing --cols are refused with status 2,
// just like malformed values, an unknown format or option, and an option without its value.
TEST(Termdump, RefusesBadOptions) {
    for (const char* args : {"", "--rows 24", "--rows 0 --cols 80", "--rows x --cols 80", "--rows 24 --cols 80 --format xml",
                             "--rows 24 --cols 80 --bogus 1", "--rows 24 --cols"}) {
        EXPECT_EQ(termdump(args, kFixtures / "ls_color.bin").status, 2) << args;
    }
}

}  // namespace
