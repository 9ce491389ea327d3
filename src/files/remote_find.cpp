#include "files/remote_find.h"

#include <charconv>
#include <iterator>

#include "common/text.h"

namespace vx {
namespace {

constexpr std::string_view kMarker = "VXFIND1";

// File type bits of st_mode for find's %y letters.
uint32_t typeBits(char y) {
    switch (y) {
        case 'f': return 0100000;
        case 'd': return 0040000;
        case 'l': return 0120000;
        case 'b': return 0060000;
        case 'c': return 0020000;
        case 'p': return 0010000;
        case 's': return 0140000;
        default: return 0;
    }
}

template <class T>
bool parseNumber(std::string_view s, T& out, int base = 10) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
    return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

std::string findNamePattern(std::string_view query) {
    std::string out = "*";
    for (char c : query) {
        if (c == '*' || c == '?' || c == '[' || c == '\\') out += '\\';
        out += c;
    }
    out += '*';
    return out;
}

std::string remoteFindCommand(std::string_view rawRoot, std::string_view query) {
    const std::string root = cleanRemotePath(rawRoot);
    std::string prune;
    if (root == "/") {
        prune = "\\(";
        for (size_t i = 0; i < std::size(kSearchSkippedFolders); ++i)
            prune += std::string(i ? " -o" : "") + " -path " + std::string(kSearchSkippedFolders[i]);
        prune += " \\) -prune -o ";
    }
    // Standard input is the cancel line: it is kept for the watcher (fd 3)
    // and find reads nothing. The watcher kills find when the input ends,
    // which happens when the channel closes; sshd alone would leave a
    // silent find running until its next write. stdbuf makes find write
    // each record at once instead of in 4 KiB blocks.
    std::string script =
        "exec 3<&0 </dev/null\n"
        "r=" + shellQuote(root) + "\n"
        "q=" + shellQuote(findNamePattern(trim(query))) + "\n"
        "find / -maxdepth 0 -printf '' >/dev/null 2>&1 || exit " + std::to_string(kFindUnavailable) + "\n"
        "printf '" + std::string(kMarker) + "\\0\\n'\n"
        "set --\n"
        "command -v stdbuf >/dev/null 2>&1 && set -- stdbuf -oL\n"
        "\"$@\" find \"$r\" -mindepth 1 " + prune + "-iname \"$q\" -printf '%y %m %s %T@ %p\\0\\n' 2>/dev/null &\n"
        "p=$!\n"
        "{ cat <&3; kill $p; } >/dev/null 2>&1 &\n"
        "w=$!\n"
        "wait $p\n"
        "s=$?\n"
        // The watcher's kill must not hit a later process with find's pid.
        "kill $w 2>/dev/null\n"
        "exit $s\n";
    return "sh -c " + shellQuote(script);
}

std::optional<RemoteEntry> FindOutputParser::parseRecord(std::string_view rec) {
    // TYPE MODE SIZE MTIME PATH; the path may hold spaces.
    std::string_view fields[4];
    for (auto& f : fields) {
        size_t sp = rec.find(' ');
        if (sp == std::string_view::npos) return std::nullopt;
        f = rec.substr(0, sp);
        rec.remove_prefix(sp + 1);
    }
    if (fields[0].size() != 1 || rec.empty() || rec.front() != '/') return std::nullopt;
    RemoteFileInfo info;
    uint32_t perms = 0;
    std::string_view mtime = fields[3].substr(0, fields[3].find('.'));
    if (!parseNumber(fields[1], perms, 8) || !parseNumber(fields[2], info.size) || !parseNumber(mtime, info.mtime))
        return std::nullopt;
    info.permissions = typeBits(fields[0][0]) | (perms & 07777);
    const std::string path = cleanRemotePath(rec);
    info.name = remoteBaseName(path);
    return remoteEntryFromFSInfo(remoteDirName(path), path, info);
}

void FindOutputParser::feed(std::string_view chunk, std::vector<RemoteEntry>& out) {
    partial_.append(chunk);
    size_t pos = 0;
    while (true) {
        size_t nul = partial_.find('\0', pos);
        if (nul == std::string::npos) break;
        std::string_view rec(partial_.data() + pos, nul - pos);
        pos = nul + 1;
        // The flush LF of the record before.
        if (!rec.empty() && rec.front() == '\n') rec.remove_prefix(1);
        if (!started_) {
            // A login script may print something first.
            if (rec.ends_with(kMarker)) started_ = true;
            else ++skipped_;
            continue;
        }
        if (auto e = parseRecord(rec)) out.push_back(std::move(*e));
        else ++skipped_;
    }
    partial_.erase(0, pos);
}

}  // namespace vx
