// The name search of the file views, streamed: matches are handed over as
// the server finds them, not when the whole tree has been walked. It runs
// one `find` on the server (remote_find.h), which reads the tree at the
// server's own speed; where that is not possible (no shell, no GNU find)
// it walks the tree over SFTP instead. Either way a search from "/" skips
// /proc, /sys and /dev, and the root itself is never a match.
//
// Plain C++; blocking, for a background thread.
#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "files/remote_entry.h"

namespace vx {

class RemoteFSClient;

// Takes the next matches, in the order found; on the searching thread.
using OnMatches = std::function<void(std::vector<RemoteEntry> batch)>;

struct SearchOptions {
    // A stop request ends the search (and the remote find) at once with
    // ErrorCode::Cancelled.
    std::stop_token stop;
    // Matches are handed over at most this often (the first at once), so a
    // query that matches everything does not flood the receiver.
    std::chrono::milliseconds batchInterval{100};
};

// Searches below `root` for names containing the trimmed query (case
// ignored). A blank query finds nothing and does no remote work. Parts of
// the tree that cannot be read are skipped; fails only when the
// connection does or on a stop request.
Status streamSearch(RemoteFSClient& client, std::string_view root, std::string_view query, const OnMatches& onMatches,
                    const SearchOptions& options = {});

}  // namespace vx
