// Remote paths and directory entries: the one path rule of the remote
// file views, the mode text, and how a server's file information becomes
// a RemoteEntry.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// File information as an SFTP server reports it (links are not followed).
struct RemoteFileInfo {
    std::string name;       // base name
    uint64_t size = 0;
    uint32_t permissions = 0;  // st_mode: type bits and permission bits
    uint32_t uid = 0, gid = 0;
    int64_t mtime = 0;      // seconds since the epoch
    bool isDir() const;
    bool isLink() const;
    bool isRegular() const;
};

struct RemoteEntry {
    std::string name;
    std::string path;  // absolute and cleaned (cleanRemotePath)
    bool isDir = false;  // a link to a directory is not one
    int64_t size = 0;
    std::string mode;  // modeText()
    std::chrono::system_clock::time_point modified;
    bool isLink = false;
    std::string linkTarget;  // what a link points to, as stored (listings only)
    bool linkToDir = false;  // a link whose target is a folder (listings only)

    bool operator==(const RemoteEntry&) const = default;
};

// For paths a person types: backslashes become slashes, the text is
// trimmed, then cleaned like cleanRemotePath: "" -> "/",
// " docs/./a//b/ " -> "/docs/a/b".
std::string normalizeRemotePath(std::string_view remotePath);

// For paths made of names a server gave (listings, searches) and for
// every remote call: only the lexical clean (white space before the
// first slash, repeated slashes, "." and ".." elements, a trailing slash
// go) and the result is absolute. Other spaces and backslashes belong to
// names: "/d/notes " stays "/d/notes ".
std::string cleanRemotePath(std::string_view path);

// The parent folder and the last element of a cleaned path
// ("/a/b" -> "/a", "b"; "/" -> "/", "").
std::string remoteDirName(std::string_view path);
std::string remoteBaseName(std::string_view path);
// cleanRemotePath(dir + "/" + name): `name` is one element, used as given.
std::string joinRemotePath(std::string_view dir, std::string_view name);

// As ls(1) writes it: the type ("-" file, d l c b p s), then the nine
// permission characters with the special bits in the execute places:
// "drwxr-xr-x", "lrwxrwxrwx", "drwxrwxrwt" (sticky), "-rwsr-xr-x"
// (set-user-id); an upper-case S or T where the execute bit is off.
std::string modeText(uint32_t mode);

RemoteEntry remoteEntryFromInfo(std::string_view parent, const RemoteFileInfo& info);
RemoteEntry remoteEntryFromFSInfo(std::string_view parent, std::string_view fullPath, const RemoteFileInfo& info);

// A hidden, random sibling name for a file being written: ".NAME.1a2b3c4d.vxpart"
// (NAME cut to 200 bytes so the result stays within NAME_MAX).
std::string temporaryPartName(std::string_view baseName);
// The partial file a failed transfer keeps for a later resume:
// ".NAME.1a2b3c4d.vxpart" with the digits taken from the source's size and
// modification time, so a retry of the same source finds it again and a
// changed source does not.
std::string resumablePartName(std::string_view baseName, int64_t size, int64_t mtimeNs);

// "1023 B", "1.5 KiB", "1024.0 KiB", "1.0 MiB"; negative sizes in bytes.
std::string humanSize(int64_t size);
// "2025-01-31 09:05" in local time.
std::string formatModified(std::chrono::system_clock::time_point t);
// "Folder: PATH  |  MODE  |  TIME", "File: PATH  |  SIZE  |  MODE  |  TIME",
// or for a symbolic link "Link: PATH → TARGET  |  MODE  |  TIME".
std::string formatRemoteEntry(const RemoteEntry& entry);

// Folders first, then by lower-cased name (listings) or path (searches).
void sortListing(std::vector<RemoteEntry>& entries);
void sortSearchResults(std::vector<RemoteEntry>& entries);

}  // namespace vx
