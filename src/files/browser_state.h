// The shared state of one remote file browser: its client, the folders
// read so far, what the explorer list shows and the search sequence.
// Plain C++ so the cache and lock rules are testable without widgets.
//
// Threads: every member may be called from any thread. One lock guards
// the state; remote calls never run under it (a caller notes the client
// and the closed flag, releases the lock, then calls the client). All
// lists handed in and out are copies.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "files/remote_entry.h"
#include "files/remote_fs.h"
#include "store/server.h"

namespace vx {

class BrowserState {
public:
    explicit BrowserState(Server server);
    const Server& server() const { return server_; }

    // Keeps a freshly opened client; false (and the caller closes it) when
    // the browser was closed meanwhile.
    bool adoptClient(std::shared_ptr<RemoteFSClient> client);
    // Sets closed, takes the client away and closes it (after the lock);
    // stops a running search. More than once is fine.
    void close();
    bool isClosed() const;

    // The client, or "file browser is closed" / "remote file browser is
    // not connected".
    Result<std::shared_ptr<RemoteFSClient>> client() const;

    // From the cache unless `force` or absent; otherwise ListDir. Does not
    // write the cache.
    Result<std::vector<RemoteEntry>> readDirectory(std::string_view dir, bool force) const;
    // Stores a copy under the normalised folder, unless closed.
    void cacheDirectory(std::string_view dir, const std::vector<RemoteEntry>& entries);
    bool isCached(std::string_view dir) const;
    // The paths of the cached folder's subfolders, in listing order.
    std::vector<std::string> childNodeIDs(std::string_view dir) const;

    // Starts a search: its number and a token that stops when a newer one
    // starts or the browser closes.
    std::pair<uint64_t, std::stop_token> beginSearch();
    // The search is still the latest and the browser open.
    bool isCurrentSearch(uint64_t seq) const;
    // Stops the latest search; it stays the latest (its end is shown).
    void stopSearch();

    // What the explorer list shows. A listing also sets the current folder;
    // both clear the selected file.
    void showListing(std::string_view dir, const std::vector<RemoteEntry>& entries);
    void showSearchResults(const std::vector<RemoteEntry>& entries);
    // Matches of the running search, after those shown.
    void appendSearchResults(const std::vector<RemoteEntry>& batch);
    std::vector<RemoteEntry> entries() const;
    size_t entryCount() const;
    std::optional<RemoteEntry> entryAt(size_t index) const;
    // selectedDir, "/" when empty.
    std::string currentDirectory() const;

    void selectFile(std::optional<RemoteEntry> entry);
    std::optional<RemoteEntry> selectedFile() const;

private:
    const Server server_;
    mutable std::shared_mutex mu_;
    std::shared_ptr<RemoteFSClient> client_;
    std::map<std::string, std::vector<RemoteEntry>> dirCache_;
    std::vector<RemoteEntry> entries_;
    std::string selectedDir_ = "/";
    std::optional<RemoteEntry> selectedFile_;
    uint64_t searchSeq_ = 0;
    std::stop_source searchStop_;
    bool closed_ = false;
};

}  // namespace vx
