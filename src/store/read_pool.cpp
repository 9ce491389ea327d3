#include "store/read_pool.h"

#include "store/write_pipeline.h"

namespace vx {

Result<sql::Database> openStoreConnection(const std::string& path) {
    sql::Database db = VX_TRY(sql::Database::open(path));
    // Every connection gets the time-out: lock waits during a checkpoint or
    // a concurrent write are absorbed instead of failing with "busy".
    VX_TRY_VOID(db.exec("PRAGMA busy_timeout = 5000;"));
    return db;
}

Result<ReadPool::Lease> ReadPool::acquire() {
    std::unique_lock lock(mu_);
    returned_.wait(lock, [&] { return closed_ || !idle_.empty() || open_ < kMaxOpen; });
    if (closed_) return std::unexpected(storeClosedError());
    if (!idle_.empty()) {
        sql::Database db = std::move(idle_.back());
        idle_.pop_back();
        return Lease(this, std::move(db));
    }
    ++open_;
    lock.unlock();
    auto db = openStoreConnection(path_);
    if (!db) {
        lock.lock();
        --open_;
        returned_.notify_one();
        return std::unexpected(db.error());
    }
    return Lease(this, std::move(*db));
}

void ReadPool::giveBack(sql::Database db) {
    std::unique_lock lock(mu_);
    if (closed_ || idle_.size() >= kMaxIdle || !db.isOpen()) {
        --open_;
        lock.unlock();
        (void)db.close();
    } else {
        idle_.push_back(std::move(db));
        lock.unlock();
    }
    returned_.notify_one();
}

void ReadPool::close() {
    std::vector<sql::Database> idle;
    {
        std::lock_guard lock(mu_);
        closed_ = true;
        idle.swap(idle_);
        open_ -= idle.size();
    }
    returned_.notify_all();
    // Destructors close the connections outside the lock.
}

}  // namespace vx
