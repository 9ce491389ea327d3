#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "store/store.h"
#include "temp_dir.h"

namespace vx {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<Store> openStore(const test::TempDir& tmp) {
    auto s = Store::open(tmp.file("servers.db"), nullptr);
    EXPECT_TRUE(s) << s.error().message;
    return s ? std::move(*s) : nullptr;
}

TEST(WritePipeline, ConcurrentWritersLoseNothingAndRunOneAtATime) {
    test::TempDir tmp;
    auto store = openStore(tmp);
    constexpr int kThreads = 8, kPerThread = 40;
    std::atomic<int> inside{0}, maxInside{0};
    std::atomic<bool> stopReading{false};
    std::atomic<int> readFailures{0};

    std::thread reader([&] {
        while (!stopReading) {
            if (!store->listTaskScripts()) ++readFailures;
        }
    });
    std::vector<std::future<std::vector<int64_t>>> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.push_back(std::async(std::launch::async, [&, t] {
            std::vector<int64_t> ids;
            for (int i = 0; i < kPerThread; ++i) {
                // Every other write is a raw operation that checks it runs alone.
                if (i % 2) {
                    auto r = store->runWrite([&](sql::Database& db) -> Result<int64_t> {
                        int now = ++inside;
                        int prev = maxInside.load();
                        while (now > prev && !maxInside.compare_exchange_weak(prev, now)) {
                        }
                        auto id = db.insert("INSERT INTO task_scripts (name, script) VALUES (?, ?)",
                                            "t" + std::to_string(t), "echo " + std::to_string(i));
                        --inside;
                        return id;
                    });
                    EXPECT_TRUE(r) << r.error().message;
                    if (r) ids.push_back(*r);
                } else {
                    auto r = store->addTaskScript("t" + std::to_string(t), "echo " + std::to_string(i));
                    EXPECT_TRUE(r) << r.error().message;
                    if (r) ids.push_back(r->id);
                }
            }
            return ids;
        }));
    }
    std::set<int64_t> all;
    for (auto& w : writers)
        for (int64_t id : w.get()) all.insert(id);
    stopReading = true;
    reader.join();
    EXPECT_EQ(all.size(), size_t(kThreads * kPerThread));
    EXPECT_EQ(maxInside.load(), 1);
    EXPECT_EQ(readFailures.load(), 0);
    auto list = store->listTaskScripts();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), size_t(kThreads * kPerThread));
    // Each thread's writes arrive in its own order.
    std::map<std::string, int> last;
    for (auto& t : *list) {
        int n = std::stoi(t.script.substr(5));
        if (last.count(t.name)) {
            EXPECT_GT(n, last[t.name]) << t.name;
        }
        last[t.name] = n;
    }
}

TEST(WritePipeline, CloseReleasesQueuedAndBlockedRequesters) {
    test::TempDir tmp;
    auto store = openStore(tmp);
    std::promise<void> entered, release;
    auto releaseFuture = release.get_future().share();
    std::atomic<int> laterRuns{0};

    auto first = std::async(std::launch::async, [&] {
        return store->runWrite([&](sql::Database&) -> Result<int64_t> {
            entered.set_value();
            releaseFuture.wait();
            return 1;
        });
    });
    entered.get_future().wait();
    // More requesters than the queue holds: 64 wait in it, the rest on it.
    constexpr int kWaiting = 100;
    std::vector<std::future<Result<int64_t>>> waiting;
    for (int i = 0; i < kWaiting; ++i)
        waiting.push_back(std::async(std::launch::async, [&] {
            return store->runWrite([&](sql::Database&) -> Result<int64_t> {
                ++laterRuns;
                return 2;
            });
        }));
    std::this_thread::sleep_for(200ms);
    auto closer = std::async(std::launch::async, [&] { return store->close(); });
    // Every waiter is released while the writer is still busy.
    for (auto& w : waiting) {
        ASSERT_EQ(w.wait_for(5s), std::future_status::ready);
        auto r = w.get();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "store is closed");
        EXPECT_EQ(r.error().code, ErrorCode::StoreClosed);
    }
    EXPECT_EQ(first.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(first.get().error().message, "store is closed");
    // close() waits for the running operation before closing the database.
    EXPECT_EQ(closer.wait_for(100ms), std::future_status::timeout);
    release.set_value();
    ASSERT_EQ(closer.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(closer.get());
    EXPECT_EQ(laterRuns.load(), 0);
}

TEST(WritePipeline, AfterCloseWritesAndReadsFailAndCloseIsIdempotent) {
    test::TempDir tmp;
    auto store = openStore(tmp);
    ASSERT_TRUE(store->addTaskScript("a", "b"));
    EXPECT_TRUE(store->close());
    EXPECT_TRUE(store->close());
    auto w = store->addTaskScript("c", "d");
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().message, "store is closed");
    auto s = store->addServer("", "", "", "h", "u", "");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message, "store is closed");
    auto r = store->listServers();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::StoreClosed);
    // The data written before close is there for the next open.
    auto again = openStore(tmp);
    EXPECT_EQ(again->listTaskScripts()->size(), 1u);
}

TEST(WritePipeline, ThrowingOperationBecomesAnErrorAndWriterGoesOn) {
    test::TempDir tmp;
    auto store = openStore(tmp);
    auto r = store->runWrite([](sql::Database&) -> Result<int64_t> { throw std::runtime_error("boom"); });
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("boom"), std::string::npos);
    EXPECT_TRUE(store->addTaskScript("a", "b"));
}

}  // namespace
}  // namespace vx
