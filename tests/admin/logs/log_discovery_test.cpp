/*
 * Checks both halves of log discovery and tailing: the parser and the follow decision get literal
 * input, while the scripts are compared as text or run in a local shell. Script output goes
 * straight into parseRemoteLogFilesOutput, so a change to the line format has to reach both sides.
 * Lists are compared in order, because newest first is part of the expected result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "admin/logs/log_discovery.h"
#include "admin/support/local_shell.h"

namespace vx {
namespace {

// A line is time|name|path, and the name or a folder may hold pipes too. The expected split is the
// one where the path ends in a slash plus the name, so a|b.log|/var/log/a|b.log gives a|b.log and
// not a. When no split fits, as in 1|a|b|c, the first pipe ends the name. Fractions of a second
// are cut off, not rounded: 1700000001.9 becomes 1700000001.
TEST(ParseRemoteLogFilesOutput, ReadsLinesInOrder) {
    struct Case {
        const char* name;
        const char* output;
        std::vector<LogFileInfo> files;
    } cases[] = {
        {"newest first as sent",
         "1765800123.4567890000|syslog|/var/log/syslog\n1765800000.0000000000|auth.log|/var/log/auth.log\n",
         {{"syslog", "/var/log/syslog", 1765800123}, {"auth.log", "/var/log/auth.log", 1765800000}}},
        {"a name with a pipe stays whole", "1700000000.5|a|b.log|/var/log/a|b.log\n",
         {{"a|b.log", "/var/log/a|b.log", 1700000000}}},
        {"a folder with a pipe stays whole", "1700000000|x.log|/srv/lo|gs/x.log\n", {{"x.log", "/srv/lo|gs/x.log", 1700000000}}},
        {"otherwise the path takes the rest", "1|a|b|c\n", {{"a", "b|c", 1}}},
        {"short lines are skipped", "1700000000|only-two\nplain\n\n", {}},
        {"an unreadable time is 0", "soon|x.log|/var/log/x.log\n|y.log|/var/log/y.log\n",
         {{"x.log", "/var/log/x.log", 0}, {"y.log", "/var/log/y.log", 0}}},
        {"CR LF and padding", " 1700000001.9 | kern.log | /var/log/kern.log \r\n",
         {{"kern.log", "/var/log/kern.log", 1700000001}}},
        {"nothing", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto files = parseRemoteLogFilesOutput(c.output);
        ASSERT_TRUE(files) << files.error().what();
        EXPECT_EQ(*files, c.files);
    }
}

TEST(ParseRemoteLogFilesOutput, ErrorLineEndsTheParse) {
    // Valid records stand on both sides of the error line, so the result must be the error alone
    // and not a partial list.
    auto r = parseRemoteLogFilesOutput("1|a|/var/log/a\r\nERROR: /var/log not found \r\n2|b|/var/log/b\n");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().what(), "/var/log not found");
}

// The followed file is matched by full path, so the bare name auth.log counts as gone. An empty
// list gives ShowEmpty whether or not a file was followed.
TEST(LogListChange, WhatANewListDoesToTheFollowedFile) {
    const std::vector<LogFileInfo> files = {{"syslog", "/var/log/syslog", 2}, {"auth.log", "/var/log/auth.log", 1}};
    struct Case {
        const char* name;
        std::vector<LogFileInfo> files;
        const char* followed;
        LogListChange change;
    } cases[] = {
        {"nothing followed yet", files, "", LogListChange::FollowNewest},
        {"followed file still listed", files, "/var/log/auth.log", LogListChange::KeepFollowing},
        {"followed file gone", files, "/var/log/old.log", LogListChange::FollowNewest},
        {"a name is not a path", files, "auth.log", LogListChange::FollowNewest},
        {"empty list", {}, "/var/log/syslog", LogListChange::ShowEmpty},
        {"empty list, nothing followed", {}, "", LogListChange::ShowEmpty},
    };
    for (const auto& c : cases) EXPECT_EQ(logListChange(c.files, c.followed), c.change) << c.name;
}

TEST(LogTailScript, QuotesThePathAndDefaultsTo300Lines) {
    EXPECT_EQ(*logTailScript("/var/log/syslog", 0), "tail -n 300 -- '/var/log/syslog' 2>/dev/null\n");
    // A quote in the path closes the quoted string, adds an escaped quote and opens it again. Zero
    // and negative counts both fall back to 300.
    EXPECT_EQ(*logTailScript("/var/log/it's", -5), "tail -n 300 -- '/var/log/it'\\''s' 2>/dev/null\n");
    EXPECT_EQ(*logTailScript("/var/log/x", 20), "tail -n 20 -- '/var/log/x' 2>/dev/null\n");
    EXPECT_EQ(logTailScript(" ", 10).error().what(), "log path is required");
}

// The discovery script against a stand-in /var/log: the script's paths are
// fixed, so the test rewrites them to a temporary folder.
std::string discoveryIn(const std::string& dir) {
    std::string script = logDiscoveryScript();
    // The 8 is the length of /var/log. Each search starts at the front again, so dir must not
    // contain /var/log itself or the loop would never end.
    for (size_t at; (at = script.find("/var/log")) != std::string::npos;) script.replace(at, 8, dir);
    return script;
}

TEST(LogDiscoveryScript, ListsTextFilesOfEveryFolderNewestFirst) {
    test::TempDir logs;
    auto touch = [&](const std::string& name, const char* stamp) {
        // Written first and dated second, because writing sets the modification time to now.
        logs.write(name, "line\n");
        test::runLocalScript("touch -d '" + std::string(stamp) + "' " + shellQuote(logs.file(name)) + "\n");
    };
    touch("syslog", "2026-12-15 10:00:02");
    touch("Auth.log", "2026-12-15 10:00:01");
    touch("boot.log", "2026-12-15 10:00:01");
    touch("pipe|name.log", "2026-12-15 09:00:00");
    // Dated later than syslog, so one that slipped through would show up ahead of it.
    for (const char* skipped : {"syslog.1.gz", "a.xz", "a.zip", "a.bz2", "a.lz4", "a.zst", "dpkg.log.old"})
        touch(skipped, "2026-12-15 11:00:00");
    std::filesystem::create_directory(logs.file("apt"));
    touch("apt/history.log", "2026-12-15 09:30:00");
    // Login records are known by name too, since an empty one is no text.
    for (const char* records : {"wtmp.1", "faillog"}) touch(records, "2026-12-15 13:00:00");
    touch("empty.log", "2026-12-15 08:00:00");
    logs.write("empty.log", "");
    // Emptying the file changed its time, so it is dated again to stay last.
    test::runLocalScript("touch -d '2026-12-15 08:00:00' " + shellQuote(logs.file("empty.log")) + "\n");
    // Binary files, newest of all, named like logs: login records and a journal.
    std::string record(384, '\0');
    record.replace(0, 5, "pts/0");
    for (const char* binary : {"wtmp", "btmp", "lastlog", "faillog", "journal/x/system.journal", "sa/sa15"}) {
        std::filesystem::create_directories(std::filesystem::path(logs.file(binary)).parent_path());
        logs.write(binary, record + "root\n");
        test::runLocalScript("touch -d '2026-12-15 13:00:00' " + shellQuote(logs.file(binary)) + "\n");
    }

    auto run = test::runLocalScript(discoveryIn(logs.path()));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    auto files = parseRemoteLogFilesOutput(run.output);
    ASSERT_TRUE(files) << files.error().what();
    std::vector<std::string> names;
    for (const auto& f : *files) names.push_back(f.name);
    // Auth.log and boot.log share a time and are expected in name order.
    EXPECT_EQ(names,
              (std::vector<std::string>{"syslog", "Auth.log", "boot.log", "apt/history.log", "pipe|name.log", "empty.log"}));
    EXPECT_EQ(files->at(3).path, logs.file("apt/history.log"));
    EXPECT_EQ(files->at(4).path, logs.file("pipe|name.log"));
    EXPECT_GT(files->front().modTime, files->back().modTime);
}

TEST(LogDiscoveryScript, MissingFolder) {
    // The exit code is not checked here: the failure has to arrive as an error line in the output.
    auto run = test::runLocalScript(discoveryIn("/nonexistent-vx-logs"));
    auto files = parseRemoteLogFilesOutput(run.output);
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error().what(), "/nonexistent-vx-logs not found");
}

TEST(LogTailScript, ReadsTheLastLines) {
    test::TempDir logs;
    std::string text;
    for (int i = 1; i <= 400; ++i) text += "line " + std::to_string(i) + "\n";
    logs.write("big.log", text);
    auto run = test::runLocalScript(*logTailScript(logs.file("big.log"), 0));
    // With 400 lines written, the last 300 are 101 to 400.
    EXPECT_EQ(run.output.substr(0, 9), "line 101\n");
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 300);
}

}  // namespace
}  // namespace vx
