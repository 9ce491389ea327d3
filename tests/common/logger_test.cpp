#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/logger.h"
#include "common/repeated_log.h"
#include "common/text.h"

// Not static and not inlined, so the recorded throw site has a name.
__attribute__((noinline)) void vexarinLoggerTestThrowingFunction() {
    throw std::runtime_error("fault from deep inside");
}

namespace vx {
namespace {

void writeFileForLogger(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = testing::TempDir() + "logger_test_" + std::to_string(getpid()) + ".log";
        std::remove(path.c_str());
        resetAppLoggerForTest(path);
    }
    void TearDown() override {
        resetAppLoggerForTest("");
        std::remove(path.c_str());
    }
    std::string path;
};

const std::regex kFileEntry(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{6} )");

TEST_F(LoggerTest, EntryFormatAndTrailingNewlineRule) {
    const struct {
        const char* message;
        const char* written;  // what follows the timestamp and blank
    } cases[] = {
        {"plain", "plain\n"},
        {"ends with newline\n", "ends with newline\n"},
        {"two\nlines", "two\nlines\n"},
        {"", "\n"},
    };
    for (const auto& c : cases) {
        std::remove(path.c_str());
        resetAppLoggerForTest(path);
        appLogf("%s", c.message);
        const std::string text = readFile(path);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(text, m, kFileEntry)) << text;
        EXPECT_EQ(m.position(0), 0);
        EXPECT_EQ(text.substr(m.length(0)), c.written) << quoted(c.message);
    }
}

TEST_F(LoggerTest, PrintfFormattingAndHelpers) {
    appLogf("dialSSHClient: start server=%s requirePassword=%s port=%d name=%s", "root@host", boolText(true), 22,
            quoted("a\"b").c_str());
    EXPECT_NE(readFile(path).find(" dialSSHClient: start server=root@host requirePassword=true port=22 name=\"a\\\"b\"\n"),
              std::string::npos);
}

TEST_F(LoggerTest, ConcurrentEntriesStayWhole) {
    constexpr int kThreads = 8, kPerThread = 400;
    const std::string payload(300, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) appLogf("worker=%d seq=%d %s end", t, i, payload.c_str());
        });
    for (auto& th : threads) th.join();

    const std::string text = readFile(path);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const std::regex line(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{6} worker=(\d) seq=(\d+) x{300} end)");
    std::vector<int> next(kThreads, 0);
    int count = 0;
    for (const std::string& l : splitLines(text)) {
        if (l.empty()) continue;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line)) << l.substr(0, 80);
        const int worker = std::stoi(m[1]);
        EXPECT_EQ(std::stoi(m[2]), next[worker]++);  // each thread's entries in order
        ++count;
    }
    EXPECT_EQ(count, kThreads * kPerThread);
}

TEST_F(LoggerTest, PanicEntryCarriesTheThrowSite) {
    try {
        vexarinLoggerTestThrowingFunction();
    } catch (const std::exception& e) {
        logRecoveredPanic("ui action open users page", e.what());
    }
    const std::string text = readFile(path);
    const auto at = text.find(" panic in ui action open users page: fault from deep inside\n\t");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_NE(text.find("vexarinLoggerTestThrowingFunction", at), std::string::npos) << text;
}

TEST_F(LoggerTest, PanicErrorNamesTheLogFile) {
    EXPECT_EQ(panicError("open users page").message,
              "application error in open users page; see log file: " + path);
    resetAppLoggerForTest("");
    EXPECT_EQ(panicError("main").message, "application error in main; see the application log for details");
}

