#include <gtest/gtest.h>

#include "app/server_selection.h"

namespace vx {
namespace {

std::vector<Server> servers(std::initializer_list<int64_t> ids) {
    std::vector<Server> out;
    for (int64_t id : ids) {
        Server s;
        s.id = id;
        s.host = "h" + std::to_string(id);
        s.username = "u";
        out.push_back(s);
    }
    return out;
}

std::vector<int64_t> ids(const std::vector<Server>& list) {
    std::vector<int64_t> out;
    for (const auto& s : list) out.push_back(s.id);
    return out;
}

TEST(ServerSelection, FirstListedBecomesPrimaryAtStart) {
    ServerSelection sel;
    auto list = servers({3, 1, 2});
    sel.ensure(list);
    EXPECT_EQ(sel.primary(), 3);
    EXPECT_EQ(ids(sel.selectedFrom(list)), (std::vector<int64_t>{3}));
    ASSERT_TRUE(sel.primaryFrom(list));
    EXPECT_EQ(sel.primaryFrom(list)->id, 3);
}

TEST(ServerSelection, EmptyListClearsEverything) {
    ServerSelection sel;
    sel.select(5);
    sel.ensure({});
    EXPECT_EQ(sel.primary(), 0);
    EXPECT_TRUE(sel.selected().empty());
    EXPECT_FALSE(sel.primaryFrom({}));
}

TEST(ServerSelection, ControlClicksBuildAMultiSelection) {
    // A, B, C in list order with A primary: Ctrl-click C, then B.
    ServerSelection sel;
    auto list = servers({1, 2, 3});
    sel.ensure(list);
    sel.toggle(3);
    sel.toggle(2);
    sel.ensure(list);  // a following page switch keeps all three
    EXPECT_EQ(sel.primary(), 2);
    EXPECT_EQ(ids(sel.selectedFrom(list)), (std::vector<int64_t>{1, 2, 3}));
}

TEST(ServerSelection, ToggleRules) {
    ServerSelection sel;
    sel.select(1);
    sel.toggle(1);  // the only selected server stays selected
    EXPECT_EQ(sel.primary(), 1);
    EXPECT_EQ(sel.selected(), (std::set<int64_t>{1}));

    sel.toggle(2);
    sel.toggle(2);  // removing the primary hands it to a remaining one
    EXPECT_EQ(sel.primary(), 1);
    EXPECT_EQ(sel.selected(), (std::set<int64_t>{1}));

    sel.toggle(2);
    sel.select(2);  // a plain click selects it alone
    EXPECT_EQ(sel.selected(), (std::set<int64_t>{2}));
}

TEST(ServerSelection, DeletedServersLeaveTheSelection) {
    ServerSelection sel;
    auto list = servers({1, 2, 3});
    sel.ensure(list);
    sel.toggle(2);
    sel.toggle(3);
    sel.forget(3);  // the primary was deleted
    EXPECT_EQ(sel.primary(), 0);
    auto remaining = servers({1, 2});
    sel.ensure(remaining);
    EXPECT_EQ(sel.primary(), 1);  // the first listed server at the next load
    EXPECT_EQ(ids(sel.selectedFrom(remaining)), (std::vector<int64_t>{1, 2}));
}

TEST(ServerSelection, SelectedFromFallsBackToThePrimary) {
    ServerSelection sel;
    sel.select(2);
    EXPECT_EQ(ids(sel.selectedFrom(servers({1, 2}))), (std::vector<int64_t>{2}));
    EXPECT_TRUE(sel.selectedFrom(servers({1})).empty());
}

}  // namespace
}  // namespace vx
