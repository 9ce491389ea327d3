/*
 * Orders and filters process records in memory. sortProcesses gets a three-way comparator for the
 * key and applies the direction itself, so the comparators are all written as ascending.
 * toggledOrder works out the next key and direction from a click, and filterProcesses returns a
 * reduced copy.
 */
#include "admin/processes/process_sort.h"

#include <algorithm>
#include <functional>

#include "common/text.h"

namespace vx {
namespace {

int compareText(std::string_view a, std::string_view b) {
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Chosen once per sort, so the key is not compared again for each pair. An unknown key falls
// through to the CPU comparator at the end.
std::function<int(const ProcessInfo&, const ProcessInfo&)> comparatorFor(std::string_view key) {
    if (key == "pid") return [](const ProcessInfo& a, const ProcessInfo& b) { return compareInt(a.pid, b.pid); };
    if (key == "mem")
        return [](const ProcessInfo& a, const ProcessInfo& b) { return compareFloat(a.memory, b.memory); };
    if (key == "name")
        return [](const ProcessInfo& a, const ProcessInfo& b) { return compareText(toLower(a.command), toLower(b.command)); };
    if (key == "user")
        return [](const ProcessInfo& a, const ProcessInfo& b) { return compareText(toLower(a.user), toLower(b.user)); };
    if (key == "path")
        return [](const ProcessInfo& a, const ProcessInfo& b) { return compareText(toLower(a.args), toLower(b.args)); };
    if (key == "elapsed")
        return [](const ProcessInfo& a, const ProcessInfo& b) { return compareText(a.elapsed, b.elapsed); };
    if (key == "cputime")
        return [](const ProcessInfo& a, const ProcessInfo& b) { return compareText(a.cpuTime, b.cpuTime); };
    return [](const ProcessInfo& a, const ProcessInfo& b) { return compareFloat(a.cpu, b.cpu); };
}

}  // namespace

int compareInt(int a, int b) { return a < b ? -1 : (a > b ? 1 : 0); }

// With NaN on either side both tests are false, which gives 0.
int compareFloat(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }

void sortProcesses(std::vector<ProcessInfo>& items, std::string_view key, bool descending) {
    auto cmp = comparatorFor(key);
    // A NaN CPU value would break std::sort's strict weak ordering, which is
    // undefined behaviour; the stable merge sort tolerates it.
    std::ranges::stable_sort(items, [&](const ProcessInfo& a, const ProcessInfo& b) {
        int c = cmp(a, b);
        // Both directions use a strict test, so equal rows give false either way and keep their
        // earlier order, also when descending.
        return descending ? c > 0 : c < 0;
    });
}

bool sortStartsDescending(std::string_view key) { return key == "cpu" || key == "mem"; }

ProcessOrder toggledOrder(const ProcessOrder& current, std::string_view key) {
    // From "cpu" descending, a click on "cpu" gives ascending, while a click on "pid" gives "pid"
    // ascending.
    if (key == current.key) return {current.key, !current.descending};
    return {std::string(key), sortStartsDescending(key)};
}

std::vector<ProcessInfo> filterProcesses(const std::vector<ProcessInfo>& items, std::string_view query) {
    std::string q = toLower(trim(query));
    if (q.empty()) return items;
    std::vector<ProcessInfo> out;
    for (const auto& p : items) {
        // The fields are joined by single spaces, so a query can span them: "12 ss" finds PID 12
        // with command "sshd", and also PID 112.
        std::string hay = toLower(std::to_string(p.pid) + " " + p.command + " " + p.args);
        if (hay.find(q) != std::string::npos) out.push_back(p);
    }
    return out;
}

}  // namespace vx
