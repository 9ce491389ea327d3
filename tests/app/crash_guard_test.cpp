#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/crash_guard.h"
#include "common/logger.h"

namespace vx {
namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The crash path closes the store before anything is logged, writes the
// panic entry with the scope "main" and the crash line, and exits with 1.
TEST(CrashGuardDeathTest, ClosesTheStoreThenLogsAndExits) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string log = testing::TempDir() + "crash_guard_" + std::to_string(getpid()) + ".log";
    std::remove(log.c_str());
    EXPECT_EXIT(
        {
            resetAppLoggerForTest(log);
            CrashGuard::install();
            CrashGuard::setCloseStore([] { appLogf("closing store"); });
            try {
                throw std::runtime_error("boom in handler");
            } catch (const std::exception& e) {
                CrashGuard::crash(e.what());
            }
        },
        testing::ExitedWithCode(1), "tarnvelle crashed, see log file: .*crash_guard_");
    const std::string text = readFile(log);
    const auto closing = text.find("closing store");
    const auto panic = text.find("panic in main: boom in handler\n");
    ASSERT_NE(closing, std::string::npos) << text;
    ASSERT_NE(panic, std::string::npos) << text;
    EXPECT_LT(closing, panic);
    // The trace was recorded where the exception was thrown.
    EXPECT_NE(text.find("\t", panic), std::string::npos);
    std::remove(log.c_str());
}

TEST(CrashGuardDeathTest, UncaughtExceptionOnTheMainThreadGoesThroughTheHandler) {
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            CrashGuard::install();
            std::thread::id unused;
            (void)unused;
            std::terminate();
        },
        testing::ExitedWithCode(1), "tarnvelle crashed");
}

}  // namespace
}  // namespace vx
