/*
 * Builds the shell commands that list and tail log files, and parses what the listing prints;
 * nothing here runs a command. The parser keeps the script's order, and the follow decision relies
 * on it, since the first entry counts as the newest.
 */
#include "admin/logs/log_discovery.h"

#include <cmath>
#include <cstdlib>

#include "common/text.h"

namespace vx {
namespace {

// The missing folder is reported on stdout with exit code 0, so the message reaches the parser
// instead of looking like a failed run. `-empty` is tested first because grep finds no line in an
// empty file and would reject it.
constexpr const char* kDiscoveryScript = R"SH(
if [ ! -d /var/log ]; then
  echo 'ERROR:/var/log not found'
  exit 0
fi
find /var/log -type f \
  ! -name '*.gz' ! -name '*.xz' ! -name '*.zip' ! -name '*.bz2' ! -name '*.lz4' ! -name '*.zst' ! -name '*.old' \
  ! -name 'wtmp*' ! -name 'btmp*' ! -name 'utmp*' ! -name lastlog ! -name faillog \
  -readable \( -empty -o -exec env LC_ALL=C grep -Iq '' {} \; \) \
  -printf '%T@|%P|%p\n' 2>/dev/null | sort -t '|' -k1,1nr -k2,2f
)SH";

// The seconds of a "1765800000.1234567890" time; 0 when it does not read.
int64_t wholeSeconds(const std::string& text) {
    if (text.empty()) return 0;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value)) return 0;
    // 2^63 is about 9.22e18; casting a double beyond the int64_t range is undefined, so such
    // values become 0 first.
    if (value >= 9.2e18 || value <= -9.2e18) return 0;
    return static_cast<int64_t>(value);  // cut toward zero
}

// Where the name ends in "name|path". The first "|" unless a file name
// holds "|" itself: then the split is the one whose path ends in "/name".
size_t nameEnd(std::string_view rest) {
    size_t first = rest.find('|');
    // For "a|b|/var/log/a|b" the split at 1 fails, as the path does not end in "/a"; the split at
    // 3 gives "a|b" and "/var/log/a|b".
    for (size_t at = first; at != std::string_view::npos; at = rest.find('|', at + 1)) {
        std::string_view name = rest.substr(0, at), path = rest.substr(at + 1);
        if (path.size() > name.size() && path.ends_with(name) && path[path.size() - name.size() - 1] == '/') return at;
    }
    return first;
}

}  // namespace

std::string logDiscoveryScript() { return kDiscoveryScript; }

Result<std::vector<LogFileInfo>> parseRemoteLogFilesOutput(std::string_view output) {
    std::vector<LogFileInfo> files;
    for (const auto& raw : splitLines(output)) {
        std::string line = trim(raw);
        if (line.empty()) continue;
        if (startsWith(line, "ERROR:")) return fail(ErrorCode::Remote, trim(std::string_view(line).substr(6)));
        size_t first = line.find('|');
        // A line without both separators is skipped and does not fail the list.
        if (first == std::string::npos) continue;
        std::string rest = line.substr(first + 1);
        size_t split = nameEnd(rest);
        if (split == std::string::npos) continue;
        files.push_back({trim(rest.substr(0, split)), trim(rest.substr(split + 1)), wholeSeconds(trim(line.substr(0, first)))});
    }
    return files;
}

LogListChange logListChange(const std::vector<LogFileInfo>& files, std::string_view followedPath) {
    if (files.empty()) return LogListChange::ShowEmpty;
    for (const auto& f : files)
        if (f.path == followedPath) return LogListChange::KeepFollowing;
    return LogListChange::FollowNewest;
}

Result<std::string> logTailScript(std::string_view path, int lines) {
    // Trimming serves only this test; the path itself is quoted unchanged, so spaces in file names
    // survive.
    if (trim(path).empty()) return fail(ErrorCode::Validation, "log path is required");
    if (lines <= 0) lines = kDefaultLogTailLines;
    return strprintf("tail -n %d -- %s 2>/dev/null\n", lines, shellQuote(path).c_str());
}

}  // namespace vx
