#include "store/store.h"

#include <filesystem>

#include "common/data_dir.h"
#include "common/logger.h"
#include "store/schema.h"

namespace vx {

Store::Store(std::string path, sql::Database writerDb, std::shared_ptr<DataKeyProvider> keys)
    : path_(std::move(path)), reads_(path_), writes_(std::move(writerDb)), secrets_(std::move(keys)) {}

Result<std::unique_ptr<Store>> Store::open() {
    std::string dir = VX_TRY(appDataDir());
    return open(dir + "/" + kStoreFileName, makeDefaultDataKeyProvider(dir));
}

Result<std::unique_ptr<Store>> Store::open(const std::string& path, std::shared_ptr<DataKeyProvider> keys) {
    sql::Database db = VX_TRY(openStoreConnection(path));
    // Overwrite freed content, so a secret replaced by its protected form
    // (or a deleted server) does not linger in free pages of the file.
    VX_TRY_VOID(db.exec("PRAGMA secure_delete = ON;"));
    VX_TRY_VOID(initSchema(db));  // on failure `db` closes on the way out
    if (!keys) keys = makeDefaultDataKeyProvider(std::filesystem::path(path).parent_path().string());
    return std::unique_ptr<Store>(new Store(path, std::move(db), std::move(keys)));
}

Status Store::close() {
    reads_.close();
    return writes_.close();
}

Result<int64_t> Store::runWrite(WriteOp op) {
    return writes_.run(std::move(op));
}

Status Store::deleteRow(const char* sql, int64_t id, const char* notFound) {
    int64_t n = VX_TRY(runWrite([sql, id](sql::Database& db) { return db.execute(sql, id); }));
    if (n == 0) return fail(ErrorCode::NotFound, notFound);
    return {};
}

}  // namespace vx
