// vexarinctl run / task on many servers, as the built program, against a
// fleet of throw-away sshds: 22 live endpoints tagged "web", two refusing
// ports and one silent port tagged "dead".
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <cstdio>
#include <map>
#include <regex>
#include <set>

#include "common/text.h"
#include "store/store.h"
#include "support/ssh_test_fleet.h"

namespace vx {
namespace {

using Clock = std::chrono::steady_clock;

using CliResult = test::CommandRun;

// Joins args unquoted into a shell command line, so callers do their own quoting. Standard input
// comes from /dev/null, so the program reads end of file at once instead of waiting for input or
// eating the test runner's.
CliResult vexarinctl(const std::string& args) {
    return test::runCapturing(std::string(VX_VEXARINCTL) + " " + args + " </dev/null");
}

// Drops empty lines, so the blank lines that set off the summary groups do not shift the indexes
// the tests use.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    for (const auto& l : splitLines(text))
        if (!l.empty()) out.push_back(l);
    return out;
}

// Set-up asks the fleet for endpoints 0 to 21, so this has to agree with start(2, 11), whose
// arguments multiply to 22. The tests also write the number out in expected texts such as "21
// servers" and "22 servers".
constexpr size_t kLive = 22;

class FanOutCli : public ::testing::Test {
protected:
    // Runs once for the whole suite. Every test then reads the same fleet and stored servers, so a
    // test that changed either would affect those after it.
    static void SetUpTestSuite() {
        // Made before the store is opened and deleted last in the teardown, so the home outlives
        // everything else set up here.
        home_ = new test::TempHome();
        refusing_[0] = new test::RefusingLoopbackPort();
        refusing_[1] = new test::RefusingLoopbackPort();
        silent_ = new test::SilentLoopbackPort();
        auto fleet = test::SshTestFleet::start(2, 11);
        ASSERT_TRUE(fleet) << fleet.error().what();
        // The static pointer takes over ownership from the result object, which ends with this
        // function; TearDownTestSuite deletes it.
        fleet_ = fleet->release();
        auto store = Store::open();
        ASSERT_TRUE(store) << store.error().what();
        // web01..web03 (tagged db too) log in as the test user with its
        // password, the others as root with the fixture's key (password
        // logins crawl when many run at once on a loaded machine).
        for (size_t i = 0; i < kLive; ++i) {
            Server u = i < 3 ? fleet_->userServer(i) : fleet_->rootServer(i);
            // Names count from 1 and endpoints from 0, so endpoint 4 is web05. The tests rely on
            // that shift when they pick the odd server.
            auto s = (*store)->addServer(strprintf("web%02zu", i + 1), "", u.privateKey, u.host, u.username,
                                         u.password);
            ASSERT_TRUE(s) << s.error().what();
            ASSERT_TRUE((*store)->updateServerTags(s->id, i < 3 ? std::vector<std::string>{"web", "db"}
                                                                : std::vector<std::string>{"web"}));
        }
        Server u = fleet_->userServer(0);
        // Ports and names pair up by index: the two refusing ports become dead1 and dead2, the
        // silent one mute1. With these three, --all covers 25 servers.
        int ports[] = {refusing_[0]->port(), refusing_[1]->port(), silent_->port()};
        const char* names[] = {"dead1", "dead2", "mute1"};
        for (int k = 0; k < 3; ++k) {
            auto s = (*store)->addServer(names[k], "", "", "127.0.0.1:" + std::to_string(ports[k]), u.username,
                                         u.password);
            ASSERT_TRUE(s) << s.error().what();
            ASSERT_TRUE((*store)->updateServerTags(s->id, {"dead"}));
        }
        ASSERT_TRUE((*store)->addTaskScript("hello", "echo hello from task\nexit 0"));
        // The tests reach the store through vexarinctl, a separate process, so this handle is
        // closed first, and a failing close is reported here.
        ASSERT_TRUE((*store)->close());
    }
    // Pointers that set-up never reached are still null, and deleting null does nothing, so this
    // also works after a set-up that stopped early.
    static void TearDownTestSuite() {
        delete fleet_;
        delete silent_;
        delete refusing_[0];
        delete refusing_[1];
        delete home_;
    }

