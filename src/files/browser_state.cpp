/*
 * Holds what a remote file browser knows behind one shared mutex: readers share it, changes take
 * it exclusively. Once a client is adopted, readDirectory reuses or fetches a listing, and the
 * caller decides whether to keep it with cacheDirectory and display it with showListing. Searches
 * are numbered, so a walk can ask whether it is still the latest before its matches go into the
 * list that listings also use. Closing is final: closed_ is never cleared, and from then on no
 * client or cache entry is taken in.
 */
#include "files/browser_state.h"

#include <mutex>

#include "common/logger.h"
#include "common/text.h"

namespace vx {
namespace {

const char* const kClosed = "file browser is closed";
const char* const kNotConnected = "remote file browser is not connected";

}  // namespace

BrowserState::BrowserState(Server server) : server_(std::move(server)) {}

bool BrowserState::adoptClient(std::shared_ptr<RemoteFSClient> client) {
    std::unique_lock lock(mu_);
    // close() sets the flag under this same lock, so a late client is either refused here or found
    // and closed there.
    if (closed_) return false;
    client_ = std::move(client);
    return true;
}

void BrowserState::close() {
    std::shared_ptr<RemoteFSClient> taken;
    {
        std::unique_lock lock(mu_);
        closed_ = true;
        taken = std::move(client_);
        client_.reset();
        searchStop_.request_stop();
    }
    // Outside the lock, so other threads need not wait while the client shuts down. A second call
    // finds taken empty and skips this.
    if (taken) taken->close();
}

bool BrowserState::isClosed() const {
    std::shared_lock lock(mu_);
    return closed_;
}

Result<std::shared_ptr<RemoteFSClient>> BrowserState::client() const {
    std::shared_lock lock(mu_);
    // Tested first because close() also empties client_, which would otherwise be reported as not
    // connected.
    if (closed_) return fail(ErrorCode::ConnectionLost, kClosed);
    if (!client_) return fail(ErrorCode::ConnectionLost, kNotConnected);
    return client_;
}

Result<std::vector<RemoteEntry>> BrowserState::readDirectory(std::string_view rawDir, bool force) const {
    const std::string dir = cleanRemotePath(rawDir);
    appLogf("RemoteFileBrowser.readDirectory: dir=%s force=%s", dir.c_str(), boolText(force));
    std::shared_ptr<RemoteFSClient> client;
    bool closed = false;
    {
        std::shared_lock lock(mu_);
        // A hit returns before the client is looked at, so a cached folder needs no connection.
        if (!force)
            if (auto hit = dirCache_.find(dir); hit != dirCache_.end()) return hit->second;
        // This shared copy keeps the client object alive through listDir even if close() drops the
        // browser's own reference meanwhile.
        client = client_;
        closed = closed_;
    }
    if (closed) {
        appLogf("RemoteFileBrowser.readDirectory: browser already closed dir=%s", dir.c_str());
        return fail(ErrorCode::ConnectionLost, kClosed);
    }
    if (!client) {
        appLogf("RemoteFileBrowser.readDirectory: no client dir=%s", dir.c_str());
        return fail(ErrorCode::ConnectionLost, kNotConnected);
    }
    auto entries = client->listDir(dir);
    if (!entries) {
        appLogf("RemoteFileBrowser.readDirectory: ListDir failed dir=%s err=%s", dir.c_str(),
                entries.error().what().c_str());
        return entries;
    }
    appLogf("RemoteFileBrowser.readDirectory: ListDir ok dir=%s entries=%zu", dir.c_str(), entries->size());
    return entries;
}

void BrowserState::cacheDirectory(std::string_view dir, const std::vector<RemoteEntry>& entries) {
    std::unique_lock lock(mu_);
    if (closed_) return;
    dirCache_[cleanRemotePath(dir)] = entries;
}

bool BrowserState::isCached(std::string_view dir) const {
    std::shared_lock lock(mu_);
    return dirCache_.contains(cleanRemotePath(dir));
}

// An uncached folder and one without subfolders both give an empty list; isCached tells them
// apart.
std::vector<std::string> BrowserState::childNodeIDs(std::string_view dir) const {
    std::vector<std::string> ids;
    std::shared_lock lock(mu_);
    auto hit = dirCache_.find(cleanRemotePath(dir));
    if (hit == dirCache_.end()) return ids;
    for (const auto& e : hit->second)
        if (e.isDir) ids.push_back(e.path);
    return ids;
}

std::pair<uint64_t, std::stop_token> BrowserState::beginSearch() {
    std::unique_lock lock(mu_);
    // The older walk's result would be dropped anyway: stop it.
    searchStop_.request_stop();
    // A stop request cannot be taken back, so each search gets a fresh source. After close() the
    // new token starts out stopped.
    searchStop_ = std::stop_source();
    if (closed_) searchStop_.request_stop();
    return {++searchSeq_, searchStop_.get_token()};
}

void BrowserState::stopSearch() {
    std::unique_lock lock(mu_);
    searchStop_.request_stop();
}

bool BrowserState::isCurrentSearch(uint64_t seq) const {
    std::shared_lock lock(mu_);
    return !closed_ && searchSeq_ == seq;
}

void BrowserState::showListing(std::string_view dir, const std::vector<RemoteEntry>& entries) {
    std::unique_lock lock(mu_);
    selectedDir_ = cleanRemotePath(dir);
    selectedFile_.reset();
    entries_ = entries;
}

void BrowserState::showSearchResults(const std::vector<RemoteEntry>& entries) {
    std::unique_lock lock(mu_);
    // selectedDir_ is left alone, so currentDirectory() still names the folder listed last.
    selectedFile_.reset();
    entries_ = entries;
}

// Takes no search number, so the caller has to ask isCurrentSearch before handing over a batch.
void BrowserState::appendSearchResults(const std::vector<RemoteEntry>& batch) {
    std::unique_lock lock(mu_);
    entries_.insert(entries_.end(), batch.begin(), batch.end());
}

std::vector<RemoteEntry> BrowserState::entries() const {
    std::shared_lock lock(mu_);
    return entries_;
}

size_t BrowserState::entryCount() const {
    std::shared_lock lock(mu_);
    return entries_.size();
}

std::optional<RemoteEntry> BrowserState::entryAt(size_t index) const {
    std::shared_lock lock(mu_);
    // The list may have been replaced since the caller counted it, so an index past the end gives
    // nullopt.
    if (index >= entries_.size()) return std::nullopt;
    return entries_[index];
}

std::string BrowserState::currentDirectory() const {
    std::shared_lock lock(mu_);
    return selectedDir_.empty() ? "/" : selectedDir_;
}

void BrowserState::selectFile(std::optional<RemoteEntry> entry) {
    std::unique_lock lock(mu_);
    selectedFile_ = std::move(entry);
}

std::optional<RemoteEntry> BrowserState::selectedFile() const {
    std::shared_lock lock(mu_);
    return selectedFile_;
}

}  // namespace vx
