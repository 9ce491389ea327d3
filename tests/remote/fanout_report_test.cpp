// Grouping, majority marks, lines, exit status and JSON of fan-out
// results, from hand-made results (no network).
#include <gtest/gtest.h>

#include "remote/fanout_groups.h"
#include "remote/fanout_report.h"

namespace vx {
namespace {

using namespace std::chrono_literals;

FanOutResult exited(const std::string& name, int status, const std::string& output) {
    FanOutResult r;
    r.server.friendlyName = name;
    r.server.host = "10.0.0.1";
    r.server.username = "ops";
    r.state = FanOutState::Exited;
    r.reached = true;
    r.exitStatus = status;
    r.output = output;
    r.duration = 1234ms;
    return r;
}

// Builds on exited() and overrides what differs: there is no output, and the exit status is -1
// because no command finished. reached is separate from the state, since a time-out can happen
// before or after connecting.
FanOutResult unfinished(const std::string& name, FanOutState state, bool reached = false,
                        const std::string& error = "") {
    FanOutResult r = exited(name, -1, "");
    r.state = state;
    r.reached = reached;
    r.error = error;
    return r;
}

TEST(FanOutGroups, MajorityAndMarksByCase) {
    // titles are in group order, biggest group first. majority is an index into those groups, and
    // differs has one entry per server in the order of results.
    struct Case {
        const char* name;
        std::vector<FanOutResult> results;
        std::vector<std::string> titles;
        std::optional<size_t> majority;
        std::vector<bool> differs;
    };
    // A group is formed by state, exit status and output together, so equal output with another
    // exit status is a group of its own. Failures can be the majority too: with two failed
    // connections and one exit 0, the server that worked is the one marked. Waiting and running
    // servers are neither grouped nor marked, so a single finished server already makes a
    // majority.
    const Case cases[] = {
        {"all the same",
         {exited("a", 0, "x\n"), exited("b", 0, "x\n"), exited("c", 0, "x\n")},
         {"3 servers: same output (exit 0)"},
         0,
         {false, false, false}},
        {"one differs in output",
         {exited("a", 0, "x\n"), exited("b", 0, "y\n"), exited("c", 0, "x\n")},
         {"2 servers: same output (exit 0)", "1 server: exit 0"},
         0,
         {false, true, false}},
        {"same output, other exit status",
         {exited("a", 0, "x\n"), exited("b", 1, "x\n"), exited("c", 0, "x\n")},
         {"2 servers: same output (exit 0)", "1 server: exit 1"},
         0,
         {false, true, false}},
        {"a tie has no majority and marks everyone",
         {exited("a", 0, "x\n"), exited("b", 0, "y\n")},
         {"1 server: exit 0", "1 server: exit 0"},
         std::nullopt,
         {true, true}},
        {"failures group by state, not by their texts",
         {unfinished("a", FanOutState::ConnectFailed, false, "connect to a: refused"),
          unfinished("b", FanOutState::ConnectFailed, false, "connect to b: refused"), exited("c", 0, "")},
         {"2 servers: failed to connect", "1 server: exit 0"},
         0,
         {false, false, true}},
        {"unfinished servers belong to no group",
         {exited("a", 0, "x\n"), unfinished("b", FanOutState::Running), unfinished("c", FanOutState::Waiting)},
         {"1 server: exit 0"},
         0,
         {false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FanOutSummary s = summariseFanOut(c.results);
        std::vector<std::string> titles;
        for (const auto& g : s.groups) titles.push_back(fanOutGroupTitle(g));
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(s.majority, c.majority);
        // Checked for each server, those outside any group included, for which differs must answer
        // false.
        for (size_t i = 0; i < c.results.size(); ++i) EXPECT_EQ(s.differs(i), c.differs[i]) << i;
    }
}

TEST(FanOutReport, ExitStatusOfTheRun) {
    struct Case {
        const char* name;
        std::vector<FanOutResult> results;
        int status;
    };
    // The worst outcome decides, in the order 255, 1, 0. A server counts as unreachable if
    // connecting failed or time ran out before it was reached; reached alone is not enough, since
    // a refused elevation is unreached as well but gives 1. An empty run has nothing that failed
    // and gives 0.
    const Case cases[] = {
        {"every server exit 0", {exited("a", 0, ""), exited("b", 0, "")}, 0},
        {"one command failed", {exited("a", 0, ""), exited("b", 2, "")}, 1},
        {"ran but cut off", {exited("a", 0, ""), unfinished("b", FanOutState::TimedOut, true)}, 1},
        {"refused elevation, never dialled", {exited("a", 0, ""), unfinished("b", FanOutState::Failed, false)}, 1},
        {"unreachable wins over failed",
         {exited("a", 3, ""), unfinished("b", FanOutState::ConnectFailed)}, 255},
        {"silent before connecting", {exited("a", 0, ""), unfinished("b", FanOutState::TimedOut, false)}, 255},
        {"no servers", {}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(fanOutExitStatus(c.results), c.status) << c.name;
}

TEST(FanOutReport, LinePerServer) {
    // The preview is the first line that isn't blank, trimmed: the leading newline is skipped and
    // "  first line  " loses its outer blanks. The name is padded to the width passed in, so
    // "web1" gets two blanks to fill 6 before the column gap.
    FanOutResult ok = exited("web1", 0, "\n  first line  \nsecond\n");
    EXPECT_EQ(fanOutLine(ok, 6), "web1    exit 0             1.2s    first line");
    // Without output, the error takes the place of the preview.
    FanOutResult dead = unfinished("db", FanOutState::ConnectFailed, false, "connect to ops@10.0.0.1: refused");
    // Durations are rounded to a tenth of a second, so 50ms shows as 0.1s and not as 0.0s.
    dead.duration = 50ms;
    EXPECT_EQ(fanOutLine(dead, 6), "db      failed to connect  0.1s    connect to ops@10.0.0.1: refused");
    FanOutResult quiet = exited("", 0, "");  // no friendly name: user@host
    // The label has 12 characters against a width of 4: it is not cut, it pushes the columns to
    // the right. With neither output nor error the line ends after the duration, without trailing
    // blanks.
    EXPECT_EQ(fanOutLine(quiet, 4), "ops@10.0.0.1  exit 0             1.2s");
}

TEST(FanOutReport, SummaryAndJson) {
    std::vector<FanOutResult> results = {exited("a", 0, "same\n"), exited("b", 0, "same\n"),
                                         exited("c", 1, "other \"q\"\n")};
    std::string summary = fanOutSummaryText(results, summariseFanOut(results));
    // Output appears once per group, each line behind a bar, so it can't be mistaken for a heading
    // or a list of names.
    EXPECT_EQ(summary,
              "== 2 servers: same output (exit 0)  [majority]\n"
              "   a, b\n"
              "   | same\n"
              "== 1 server: exit 1  [differs]\n"
              "   c\n"
              "   | other \"q\"\n");
    FanOutJob job{.title = "echo", .command = "echo"};
    std::string json = fanOutJson(job, results);
    EXPECT_NE(json.find("\"exitStatus\": 1,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"name\": \"c\", \"userLabel\": \"ops@10.0.0.1\", \"state\": \"exited\", \"exitStatus\": 1"),
              std::string::npos)
        << json;
    // Quotes and line breaks in the output have to be escaped, or the JSON would not parse.
    EXPECT_NE(json.find("\"output\": \"other \\\"q\\\"\\n\""), std::string::npos) << json;
    // members holds positions in the list of results, not server ids: [0, 1] stands for "a" and
    // "b".
    EXPECT_NE(json.find("{\"title\": \"2 servers: same output (exit 0)\", \"state\": \"exited\", \"exitStatus\": 0, "
                        "\"majority\": true, \"members\": [0, 1]"),
              std::string::npos)
        << json;
    std::string text = fanOutTextReport(job, results);
    // Unlike the summary, the text report gives each server its own heading and prints the output
    // as it is, without bars.
    EXPECT_NE(text.find("--- c (exit 1, 1.2s)\nother \"q\"\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace vx