    // "case ... echo same", with endpoint `odd` printing "odd", exit 3.
    static std::string oddCommand(size_t odd) {
        return shellQuote("case \"$SSH_CONNECTION\" in *\" " + fleet_->ip(odd) +
                          " \"*) echo odd; exit 3;; esac; echo same");
    }

    static test::TempHome* home_;
    static test::SshTestFleet* fleet_;
    static test::RefusingLoopbackPort* refusing_[2];
    static test::SilentLoopbackPort* silent_;
};
test::TempHome* FanOutCli::home_ = nullptr;
test::SshTestFleet* FanOutCli::fleet_ = nullptr;
test::RefusingLoopbackPort* FanOutCli::refusing_[2] = {nullptr, nullptr};
test::SilentLoopbackPort* FanOutCli::silent_ = nullptr;

TEST_F(FanOutCli, RunOnATagPrintsALinePerServerThenTheGroups) {
    // Endpoint 4 is web05, the one server expected to print "odd" and exit 3.
    auto r = vexarinctl("run --tag web -- " + oddCommand(4));
    // Every server was reached but one command failed, which gives 1; the 3 from web05 is not
    // passed through.
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    auto all = lines(r.out);
    ASSERT_GE(all.size(), kLive);
    const std::regex line(R"((web\d\d) +exit (\d+) +\d+\.\ds +(\S+))");
    std::set<std::string> seen;
    // Server lines come in the order servers finish, so the loop checks each by its name and not
    // by position. The summary starts only after these 22 lines.
    for (size_t i = 0; i < kLive; ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(all[i], m, line)) << all[i];
        const bool odd = m[1] == "web05";
        EXPECT_EQ(m[2], odd ? "3" : "0") << all[i];
        EXPECT_EQ(m[3], odd ? "odd" : "same") << all[i];
        seen.insert(m[1]);
    }
    // A server printed twice in place of another would pass the loop above, but leave only 21
    // names in the set.
    EXPECT_EQ(seen.size(), kLive) << "one line per server";
    EXPECT_NE(r.out.find("\n== 21 servers: same output (exit 0)  [majority]\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n== 1 server: exit 3  [differs]\n   web05\n   | odd\n"), std::string::npos) << r.out;
}

