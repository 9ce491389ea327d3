// The local store: one SQLite database ("servers.db" in the data folder)
// holding servers, shell and file bookmarks, task scripts and the software
// catalogue.
//
// Reads (list*) run on the caller's thread on pooled read connections and
// may overlap each other and the writer (WAL). Every change is validated
// and trimmed on the caller's thread, then runs on the one writer thread;
// the caller blocks until it is done. After close() every change and read
// gives "store is closed" (ErrorCode::StoreClosed).
//
// Errors: validation failures carry ErrorCode::Validation and their plain
// message, missing rows ErrorCode::NotFound ("server not found", ...),
// SQLite failures ErrorCode::Database with SQLite's text unchanged (a
// duplicate host and user name gives "UNIQUE constraint failed: ...").
//
// Passwords and private keys are stored protected (secret_box.h) and come
// back in plain text; see Server::secretError for values that cannot be
// decrypted.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "store/data_key.h"
#include "store/read_pool.h"
#include "store/records.h"
#include "store/secret_box.h"
#include "store/server.h"
#include "store/write_pipeline.h"

namespace vx {

inline constexpr const char* kStoreFileName = "servers.db";

class Store {
public:
    // Opens "servers.db" in appDataDir() with the default data key
    // provider (makeDefaultDataKeyProvider).
    static Result<std::unique_ptr<Store>> open();
    // Opens the database at `path`; `keys` protects the stored secrets
    // (null: the default provider for the folder holding `path`).
    static Result<std::unique_ptr<Store>> open(const std::string& path, std::shared_ptr<DataKeyProvider> keys);

    ~Store() { (void)close(); }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Stops the writer (queued changes not yet taken are dropped and their
    // callers get "store is closed"), then closes the database. Returns the
    // close error once; later calls return no error at once.
    Status close();

    const std::string& path() const { return path_; }

    // Hands `op` to the writer and waits for its result.
    Result<int64_t> runWrite(WriteOp op);

    // Servers, ordered by host then user name.
    Result<std::vector<Server>> listServers();
    // The same rows with the password and private key as stored (sealed),
    // for choosing a server before its secrets are opened: a program can
    // start its connection while the key ring answers. Never log in with
    // these; revealSecrets turns them into listServers's rows.
    Result<std::vector<Server>> listServersSealed();
    void revealSecrets(std::vector<Server>& sealedRows);
    Result<Server> addServer(std::string_view friendlyName, std::string_view publicKey, std::string_view privateKey,
                             std::string_view host, std::string_view username, std::string_view password,
                             std::string_view keyFile = {}, std::string_view jumpHost = {});
    // Rewrites the fields (a key file not given becomes blank) and clears
    // keyEnabled; the jump host is rewritten when given, else kept.
    Result<Server> updateServer(int64_t id, std::string_view friendlyName, std::string_view publicKey,
                                std::string_view privateKey, std::string_view host, std::string_view username,
                                std::string_view password, std::string_view keyFile = {},
                                std::optional<std::string_view> jumpHost = std::nullopt);
    Status updateServerKeyEnabled(int64_t id, bool enabled);
    // Replaces the server's tags (normalised: see server_tags.h) and gives
    // them as stored; add and update leave tags as they are.
    Result<std::vector<std::string>> updateServerTags(int64_t id, const std::vector<std::string>& tags);
    // Removes the server's bookmarks, then the server.
    Status deleteServer(int64_t id);

    Result<std::vector<ShellBookmark>> listShellBookmarks(int64_t serverId);
    Result<ShellBookmark> addShellBookmark(int64_t serverId, std::string_view name, std::string_view path);
    Status deleteShellBookmark(int64_t id);

    Result<std::vector<FileBookmark>> listFileBookmarks(int64_t serverId);
    Result<FileBookmark> addFileBookmark(int64_t serverId, std::string_view name, std::string_view path);
    Result<FileBookmark> updateFileBookmark(int64_t id, std::string_view name, std::string_view path);
    Status deleteFileBookmark(int64_t id);

    Result<std::vector<TaskScript>> listTaskScripts();
    Result<TaskScript> addTaskScript(std::string_view name, std::string_view script);
    Result<TaskScript> updateTaskScript(int64_t id, std::string_view name, std::string_view script);
    Status deleteTaskScript(int64_t id);

    Result<std::vector<SoftwarePackage>> listSoftwarePackages();
    Result<SoftwarePackage> addSoftwarePackage(std::string_view name, std::string_view packageName);
    Result<SoftwarePackage> updateSoftwarePackage(int64_t id, std::string_view name, std::string_view packageName);
    Status deleteSoftwarePackage(int64_t id);

private:
    Store(std::string path, sql::Database writerDb, std::shared_ptr<DataKeyProvider> keys);

    // Runs `fn` on a borrowed read connection.
    template <class F>
    auto read(F&& fn) -> decltype(fn(std::declval<sql::Database&>())) {
        auto lease = VX_TRY(reads_.acquire());
        return fn(lease.db());
    }

    // Stored form of a server's secrets, or the error naming the server.
    Result<Server> protectSecrets(Server plain);
    void revealSecrets(Server& s);

    Result<std::vector<Bookmark>> listBookmarks(const char* sql, int64_t serverId);
    Result<Bookmark> addBookmark(const char* sql, int64_t serverId, std::string_view name, std::string_view path);
    Status deleteRow(const char* sql, int64_t id, const char* notFound);

    std::string path_;
    ReadPool reads_;
    WritePipeline writes_;
    SecretBox secrets_;
    std::mutex loggedMu_;
    std::set<int64_t> loggedSecretFailures_;  // log an unreadable secret once per server
};

}  // namespace vx
