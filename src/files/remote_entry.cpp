/*
 * Holds the path rules, mode text, partial file names and display formats that remote listings and
 * transfers build on. Path functions go through cleanRemotePath, so their results agree on one
 * absolute form and can be compared as plain strings. A RemoteFileInfo becomes a RemoteEntry
 * through remoteEntryFromFSInfo, which combines the cleaned path with modeText; the sort and
 * format functions then work on those entries.
 */
#include "files/remote_entry.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <random>

#include "common/text.h"

namespace vx {

// The macro compares the whole type field, not one bit. A socket (0140000) contains the directory
// bit (0040000), so a plain bit test would take it for a folder.
bool RemoteFileInfo::isDir() const { return S_ISDIR(permissions); }
bool RemoteFileInfo::isLink() const { return S_ISLNK(permissions); }
bool RemoteFileInfo::isRegular() const { return S_ISREG(permissions); }

std::string normalizeRemotePath(std::string_view remotePath) {
    std::string p(remotePath);
    std::replace(p.begin(), p.end(), '\\', '/');
    // Backslashes are already slashes here, so a typed "\docs\a" is split into elements and gives
    // "/docs/a".
    return cleanRemotePath(trim(p));
}

// Purely lexical: elements are kept on a stack and ".." pops one, without asking the server about
// links. "/a/./b/../c" keeps a, pushes and pops b, then gives "/a/c"; a relative "docs" gives
// "/docs".
std::string cleanRemotePath(std::string_view path) {
    // White space before the first slash cannot belong to a name.
    size_t start = path.find_first_not_of(" \t\r\n");
    // White space is dropped only when a slash follows it: " /a" becomes "/a", but " a" becomes "/
    // a" because the space is part of the name.
    path.remove_prefix(start == std::string_view::npos || path[start] != '/' ? 0 : start);
    std::vector<std::string> kept;
    for (auto& piece : splitOn(path, '/')) {
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") {
            // Above the root there is nothing: "/.." is "/".
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(std::move(piece));
    }
    std::string out;
    for (const auto& k : kept) out += "/" + k;
    return out.empty() ? "/" : out;
}

std::string remoteDirName(std::string_view path) {
    std::string p = cleanRemotePath(path);
    size_t slash = p.rfind('/');
    // The cleaned path starts with a slash, so rfind succeeds. Position 0 means the root or an
    // element directly below it; the parent of both is "/".
    return slash == 0 ? "/" : p.substr(0, slash);
}

std::string remoteBaseName(std::string_view path) {
    std::string p = cleanRemotePath(path);
    return p.substr(p.rfind('/') + 1);
}

// The join is cleaned as a whole, so a name of ".." climbs: "/a/b" with ".." gives "/a".
std::string joinRemotePath(std::string_view dir, std::string_view name) {
    return cleanRemotePath(std::string(dir) + "/" + std::string(name));
}

std::string modeText(uint32_t mode) {
    std::string out(1, '-');
    switch (mode & S_IFMT) {
        case S_IFDIR: out[0] = 'd'; break;
        case S_IFLNK: out[0] = 'l'; break;
        case S_IFBLK: out[0] = 'b'; break;
        case S_IFCHR: out[0] = 'c'; break;
        case S_IFIFO: out[0] = 'p'; break;
        case S_IFSOCK: out[0] = 's'; break;
        default: break;
    }
    const char* letters = "rwxrwxrwx";
    // Goes from the owner's read bit (bit 8) down to the execute bit for others (bit 0). Mode 0640
    // gives "rw-r-----".
    for (int i = 0; i < 9; ++i) out += (mode & (1u << (8 - i))) ? letters[i] : '-';
    // A special bit takes the execute place of its class: lower case when
    // that execute bit is set, upper case when not.
    auto special = [&](uint32_t bit, size_t at, char letter) {
        // Relies on the execute letters already being in place at 3, 6 and 9. 04755 turns the
        // owner's x into s; 04644 has a dash there and gets S.
        if (mode & bit) out[at] = out[at] == 'x' ? letter : static_cast<char>(letter - 'a' + 'A');
    };
    special(S_ISUID, 3, 's');
    special(S_ISGID, 6, 's');
    special(S_ISVTX, 9, 't');
    return out;
}

// The parent argument is not used; the path comes from fullPath and the name from info. linkTarget
// and linkToDir keep their defaults, for the caller to fill in.
RemoteEntry remoteEntryFromFSInfo(std::string_view, std::string_view fullPath, const RemoteFileInfo& info) {
    RemoteEntry e;
    e.name = info.name;
    e.path = cleanRemotePath(fullPath);
    e.isDir = info.isDir();
    e.isLink = info.isLink();
    e.size = static_cast<int64_t>(info.size);
    e.mode = modeText(info.permissions);
    e.modified = std::chrono::system_clock::time_point(std::chrono::seconds(info.mtime));
    return e;
}

RemoteEntry remoteEntryFromInfo(std::string_view parent, const RemoteFileInfo& info) {
    return remoteEntryFromFSInfo(parent, joinRemotePath(parent, info.name), info);
}

std::string temporaryPartName(std::string_view baseName) {
    // One generator per thread, so names can be made on several tasks without a lock.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    return strprintf(".%s.%08llx.vxpart", std::string(baseName.substr(0, 200)).c_str(),
                     static_cast<unsigned long long>(rng() & 0xffffffffu));
}