TEST_F(FanOutCli, ExitStatusZeroOneOr255) {
    struct Case {
        std::string args;
        int status;
        size_t lines;  // server lines expected
    };
    // The statuses are 0 when all commands succeed, 1 when one fails and 255 when a server cannot
    // be reached, even if another succeeded. Single quotes keep $(id -u) from the local shell, so
    // it runs on the db servers, which log in as the test user: not uid 0 normally, uid 0 with
    // --elevated.
    const Case cases[] = {
        {"run --tag web -- true", 0, kLive},
        {"run web01,web02,3 -- 'exit 1'", 1, 3},
        {"run --tag db --parallel 1 -- 'test $(id -u) -ne 0'", 0, 3},
        {"run --tag db --elevated -- 'test $(id -u) -eq 0'", 0, 3},
        {"run web01,dead1 -- true", 255, 2},
        {"run web01 --json -- true", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        auto r = vexarinctl(c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        size_t serverLines = 0;
        // Only a name followed by a result and a time counts. Group headings begin with "==" and a
        // number, and member and output lines are indented, so none of them match. With --json no
        // such line is expected.
        for (const auto& l : lines(r.out))
            if (std::regex_match(l, std::regex(R"(\S+ +(exit \d+|failed to connect|timed out) +\d+\.\ds.*)")))
                ++serverLines;
        EXPECT_EQ(serverLines, c.lines) << r.out;
    }
}

TEST_F(FanOutCli, DeadAndSilentServersAreBoundedAndDoNotHoldTheOthers) {
    const auto begin = Clock::now();
    auto r = vexarinctl("run --all --timeout 15 -- 'echo ok'");
    const auto took = Clock::now() - begin;
    EXPECT_EQ(r.status, 255) << r.out << r.err;
    auto all = lines(r.out);
    ASSERT_GE(all.size(), kLive + 3);
    // Lines come as servers finish: every live server before the silent one.
    size_t muteAt = all.size();
    // The trailing space and the match at the line's start pick out the result line; the summary
    // shows mute1 indented.
    for (size_t i = 0; i < all.size(); ++i)
        if (startsWith(all[i], "mute1 ")) muteAt = i;
    // The 22 live and 2 refused servers take indexes 0 to 23, so the silent one has to be at 24.
    EXPECT_EQ(muteAt, kLive + 2) << r.out;
    EXPECT_TRUE(std::regex_match(all[muteAt], std::regex(R"(mute1 +timed out +15\.\ds.*)"))) << all[muteAt];
    for (const char* dead : {"dead1", "dead2"}) {
        auto it = std::find_if(all.begin(), all.end(), [&](const std::string& l) { return startsWith(l, dead); });
        ASSERT_NE(it, all.end());
        EXPECT_NE(it->find("failed to connect"), std::string::npos) << *it;
        EXPECT_NE(it->find("Connection refused"), std::string::npos) << *it;
    }
    EXPECT_NE(r.out.find("== 22 servers: same output (exit 0)  [majority]\n"), std::string::npos) << r.out;
    // Members follow the server list, which sorts by address: the ports
    // the test picked decide which dead server comes first.
    EXPECT_TRUE(r.out.find("== 2 servers: failed to connect  [differs]\n   dead1, dead2\n") != std::string::npos ||
                r.out.find("== 2 servers: failed to connect  [differs]\n   dead2, dead1\n") != std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("== 1 server: timed out  [differs]\n   mute1\n"), std::string::npos) << r.out;
    // The silent server alone uses up the 15 seconds; the other 10 are the allowance for
    // everything else, including start-up and a loaded machine.
    EXPECT_LT(took, std::chrono::seconds(15 + 10));
}

TEST_F(FanOutCli, JsonDocumentParses) {
    // Endpoint 0 is web01, so this time the odd server is web01 and web02 stands for the majority.
    auto r = vexarinctl("run --all --timeout 10 --json -- " + oddCommand(0));
    EXPECT_EQ(r.status, 255) << r.err;
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << r.out;
    QJsonObject root = doc.object();
    EXPECT_EQ(root["exitStatus"].toInt(), 255);
    QJsonArray servers = root["servers"].toArray();
    ASSERT_EQ(servers.size(), static_cast<int>(kLive + 3));
    std::map<std::string, QJsonObject> byName;
    for (const auto& v : servers) byName[v.toObject()["name"].toString().toStdString()] = v.toObject();
    EXPECT_EQ(byName["web01"]["exitStatus"].toInt(), 3);
    EXPECT_EQ(byName["web01"]["output"].toString(), "odd\n");
    EXPECT_TRUE(byName["web01"]["differs"].toBool());
    EXPECT_EQ(byName["web02"]["state"].toString(), "exited");
    EXPECT_EQ(byName["web02"]["output"].toString(), "same\n");
    EXPECT_FALSE(byName["web02"]["differs"].toBool());
    EXPECT_EQ(byName["dead1"]["state"].toString(), "connect-failed");
    // A server that was never reached has no exit status. The test asks for null because toInt()
    // would turn null into 0, which looks like success.
    EXPECT_TRUE(byName["dead1"]["exitStatus"].isNull());
    EXPECT_EQ(byName["mute1"]["state"].toString(), "timed-out");
    QJsonArray groups = root["groups"].toArray();
    // The four groups are 21 alike, web01 alone, the two refused and the silent one: 21 + 1 + 2 +
    // 1 = 25 servers.
    ASSERT_EQ(groups.size(), 4);
    EXPECT_EQ(groups[0].toObject()["title"].toString(), "21 servers: same output (exit 0)");
    EXPECT_TRUE(groups[0].toObject()["majority"].toBool());
    EXPECT_EQ(groups[0].toObject()["members"].toArray().size(), 21);
}

TEST_F(FanOutCli, SavedTaskOnManyAndTheSingleServerFormsAsBefore) {
    // Three servers carry the db tag, so with --parallel 2 one has to wait for a free place, and
    // the summary must still hold all three in list order.
    auto r = vexarinctl("task hello --on --tag db --parallel 2");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("== 3 servers: same output (exit 0)  [majority]\n   web01, web02, web03\n"
                         "   | hello from task\n"),
              std::string::npos)
        << r.out;
    r = vexarinctl("task hello --on --tag nosuch");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no server has the tag \"nosuch\""), std::string::npos) << r.err;
    r = vexarinctl("task nosuch --on --all");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("task not found: \"nosuch\""), std::string::npos) << r.err;

    // The one-server forms print the command's own output, as they did.
    r = vexarinctl("task web01 hello");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "hello from task\n");
    // With a single server the remote status comes back unchanged, here 5, while a run on many
    // servers reports a failed command as 1.
    r = vexarinctl("run web01 -- 'echo hi; exit 5'");
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, "hi\n");
    r = vexarinctl("run dead1 -- true");
    // The failed connection shows in the status alone; standard output stays empty, as it carries
    // only the command's own output.
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
}

