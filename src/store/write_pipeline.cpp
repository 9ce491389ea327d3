/*
 * Runs write operations one at a time on a single thread that owns the database connection. run()
 * queues a request and blocks; writerLoop takes it, executes it unlocked and posts the result
 * back. One mutex guards the queue, the closed flag and the results, and one condition variable
 * serves every wait, hence notify_all throughout. An operation must not call run() itself, as it
 * would wait for its own thread.
 */
#include "store/write_pipeline.h"

#include <exception>

#include "common/logger.h"

namespace vx {

Error storeClosedError() {
    return Error(ErrorCode::StoreClosed, "store is closed");
}

WritePipeline::WritePipeline(sql::Database db) : db_(std::move(db)) {
    writer_ = std::thread([this] { writerLoop(); });
}

void WritePipeline::writerLoop() {
    std::unique_lock lock(mu_);
    while (true) {
        changed_.wait(lock, [&] { return closed_ || !queue_.empty(); });
        if (closed_) return;  // requests still queued are never run
        auto req = std::move(queue_.front());
        queue_.pop_front();
        changed_.notify_all();  // a slot is free
        lock.unlock();
        Result<int64_t> result = 0;
        try {
            result = req->fn(db_);
        } catch (const std::exception& e) {
            // A throwing operation must not take the writer (and every later
            // write) down with it; its caller gets the fault as an error.
            appLogf("runWrite: operation threw: %s", e.what());
            result = fail(ErrorCode::Database, std::string("write failed: ") + e.what());
        }
        lock.lock();
        req->result = std::move(result);
        req->done = true;
        changed_.notify_all();
    }
}

Result<int64_t> WritePipeline::run(WriteOp op) {
    auto req = std::make_shared<Request>();
    req->fn = std::move(op);
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return closed_ || queue_.size() < kCapacity; });
    if (closed_) return std::unexpected(storeClosedError());
    queue_.push_back(req);
    changed_.notify_all();
    changed_.wait(lock, [&] { return closed_ || req->done; });
    // Tests `done`, not `closed_`, so a finished write keeps its result even if close() came
    // meanwhile.
    if (!req->done) return std::unexpected(storeClosedError());
    return std::move(req->result);
}

Status WritePipeline::close() {
    {
        std::lock_guard lock(mu_);
        if (closed_) return {};
        closed_ = true;
        queue_.clear();
    }
    changed_.notify_all();
    // Joining first lets a running operation finish before its connection is closed.
    if (writer_.joinable()) writer_.join();
    return db_.close();
}

}  // namespace vx
