/*
 * Keeps one run per key in a mutex-guarded map, and writes a run's count of repeats to the
 * application log when its line changes or its state ends.
 */
#include "common/repeated_log.h"

#include <map>
#include <mutex>

#include "common/logger.h"

namespace vx {
namespace {

struct Run {
    std::string line;
    long long repeats = 0;
};

struct Runs {
    std::mutex mu;
    std::map<std::string, Run> byKey;
};

Runs& runs() {
    static Runs r;
    return r;
}

void logRepeats(const Run& run) {
    if (run.repeats > 0)
        appLogf("%s (repeated %lld more %s)", run.line.c_str(), run.repeats, run.repeats == 1 ? "time" : "times");
}

}  // namespace

void logRepeatable(const std::string& key, const std::string& line) {
    auto& r = runs();
    Run ended;
    {
        std::lock_guard lock(r.mu);
        Run& run = r.byKey[key];
        if (run.line == line) {
            ++run.repeats;
            return;
        }
        // Copied out so that the log writes happen after the lock is released. The lines A, A, A,
        // B under one key log A, "A (repeated 2 more times)", B.
        ended = run;
        run = Run{line, 0};
    }
    logRepeats(ended);
    appLogf("%s", line.c_str());
}

void endRepeatable(const std::string& key) {
    auto& r = runs();
    Run ended;
    {
        std::lock_guard lock(r.mu);
        auto it = r.byKey.find(key);
        if (it == r.byKey.end()) return;
        ended = it->second;
        // With the key gone, the same line is written again if the state returns.
        r.byKey.erase(it);
    }
    logRepeats(ended);
}

bool isRepeating(const std::string& key) {
    auto& r = runs();
    std::lock_guard lock(r.mu);
    return r.byKey.contains(key);
}

}  // namespace vx
