/*
 * Checks sorting, filtering and colouring of a process list on one small fixed list. Sorting works
 * in place on a copy, filtering returns a new list, and both are compared by PID alone. The
 * expected orders also pin how ties, NaN and unknown sort keys behave.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "admin/process_display.h"
#include "admin/process_sort.h"

namespace vx {
namespace {

// 312 stands before 45 with the same CPU share, so an unstable sort would show. The mixed-case
// name and the empty command line exercise the text keys.
const std::vector<ProcessInfo> kList = {
    {312, 5.0, 1.0, "9:00", "00:00:09", "Nginx", "/usr/sbin/nginx -g daemon"},
    {1200, 50.0, 0.5, "10:00", "00:01:00", "bash", "-bash"},
    {7, 0.0, 3.0, "1-00:00:00", "00:00:01", "systemd", "/sbin/init"},
    {45, 5.0, 0.0, "00:05", "00:00:00", "kworker/0:1", ""},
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
        {"elapsed", false, {45, 7, 1200, 312}},  // text order: "00:05" < "1-00..." < "10:00" < "9:00"
        {"cputime", true, {1200, 312, 7, 45}},
        {"bogus", true, {1200, 312, 45, 7}},  // as cpu
    };
    // The descending CPU order is not the ascending one reversed. 312 stays ahead of 45 both ways,
    // because equal rows keep their input order.
    for (const auto& c : cases) {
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
    // NaN counts as equal to everything, on either side.
    EXPECT_EQ(compareFloat(NAN, 1.0), 0);
    EXPECT_EQ(compareFloat(1.0, NAN), 0);
}

TEST(SortProcesses, NanDoesNotBreakSorting) {
    std::vector<ProcessInfo> v;
    // Every third value from 0 to 99 is NaN, 34 in all. Their place in the order is not defined,
    // so only the number of rows is checked.
    for (int i = 0; i < 100; ++i) v.push_back({i, i % 3 == 0 ? NAN : double(i), 0, "", "", "", ""});
    sortProcesses(v, "cpu", true);
    EXPECT_EQ(v.size(), 100u);
}

// The query is trimmed and matched without regard to case against PID, name and command line. "12"
// finds 312 and 1200, and "daemon" occurs only in the arguments of nginx. Hits keep the input
// order.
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

// A bound belongs to the lower band: 25 is still white and 25.1 is green. Values above 100,
// possible with several cores, stay red.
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