// --stream: each line as it comes, headed by its server, so a slow
// server's first line shows long before it ends; a last line without a
// newline is ended when its server finishes, before the server's line.
TEST_F(FanOutCli, StreamPrintsEveryServersLinesAsTheyCome) {
    // Endpoint 4 is web05, which prints b1 after about 1 second and ends. web04 prints a1 at once
    // and a2, without a newline, after 3. The gaps of 1 and 2 seconds keep the expected order
    // steady despite small differences in connection time.
    const std::string command = shellQuote("case \"$SSH_CONNECTION\" in *\" " + fleet_->ip(4) +
                                           " \"*) sleep 1; echo b1;; *) echo a1; sleep 3; printf a2;; esac");
    auto r = vexarinctl("run web04,web05 --stream -- " + command);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::regex finished(R"(web0[45] +exit 0 +\d+\.\ds +\S+)");
    std::vector<std::string> got;
    for (const auto& l : lines(r.out)) {
        if (l.starts_with("==") || l.starts_with("   ")) break;  // the summary
        // Run times vary, so a result line is cut to its five-letter name plus " done", which lets
        // the whole sequence be compared exactly.
        got.push_back(std::regex_match(l, finished) ? l.substr(0, 5) + " done" : l);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"web04  | a1", "web05  | b1", "web05 done", "web04  | a2", "web04 done"}))
        << r.out;
}

TEST_F(FanOutCli, UsageErrors) {
    struct Case {
        const char* args;
        int status;
        const char* err;
    };
    // Status 2 goes with a command line that cannot be parsed, such as a missing command or a bad
    // option value; status 1 with a choice of servers that fails. 'Bad Tag' comes back as "bad
    // tag", so the message shows the tag in lower case.
    const Case cases[] = {
        {"run --tag web", 2, "usage: vexarinctl run"},
        {"run --tag web --parallel 0 -- true", 2, "--parallel wants a number from 1 to 256, not \"0\""},
        {"run --tag web --timeout -1 -- true", 2, "--timeout wants seconds above 0, not \"-1\""},
        {"run --tag web --bogus -- true", 2, "unknown option --bogus"},
        {"run --tag web --all -- true", 1, "give exactly one of --tag, --all or a server list"},
        {"run --tag 'Bad Tag' -- true", 1, "tag \"bad tag\" may hold only"},
        {"run web01,nosuch -- true", 1, "server not found: \"nosuch\""},
        {"task hello --on", 2, "usage: vexarinctl task NAME --on"},
        {"run --tag web --stream --json -- true", 2, "give --stream or --json, not both"},
    };
    for (const auto& c : cases) {
        auto r = vexarinctl(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << "\n" << r.err;
        // Errors go to standard error only, so a script reading the output gets nothing to mistake
        // for results.
        EXPECT_EQ(r.out, "") << c.args;
    }
}

}  // namespace
}  // namespace vx
