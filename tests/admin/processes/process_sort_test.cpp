/*
 * Checks what the process table shows and in which order: sorting, filtering, the effect of header
 * clicks, the text of each cell, the status lines and the CPU colours. Sort and filter tests share
 * one small list and compare results by PID. The click test carries its state from one case to the
 * next, while the other tables have independent cases.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "admin/processes/process_display.h"
#include "admin/processes/process_sort.h"

namespace vx {
namespace {

// The order of the rows matters: 312 precedes 45 with equal CPU, which makes the stable sort
// visible. "Nginx" and "Alice" check that case is ignored, and the last row has neither command
// line nor owner.
const std::vector<ProcessInfo> kList = {
    {312, 5.0, 1.0, "9:00", "00:00:09", "Nginx", "/usr/sbin/nginx -g daemon", "www-data"},
    {1200, 50.0, 0.5, "10:00", "00:01:00", "bash", "-bash", "Alice"},
    {7, 0.0, 3.0, "1-00:00:00", "00:00:01", "systemd", "/sbin/init", "root"},
    {45, 5.0, 0.0, "00:05", "00:00:00", "kworker/0:1", "", ""},
};

std::vector<int> pids(const std::vector<ProcessInfo>& v) {
    std::vector<int> out;
    for (const auto& p : v) out.push_back(p.pid);
    return out;
}

TEST(SortProcesses, Table) {
    struct Case { const char* key; bool desc; std::vector<int> want; } cases[] = {
        {"pid", false, {7, 45, 312, 1200}},
        {"pid", true, {1200, 312, 45, 7}},
        {"cpu", false, {7, 312, 45, 1200}},  // 312 and 45 tie; stable keeps input order
        {"mem", true, {7, 312, 1200, 45}},
        {"name", false, {1200, 45, 312, 7}},  // lower-cased: bash, kworker, nginx, systemd
        {"path", false, {45, 1200, 7, 312}},  // "", "-bash", "/sbin/init", "/usr/..."
        {"user", false, {45, 1200, 7, 312}},  // lower-cased: "", alice, root, www-data
        {"user", true, {312, 7, 1200, 45}},
        {"elapsed", false, {45, 7, 1200, 312}},  // text order: "00:05" < "1-00..." < "10:00" < "9:00"
        {"cputime", true, {1200, 312, 7, 45}},
        {"bogus", true, {1200, 312, 45, 7}},  // as cpu
    };
    for (const auto& c : cases) {
        // sortProcesses works in place, so each case starts from a fresh copy. Otherwise the tie
        // between 312 and 45 would depend on the case before.
        auto v = kList;
        sortProcesses(v, c.key, c.desc);
        EXPECT_EQ(pids(v), c.want) << c.key << " " << c.desc;
    }
}

TEST(CompareHelpers, Table) {
    EXPECT_EQ(compareInt(1, 2), -1);
    EXPECT_EQ(compareInt(2, 1), 1);
    EXPECT_EQ(compareInt(3, 3), 0);
    EXPECT_EQ(compareFloat(0.1, 0.2), -1);
    // NaN compares equal to any number, so it never decides an order by itself.
    EXPECT_EQ(compareFloat(NAN, 1.0), 0);
    EXPECT_EQ(compareFloat(1.0, NAN), 0);
}

TEST(SortProcesses, NanDoesNotBreakSorting) {
    std::vector<ProcessInfo> v;
    // 0, 3, 6 and so on up to 99 become NaN. Where these rows end up is left open, and the check
    // is that the sort returns with every row present.
    for (int i = 0; i < 100; ++i) v.push_back({i, i % 3 == 0 ? NAN : double(i), 0, "", "", "", ""});
    sortProcesses(v, "cpu", true);
    EXPECT_EQ(v.size(), 100u);
}

// A blank query keeps the whole list. Otherwise the trimmed query is looked for, ignoring case, in
// PID, name and command line, and the hits stay in input order.
TEST(FilterProcesses, Table) {
    struct Case { const char* query; std::vector<int> want; } cases[] = {
        {"", {312, 1200, 7, 45}},
        {"   ", {312, 1200, 7, 45}},
        {"12", {312, 1200}},  // partial PID match
        {" NGINX ", {312}},
        {"daemon", {312}},
        {"kworker/0", {45}},
        {"zzz", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(pids(filterProcesses(kList, c.query)), c.want) << c.query;
}

TEST(ToggledOrder, HeaderClicks) {
    // Each click starts from the order the previous one left.
    struct Case { const char* key; ProcessOrder want; } clicks[] = {
        {"cpu", {"cpu", false}},      // the current column flips
        {"name", {"name", false}},    // a text column starts ascending
        {"name", {"name", true}},
        {"mem", {"mem", true}},       // memory starts with the largest
        {"pid", {"pid", false}},
        {"elapsed", {"elapsed", false}},
        {"elapsed", {"elapsed", true}},
        {"user", {"user", false}},    // owners start ascending, like names
        {"user", {"user", true}},
    };
    // The default order is CPU descending, so the first click, on "cpu" itself, turns it to
    // ascending.
    ProcessOrder order;
    EXPECT_EQ(order, (ProcessOrder{"cpu", true}));
    for (const auto& c : clicks) {
        // The result is fed back in, so the cases cannot be reordered. The second "name" click
        // gives descending only because the first one left the order at name ascending.
        order = toggledOrder(order, c.key);
        EXPECT_EQ(order, c.want) << c.key;
    }
}

// The expected cells follow the columns on screen, not the fields of ProcessInfo, where the owner
// comes last. Text is trimmed and percentages get one decimal, so 12.34 shows as "12.3%".
TEST(ProcessCellText, Table) {
    const ProcessInfo full{812, 12.34, 4.0, "2-03:04:05", "01:02:03", "nginx", "nginx: worker", "www-data"};
    const ProcessInfo bare{9, 0, 0, "  ", "", " kworker/0:1 ", "  ", " root "};
    // The owner is left out of the initializer and stays empty. With no name to fall back on
    // either, the command cell is empty, while the name cell shows "-".
    const ProcessInfo nameless{10, 0, 0, "00:01", "00:00:00", "", ""};
    struct Case { const ProcessInfo& p; std::array<const char*, 8> want; } cases[] = {
        {full, {"nginx", "812", "www-data", "12.3%", "4.0%", "2-03:04:05", "01:02:03", "nginx: worker"}},
        {bare, {"kworker/0:1", "9", "root", "0.0%", "0.0%", "-", "-", "kworker/0:1"}},  // no command line: the name
        {nameless, {"-", "10", "-", "0.0%", "0.0%", "00:01", "00:00:00", ""}},  // no owner reported: "-"
    };
    for (const auto& c : cases)
        for (size_t col = 0; col < kProcessColumns.size(); ++col)
            EXPECT_EQ(processCellText(c.p, col), c.want[col]) << c.p.pid << " column " << col;
    // An index one past the last column gives an empty text instead of reading beyond the table.
    EXPECT_EQ(processCellText(full, kProcessColumns.size()), "");
    // The header: the owner after the PID, sorted by its own key.
    EXPECT_STREQ(kProcessColumns[kUserColumn].title, "USER");
    EXPECT_STREQ(kProcessColumns[kUserColumn].key, "user");
    EXPECT_TRUE(kProcessColumns[kUserColumn].leading);
}

TEST(ProcessTexts, StatusAndFilterLines) {
    EXPECT_EQ(processStatusText(42, false), "42 process(es), updating every 3 seconds");
    EXPECT_EQ(processStatusText(0, false), "0 process(es), updating every 3 seconds");
    // When paused, the count is not shown at all.
    EXPECT_EQ(processStatusText(42, true), "Updates paused");
    // The query is quoted as typed, with its outer blanks, although the filter itself trims it.
    EXPECT_EQ(processFilterText(2, " Sleep "), "2 process(es) match \" Sleep \"");
    EXPECT_EQ(processFilterText(0, "a\"b\\"), "0 process(es) match \"a\\\"b\\\\\"");
}

// Each bound still has the colour of the band below it: 50 is green, 50.1 orange, 75 orange and
// 75.1 red. Nothing caps the value, so 400 is red too.
TEST(CpuColorForValue, BoundsAreExclusive) {
    const Rgba red{239, 68, 68, 255}, orange{249, 115, 22, 255}, green{34, 197, 94, 255}, white{255, 255, 255, 255};
    struct Case { double cpu; Rgba want; } cases[] = {
        {0, white}, {25, white}, {25.1, green}, {50, green}, {50.1, orange}, {75, orange}, {75.1, red}, {400, red},
    };
    for (const auto& c : cases) EXPECT_EQ(cpuColorForValue(c.cpu), c.want) << c.cpu;
    EXPECT_EQ(percentText(12.34), "12.3%");
    EXPECT_EQ(percentText(0), "0.0%");
}

}  // namespace
}  // namespace vx
