#include "admin/cron/cron_edit.h"

#include "admin/cron/cron_content.h"
#include "admin/shared/backup_stamp.h"
#include "common/text.h"

namespace vx {
namespace {

// Two writes within one second share a time stamp; the second picks a
// numbered name so the backup of the state before the first survives.
constexpr const char* kKeepEarlierBackup = "n=1\nwhile [ -e \"$backup\" ]; do backup=";

}  // namespace

Result<std::string> cronSourcePath(std::string_view key) {
    if (!startsWith(key, "file:")) return fail(ErrorCode::Validation, "invalid cron source");
    std::string path(key.substr(5));
    if (path.empty() || path.front() != '/') return fail(ErrorCode::Validation, "invalid cron source");
    return path;
}

std::string chooseCronHeredocMarker(std::string_view content, int64_t nanos) {
    std::string base = strprintf("__TARNVELLE_CRON_%lld__", static_cast<long long>(nanos));
    std::string marker = base;
    for (int n = 1; content.find(marker) != std::string_view::npos; ++n) marker = base + std::to_string(n) + "__";
    return marker;
}

std::string buildCronUserReadCommand() { return "crontab -l 2>/dev/null || true"; }

std::string buildCronFileReadScript(std::string_view path) {
    return "cat " + shellQuote(path) + " 2>/dev/null || true\n";
}

std::string buildCronUserWriteScript(std::string_view content, std::string_view stamp, std::string_view marker) {
    std::string m(marker);
    std::string base = "$HOME/.tarnvelle_crontab." + std::string(stamp);
    return "\nbackup=\"" + base + ".bak\"\n" + kKeepEarlierBackup + "\"" + base + ".$n.bak\"; n=$((n + 1)); done\n" +
           "crontab -l > \"$backup\" 2>/dev/null || true\n"
           "crontab - <<'" + m + "'\n" + std::string(content) + m + "\n";
}

std::string buildCronFileWriteScript(std::string_view path, std::string_view content, std::string_view stamp,
                                     std::string_view marker) {
    std::string m(marker);
    std::string target = shellQuote(path);
    std::string backup = shellQuote(std::string(path) + ".bak." + std::string(stamp));
    return "\nset -e\ntmp=$(mktemp)\ncat > \"$tmp\" <<'" + m + "'\n" + std::string(content) + m + "\nbackup=" +
           backup + "\n" + kKeepEarlierBackup + backup + ".$n; n=$((n + 1)); done\nif [ -f " + target +
           " ]; then\n\tcp " + target + " \"$backup\"\nfi\ncat \"$tmp\" > " + target + "\nrm -f \"$tmp\"\n";
}

Result<std::string> loadCronSourceContent(std::string_view key, RemoteRunner& runner) {
    if (startsWith(key, "user:")) return runner.readCommand(buildCronUserReadCommand());
    std::string path = VX_TRY(cronSourcePath(key));
    return runner.readElevatedScript(buildCronFileReadScript(path));
}

Status writeCronSourceContent(std::string_view key, std::string_view content, RemoteRunner& runner,
                              std::chrono::system_clock::time_point now) {
    std::string text = normalizeCronContent(content);
    int64_t nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    std::string marker = chooseCronHeredocMarker(text, nanos);
    std::string stamp = backupTimestamp(now);
    if (startsWith(key, "user:")) {
        VX_TRY(runner.runScript(buildCronUserWriteScript(text, stamp, marker)));
        return {};
    }
    std::string path = VX_TRY(cronSourcePath(key));
    VX_TRY(runner.runElevatedScript(buildCronFileWriteScript(path, text, stamp, marker)));
    return {};
}

Status addCronEntry(RemoteRunner& runner, const CronEntry& entry) {
    std::string content = VX_TRY(loadCronSourceContent(entry.sourceKey, runner));
    std::string updated = VX_TRY(cronContentWithAdded(content, entry));
    return writeCronSourceContent(entry.sourceKey, updated, runner);
}

Status updateCronEntry(RemoteRunner& runner, const CronEntry& loaded, const CronEntry& changed) {
    std::string content = VX_TRY(loadCronSourceContent(loaded.sourceKey, runner));
    std::string updated = VX_TRY(cronContentWithUpdated(content, loaded, changed));
    return writeCronSourceContent(loaded.sourceKey, updated, runner);
}

Status deleteCronEntry(RemoteRunner& runner, const CronEntry& loaded) {
    std::string content = VX_TRY(loadCronSourceContent(loaded.sourceKey, runner));
    std::string updated = VX_TRY(cronContentWithDeleted(content, loaded));
    return writeCronSourceContent(loaded.sourceKey, updated, runner);
}

}  // namespace vx
