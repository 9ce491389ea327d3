// Read connections for the list operations. WAL lets any number of them
// read while the writer writes; each is used by one thread at a time.
// At most kMaxIdle connections are kept between reads and at most kMaxOpen
// exist at once (a further reader waits for one to come back).
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "common/error.h"
#include "store/sqlite.h"

namespace vx {

// Opens a connection to `path` set up the way every store connection is
// (busy time-out of 5000 ms).
Result<sql::Database> openStoreConnection(const std::string& path);

class ReadPool {
public:
    static constexpr size_t kMaxIdle = 4;
    static constexpr size_t kMaxOpen = 8;

    explicit ReadPool(std::string path) : path_(std::move(path)) {}
    ~ReadPool() { close(); }
    ReadPool(const ReadPool&) = delete;
    ReadPool& operator=(const ReadPool&) = delete;

    // A borrowed connection, given back when the lease ends.
    class Lease {
    public:
        Lease(ReadPool* pool, sql::Database db) : pool_(pool), db_(std::move(db)) {}
        Lease(Lease&& o) noexcept : pool_(std::exchange(o.pool_, nullptr)), db_(std::move(o.db_)) {}
        Lease& operator=(Lease&&) = delete;
        ~Lease() {
            if (pool_) pool_->giveBack(std::move(db_));
        }
        sql::Database& db() { return db_; }

    private:
        ReadPool* pool_;
        sql::Database db_;
    };

    // "store is closed" after close().
    Result<Lease> acquire();

    // Closes the idle connections; leased ones close when given back.
    void close();

private:
    void giveBack(sql::Database db);

    std::string path_;
    std::mutex mu_;
    std::condition_variable returned_;
    std::vector<sql::Database> idle_;
    size_t open_ = 0;
    bool closed_ = false;
};

}  // namespace vx