// The name is the only link between a retry and its kept partial file. Changing the hash, the
// order of the numbers or the format means that earlier partial files are no longer found.
std::string resumablePartName(std::string_view baseName, int64_t size, int64_t mtimeNs) {
    // FNV-1a over both numbers: stable across runs and builds.
    uint64_t h = 1469598103934665603ull;
    for (int64_t v : {size, mtimeNs})
        for (int i = 0; i < 8; ++i) {
            // Takes the bytes by shifting, lowest first, so the result does not depend on the
            // machine's byte order.
            h ^= static_cast<uint64_t>(v >> (8 * i)) & 0xff;
            h *= 1099511628211ull;
        }
    return strprintf(".%s.%08llx.vxpart", std::string(baseName.substr(0, 200)).c_str(),
                     static_cast<unsigned long long>((h ^ (h >> 32)) & 0xffffffffu));
}

std::string humanSize(int64_t size) {
    if (size < 1024) return strprintf("%lld B", static_cast<long long>(size));
    int unit = 0;
    int64_t divisor = 1024;
    // The division is on integers, so 1048575 / 1024 is 1023 and the unit stays KiB, shown as
    // 1024.0 after rounding. The limit of 5 stops at the last letter, with the divisor at 2^60,
    // which still fits.
    while (size / divisor >= 1024 && unit < 5) {
        divisor *= 1024;
        ++unit;
    }
    return strprintf("%.1f %ciB", static_cast<double>(size) / static_cast<double>(divisor), "KMGTPE"[unit]);
}

std::string formatModified(std::chrono::system_clock::time_point t) {
    std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    // Fills a local struct, unlike localtime, whose shared buffer other threads could overwrite.
    localtime_r(&secs, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &local);
    return buf;
}

std::string formatRemoteEntry(const RemoteEntry& e) {
    // A link's size is the length of its target's name: not worth showing.
    if (e.isLink)
        return "Link: " + e.path + " \u2192 " + (e.linkTarget.empty() ? "?" : e.linkTarget) + "  |  " + e.mode + "  |  " +
               formatModified(e.modified);
    if (e.isDir) return "Folder: " + e.path + "  |  " + e.mode + "  |  " + formatModified(e.modified);
    return "File: " + e.path + "  |  " + humanSize(e.size) + "  |  " + e.mode + "  |  " + formatModified(e.modified);
}

namespace {

void sortBy(std::vector<RemoteEntry>& entries, std::string RemoteEntry::*key) {
    // Lower-case each key once, not once per comparison.
    std::vector<std::pair<std::string, RemoteEntry>> keyed;
    keyed.reserve(entries.size());
    // std::move only casts here; the key is computed before the pair takes over the entry's
    // strings.
    for (auto& e : entries) keyed.emplace_back(toLower(e.*key), std::move(e));
    // Stable, so names that differ only in case, such as "Readme" and "README", keep the order
    // they came in.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.second.isDir != b.second.isDir) return a.second.isDir;
        return a.first < b.first;
    });
    entries.clear();
    for (auto& [k, e] : keyed) entries.push_back(std::move(e));
}

}  // namespace

void sortListing(std::vector<RemoteEntry>& entries) { sortBy(entries, &RemoteEntry::name); }
void sortSearchResults(std::vector<RemoteEntry>& entries) { sortBy(entries, &RemoteEntry::path); }

}  // namespace vx
