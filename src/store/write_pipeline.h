// The single writer: every change to the database runs on one thread, one
// at a time, in arrival order, on the writer's own connection. Requesters
// block on a bounded queue (64) and then on their reply; close() is a
// one-shot broadcast that releases all of them with "store is closed".
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "common/error.h"
#include "store/sqlite.h"

namespace vx {

// A write operation: given the writer's connection, returns a row id or a
// count of changed rows.
using WriteOp = std::function<Result<int64_t>(sql::Database&)>;

Error storeClosedError();

class WritePipeline {
public:
    static constexpr size_t kCapacity = 64;

    // Takes the connection and starts the writer thread.
    explicit WritePipeline(sql::Database db);
    ~WritePipeline() { (void)close(); }
    WritePipeline(const WritePipeline&) = delete;
    WritePipeline& operator=(const WritePipeline&) = delete;

    // Queues `op` (blocking while the queue is full) and waits for its
    // result. "store is closed" when the store closes before the writer
    // took the request or before it replied.
    Result<int64_t> run(WriteOp op);

    // Fires the close signal, waits for the writer to finish its current
    // operation, closes the connection and returns that close's error.
    // Later calls return no error at once.
    Status close();

private:
    struct Request {
        WriteOp fn;
        bool done = false;
        Result<int64_t> result = 0;
    };

    void writerLoop();

    std::mutex mu_;
    std::condition_variable changed_;  // queue space, new work, replies, close
    std::deque<std::shared_ptr<Request>> queue_;
    bool closed_ = false;
    sql::Database db_;
    std::thread writer_;
};

}  // namespace vx