// initAppLogger runs once per process, so each case runs in a child.
TEST(LoggerInitDeathTest, OpensTheLogInTheDataFolderOnce) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string dir = testing::TempDir() + "logger_init_" + std::to_string(getpid());
    EXPECT_EXIT(
        {
            setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
            auto first = initAppLogger();
            auto second = initAppLogger();
            const std::string want = dir + "/tarnvelle/tarnvelle.log";
            appLogf("after init");
            const bool ok = first && *first == want && second && *second == want && appLogPath() == want &&
                            readFile(want).find(" after init\n") != std::string::npos;
            std::fprintf(stderr, "result=%s\n", ok ? "ok" : "bad");
            std::_Exit(ok ? 0 : 3);
        },
        testing::ExitedWithCode(0), "result=ok");
    // A second run appends to the same file.
    EXPECT_EXIT(
        {
            setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
            (void)initAppLogger();
            appLogf("second run");
            const std::string text = readFile(dir + "/tarnvelle/tarnvelle.log");
            const bool ok = text.find("after init") < text.find("second run");
            std::_Exit(ok ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
    std::filesystem::remove_all(dir);
}

// Past the size limit the file becomes "<name>.1" (replacing an older
// one) and a new file begins; no entry is lost or split.
TEST_F(LoggerTest, RotatesAtTheSizeLimitKeepingOnePreviousFile) {
    const std::string previous = path + ".1";
    std::remove(previous.c_str());
    writeFileForLogger(previous, "an old rotation\n");
    setAppLogRotateSizeForTest(1000);
    for (int i = 0; i < 60; ++i) appLogf("entry %03d %s", i, std::string(40, 'x').c_str());
    setAppLogRotateSizeForTest(0);

    const std::string current = readFile(path), older = readFile(previous);
    EXPECT_LT(current.size(), 1000u + 80u);
    EXPECT_GE(older.size(), 1000u);
    EXPECT_EQ(older.find("an old rotation"), std::string::npos) << "only one previous file is kept";
    EXPECT_NE(current.find("entry 059"), std::string::npos);
    // Every entry written since the last rotation is in one of the two, whole.
    const std::string both = older + current;
    const int last = 59;
    const int firstKept = std::stoi(both.substr(both.find("entry ") + 6, 3));
    for (int i = firstKept; i <= last; ++i)
        EXPECT_NE(both.find(strprintf("entry %03d %s\n", i, std::string(40, 'x').c_str())), std::string::npos) << i;
    std::remove(previous.c_str());
}

// Another process (vexarinctl next to the app) may rotate the shared file
// first: this one then only reopens the name and keeps the other's ".1".
TEST_F(LoggerTest, AFileRotatedByAnotherProcessIsNotRotatedAgain) {
    const std::string previous = path + ".1";
    setAppLogRotateSizeForTest(200);
    appLogf("%s", std::string(150, 'a').c_str());
    ASSERT_EQ(std::rename(path.c_str(), previous.c_str()), 0);  // the other process rotated
    writeFileForLogger(path, "the other process's new file\n");
    appLogf("%s", std::string(150, 'b').c_str());  // lands in the renamed file, which is now full
    appLogf("after");
    setAppLogRotateSizeForTest(0);
    EXPECT_NE(readFile(previous).find(std::string(150, 'b')), std::string::npos);
    EXPECT_NE(readFile(path).find("the other process's new file"), std::string::npos);
    EXPECT_NE(readFile(path).find(" after\n"), std::string::npos);
    std::remove(previous.c_str());
}

TEST_F(LoggerTest, ARepeatedLineIsWrittenOncePerRunWithItsCount) {
    for (int i = 0; i < 5; ++i) logRepeatable("srv a", "dial failed a: refused");
    logRepeatable("srv b", "dial failed b: timed out");  // other keys run on their own
    EXPECT_TRUE(isRepeating("srv a"));
    logRepeatable("srv a", "dial failed a: timed out");  // the failure changed
    logRepeatable("srv a", "dial failed a: timed out");
    endRepeatable("srv a");  // the server answered
    EXPECT_FALSE(isRepeating("srv a"));
    endRepeatable("srv a");  // nothing more to say
    logRepeatable("srv a", "dial failed a: refused");  // a new run starts over
    endRepeatable("srv b");

    std::vector<std::string> lines;
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find(' ', 11) + 1));
    const std::vector<std::string> expected = {
        "dial failed a: refused",
        "dial failed b: timed out",
        "dial failed a: refused (repeated 4 more times)",
        "dial failed a: timed out",
        "dial failed a: timed out (repeated 1 more time)",
        "dial failed a: refused",
    };
    EXPECT_EQ(lines, expected);
    endRepeatable("srv a");
}

TEST(LoggerInitDeathTest, UnusableDataFolderFallsBackToStandardError) {
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            setenv("XDG_CONFIG_HOME", "/proc/vexarin-no-such-dir", 1);
            auto first = initAppLogger();
            auto second = initAppLogger();  // later calls: no error, no path
            appLogf("still logging");
            const bool ok = !first && second && second->empty() && appLogPath().empty();
            std::_Exit(ok ? 0 : 3);
        },
        testing::ExitedWithCode(0), "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} still logging");
}

}  // namespace
}  // namespace vx
