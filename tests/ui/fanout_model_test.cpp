// The result rows' handling of output that streams in while servers run.
#include <gtest/gtest.h>

#include "ui/fanout_model.h"

namespace vx {
namespace {

FanOutResult withState(FanOutState state, std::string output = {}) {
    FanOutResult r;
    r.server.host = "h";
    r.state = state;
    r.exitStatus = state == FanOutState::Exited ? 0 : -1;
    r.output = std::move(output);
    return r;
}

// Output may be taken in before the news that its server started (both
// come by queued calls); that news carries no output and must not wipe
// it. The final result replaces it and later pieces are refused.
TEST(FanOutResultsModel, StreamedOutputSurvivesTheStartAndYieldsToTheEnd) {
    FanOutResultsModel model;
    model.setResults({withState(FanOutState::Waiting), withState(FanOutState::Waiting)});
    EXPECT_TRUE(model.appendOutput(1, "one\n"));
    model.update(1, withState(FanOutState::Running));
    EXPECT_TRUE(model.appendOutput(1, "two\n"));
    EXPECT_EQ(model.results()[1].output, "one\ntwo\n");
    EXPECT_EQ(model.index(model.rowOf(1), FanOutResultsModel::OutputColumn).data().toString(), "one");
    EXPECT_EQ(model.index(model.rowOf(1), FanOutResultsModel::TimeColumn).data().toString(), "0s") << "time so far";
    EXPECT_EQ(model.index(model.rowOf(0), FanOutResultsModel::TimeColumn).data().toString(), "") << "waiting";

    model.update(1, withState(FanOutState::Exited, "one\ntwo\nthree\n"));
    EXPECT_FALSE(model.appendOutput(1, "late\n"));
    EXPECT_EQ(model.results()[1].output, "one\ntwo\nthree\n");
    EXPECT_EQ(model.index(model.rowOf(1), FanOutResultsModel::TimeColumn).data().toString(), "0.0s");
    EXPECT_FALSE(model.appendOutput(7, "x"));
    EXPECT_EQ(model.results()[0].output, "");
}

}  // namespace
}  // namespace vx
