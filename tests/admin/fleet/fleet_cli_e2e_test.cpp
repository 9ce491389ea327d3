// `vexarinctl fleet` against the same 22 servers: the table with a row per
// server as it answers, the JSON in server order, the exit status, and the
// choice of servers by name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "admin/fleet/fleet_servers.h"
#include "admin/support/local_shell.h"
#include "common/text.h"
#include "remote/remote_cancel.h"

namespace vx {
namespace {

// Runs the command at VX_CTL through the local shell and judges it by its exit status and standard
// output. SetUp makes a private home, starts the loopback servers, whose records go into that
// home's store, and closes the store before the command opens it. The tests then compare what ctl
// returns with the server list the fixture still holds in memory. TearDown drops the servers
// before the home their store lives in, and resumes remote work because their destructor cancels
// it.
class FleetCliE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root (test sshd)";
        resumeRemoteWork();
        home_ = std::make_unique<test::TempHome>();
        auto f = test::FleetServers::start();
        ASSERT_TRUE(f) << f.error().what();
        fleet_ = std::move(*f);
        ASSERT_TRUE(fleet_->closeStore());
    }
    void TearDown() override {
        fleet_.reset();
        resumeRemoteWork();
        home_.reset();
    }
    // The arguments go in unquoted so the shell splits them into words, and stderr is dropped so
    // that the JSON checks see nothing but the command's standard output.
    test::ShellRun ctl(const std::string& args) {
        return test::runLocalScript(shellQuote(VX_CTL) + " fleet " + args + " 2>/dev/null\n");
    }

    std::unique_ptr<test::TempHome> home_;
    std::unique_ptr<test::FleetServers> fleet_;
};

TEST_F(FleetCliE2E, TableJsonAndExitStatus) {
    const auto start = std::chrono::steady_clock::now();
    auto table = ctl("");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(table.exitCode, 255) << "unreachable servers\n" << table.output;
    auto lines = splitLines(table.output);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(startsWith(lines[0], "Server")) << lines[0];
    EXPECT_NE(lines[0].find("Failed units"), std::string::npos);
    // A row per server, the answering ones before the silent ones' timeouts.
    std::vector<std::string> rowOrder;
    // Cutting each row to five characters leaves just its group, so node-07 becomes node-. The
    // header and other lines are skipped.
    for (const auto& l : lines)
        if (startsWith(l, "node-") || startsWith(l, "dead-") || startsWith(l, "hung-")) rowOrder.push_back(l.substr(0, 5));
    ASSERT_EQ(rowOrder.size(), fleet_->all().size()) << table.output;
    // lastNode ends as the index of the last answering row and firstHung as that of the first
    // silent one. The dead- rows may fall anywhere.
    size_t lastNode = 0, firstHung = rowOrder.size();
    for (size_t i = 0; i < rowOrder.size(); ++i) {
        if (rowOrder[i] == "node-") lastNode = i;
        if (rowOrder[i] == "hung-") firstHung = std::min(firstHung, i);
    }
    EXPECT_LT(lastNode, firstHung) << table.output;
    EXPECT_NE(table.output.find("error: no answer within 10 s"), std::string::npos) << table.output;
    EXPECT_LT(took, std::chrono::seconds(40)) << "the silent servers must not keep the command waiting";

    auto json = ctl("--json");
    EXPECT_EQ(json.exitCode, 255);
    ASSERT_TRUE(startsWith(json.output, "[\n  {\"id\":")) << json.output;
    // In server order, every server once.
    size_t at = 0;
    // Each search starts at the previous hit, so an entry printed too early is not found. The
    // comma in the key keeps id 1 from matching id 12.
    for (const Server& s : fleet_->all()) {
        const std::string key = "{\"id\":" + std::to_string(s.id) + ",";
        const size_t found = json.output.find(key, at);
        ASSERT_NE(found, std::string::npos) << s.friendlyName << "\n" << json.output;
        at = found;
        // An entry takes one line; cutting there keeps the checks below from matching a
        // neighbour's fields.
        const size_t end = json.output.find('\n', found);
        const std::string entry = json.output.substr(found, end - found);
        SCOPED_TRACE(entry);
        if (fleet_->answers(s)) {
            EXPECT_NE(entry.find("\"reachable\":true,\"state\":\"yes\""), std::string::npos);
            EXPECT_NE(entry.find("\"fullestDisk\":{\"mount\":"), std::string::npos);
            EXPECT_NE(entry.find("\"systemd\":false,\"failedUnits\":null"), std::string::npos) << "no systemd here";
            EXPECT_EQ(entry.find("\"lastAnswer\":null"), std::string::npos);
        } else {
            EXPECT_NE(entry.find("\"reachable\":false,\"state\":\"no\""), std::string::npos);
            EXPECT_NE(entry.find("\"lastAnswer\":null}"), std::string::npos);
        }
    }
    EXPECT_TRUE(json.output.ends_with("}\n]\n"));
}

TEST_F(FleetCliE2E, NamedServersAndUsage) {
    std::vector<std::string> names;
    for (const Server& s : fleet_->all())
        if (fleet_->answers(s) && names.size() < 3) names.push_back(s.friendlyName);
    auto some = ctl(names[0] + " " + names[1] + " " + names[2]);
    EXPECT_EQ(some.exitCode, 0) << some.output;
    // One header line and three rows make four newlines.
    EXPECT_EQ(std::count(some.output.begin(), some.output.end(), '\n'), 4) << some.output;

    std::string deadName;
    for (const Server& s : fleet_->all())
        if (fleet_->refuses(s)) deadName = s.friendlyName;
    // One refusing server among answering ones is enough for 255. A refused connection also fails
    // without waiting out the probe timeout.
    auto dead = ctl(names[0] + " " + deadName + " --json");
    EXPECT_EQ(dead.exitCode, 255) << dead.output;

    // A malformed command line gives 2, including a tag combined with a server name; a well-formed
    // one that matches no server gives 1.
    struct {
        const char* args;
        int exit;
    } bad[] = {{"--tag", 2}, {"--tag web node-01", 2}, {"--bogus", 2}, {"--tag nobody-has-it", 1}, {"no-such-server", 1}};
    for (const auto& b : bad) EXPECT_EQ(ctl(b.args).exitCode, b.exit) << b.args;
}

}  // namespace
}  // namespace vx
