// The name search as one remote `find` run: the command line, and a parser
// for its output that takes the output in any chunks. Records are cut at
// NUL bytes, which no path can hold, so names with newlines or any other
// byte come through whole.
//
// Output format: first the marker "VXFIND1" NUL LF, then one record per
// match, "TYPE MODE SIZE MTIME PATH" NUL LF (find's %y %m %s %T@ %p). The LF
// after each NUL only makes a line-buffered find (stdbuf -oL) write the
// record at once; the parser drops it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/remote_entry.h"

namespace vx {

// Folders a search from "/" skips: kernel views that are huge, never hold
// what a person looks for, and can block a reader.
inline constexpr std::string_view kSearchSkippedFolders[] = {"/proc", "/sys", "/dev"};

// The find pattern for a query: "*TEXT*" with the pattern characters of
// TEXT (* ? [ \) escaped, so they match themselves.
std::string findNamePattern(std::string_view query);

// The command line (for the login shell) that searches below `root` (cleaned,
// never matched itself) for names containing `query`, case-insensitively.
// It needs GNU find (-printf); without it the command prints nothing and
// exits with kFindUnavailable. Closing its standard input (the channel
// closing) kills the find.
std::string remoteFindCommand(std::string_view root, std::string_view query);
inline constexpr int kFindUnavailable = 86;

class FindOutputParser {
public:
    // Takes the next chunk; each complete record becomes an entry. A
    // record that cannot be read is skipped and counted.
    void feed(std::string_view chunk, std::vector<RemoteEntry>& out);
    // The marker was seen: the output is find's, not something else's.
    bool started() const { return started_; }
    size_t skipped() const { return skipped_; }

    // One record (without its NUL); nullopt when malformed.
    static std::optional<RemoteEntry> parseRecord(std::string_view record);

private:
    std::string partial_;
    bool started_ = false;
    size_t skipped_ = 0;
};

}  // namespace vx
