/*
 * Turns edits of cron jobs into shell scripts and runs them on the server through a RemoteRunner.
 * An edit loads the whole text of one source, lets a cronContentWith... function produce the
 * changed text, and writes that whole text back. The key's prefix picks the way: "user:" goes
 * through the crontab command as the login user, "file:" through a plain file with elevated
 * rights. The build... functions only assemble script text and run nothing, so the quoting and the
 * order of commands inside them carry the guarantees.
 */
#include "admin/cron/cron_edit.h"

#include "admin/cron/cron_content.h"
#include "admin/shared/backup_stamp.h"
#include "common/text.h"

namespace vx {
namespace {

// Two writes within one second share a time stamp; the second picks a
// numbered name so the backup of the state before the first survives.
constexpr const char* kKeepEarlierBackup = "n=1\nwhile [ -e \"$backup\" ]; do backup=";

// "crontab -l" with its standard output passed through untouched and its
// standard error caught, so only "no crontab for USER" counts as empty.
// `redirect` says where the listing goes; when it cannot be opened the
// group never runs and the preset status and `unopened` message stand.
std::string crontabListLines(std::string_view redirect, std::string_view unopened) {
    // The order of the redirections matters: standard error is first pointed at the command
    // substitution, then standard output at descriptor 3. Swapped, both would go to descriptor 3
    // and msg would stay empty. `unopened` stands in double quotes, so a "$backup" in it is
    // expanded on the server.
    return "rc=1\nmsg=\"" + std::string(unopened) + "\"\n"
           "{ msg=$(crontab -l 2>&1 1>&3 3>&-); rc=$?; } 3>" + std::string(redirect) +
           "\n"
           "if [ \"$rc\" -ne 0 ]; then\n"
           "\tcase $msg in\n"
           "\t\"no crontab for \"*) ;;\n"
           "\t*) printf '%s\\n' \"${msg:-crontab -l failed with status $rc}\"; exit 1 ;;\n"
           "\tesac\n"
           "fi\n";
}

// "/etc/cron.d/job" gives "/etc/cron.d"; "/job" gives an empty string, to which callers add their
// own slash.
std::string parentFolder(std::string_view path) {
    size_t slash = path.rfind('/');
    return std::string(path.substr(0, slash == std::string_view::npos ? 0 : slash));
}

}  // namespace

std::string cronFileBackupFolder(std::string_view path) {
    std::string folder = parentFolder(path);
    size_t slash = folder.rfind('/');
    // Only the last component is compared, so a cron.d folder anywhere in the tree counts, not
    // just the one in /etc.
    std::string_view name = std::string_view(folder).substr(slash == std::string::npos ? 0 : slash + 1);
    return name == "cron.d" ? folder + ".bak" : folder;
}

// With the stamp S, "/etc/cron.d/job" gives "/etc/cron.d.bak/job.bak.S" and "/etc/crontab" gives
// "/etc/crontab.bak.S".
std::string cronFileBackupPath(std::string_view path, std::string_view stamp) {
    size_t slash = path.rfind('/');
    std::string_view name = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
    return cronFileBackupFolder(path) + "/" + std::string(name) + ".bak." + std::string(stamp);
}

Result<std::string> cronSourcePath(std::string_view key) {
    if (!startsWith(key, "file:")) return fail(ErrorCode::Validation, "invalid cron source");
    std::string path(key.substr(5));
    if (path.empty() || path.front() != '/') return fail(ErrorCode::Validation, "invalid cron source");
    return path;
}

std::string chooseCronHeredocMarker(std::string_view content, int64_t nanos) {
    std::string base = strprintf("__TARNVELLE_CRON_%lld__", static_cast<long long>(nanos));
    std::string marker = base;
    // For nanos 7 the candidates are "__TARNVELLE_CRON_7__", then "__TARNVELLE_CRON_7__1__",
    // "__TARNVELLE_CRON_7__2__" and so on. A hit anywhere in a line rejects a candidate, which is
    // stricter than the shell needs.
    for (int n = 1; content.find(marker) != std::string_view::npos; ++n) marker = base + std::to_string(n) + "__";
    return marker;
}

std::string buildCronUserReadScript() { return "\n" + crontabListLines("&1", "cannot read the crontab"); }

// The status of cat becomes the status of the script; when the file does not exist the if
// statement ends with 0 and prints nothing.
std::string buildCronFileReadScript(std::string_view path) {
    std::string target = shellQuote(path);
    return "if [ -e " + target + " ]; then\n\tcat -- " + target + "\nfi\n";
}

std::string buildCronUserWriteScript(std::string_view content, std::string_view stamp, std::string_view marker) {
    std::string m(marker);
    // Not passed through shellQuote, because $HOME has to expand on the server inside the double
    // quotes.
    std::string base = "$HOME/.tarnvelle_crontab." + std::string(stamp);
    // kKeepEarlierBackup stops right after "backup=", so the next name and the end of the loop are
    // added here: S.bak, then S.1.bak, S.2.bak. The listing must come before "crontab -", which
    // replaces the old jobs. The marker follows the content directly, so the content has to be
    // empty or end in a newline.
    return "\nbackup=\"" + base + ".bak\"\n" + kKeepEarlierBackup + "\"" + base + ".$n.bak\"; n=$((n + 1)); done\n" +
           crontabListLines("\"$backup\"", "cannot write the backup $backup") +
           "crontab - <<'" + m + "'\n" + std::string(content) + m + "\n";
}

std::string buildCronFileWriteScript(std::string_view path, std::string_view content, std::string_view stamp,
                                     std::string_view marker) {
    std::string m(marker);
    std::string target = shellQuote(path);
    std::string backup = shellQuote(cronFileBackupPath(path, stamp));
    std::string folder = cronFileBackupFolder(path);
    // Needed only when the backup goes to the sibling folder. With -p an existing folder is no
    // error, and the mode applies only to one created here.
    std::string makeFolder =
        folder == parentFolder(path) ? "" : "mkdir -p -m 700 -- " + shellQuote(folder) + "\n";
    // "set -e" makes a failed mkdir or cp end the script before the target is touched. The new
    // text is complete in the temporary file by then, and "cat >" writes it into the existing
    // file, which keeps its owner and mode where a rename would not. A target that does not exist
    // yet is created without a backup.
    return "\nset -e\ntmp=$(mktemp)\ncat > \"$tmp\" <<'" + m + "'\n" + std::string(content) + m + "\n" +
           makeFolder + "backup=" + backup + "\n" + kKeepEarlierBackup + backup + ".$n; n=$((n + 1)); done\nif [ -f " + target +
           " ]; then\n\tcp " + target + " \"$backup\"\nfi\ncat \"$tmp\" > " + target + "\nrm -f \"$tmp\"\n";
}

Result<std::string> loadCronSourceContent(std::string_view key, RemoteRunner& runner) {
    if (startsWith(key, "user:")) return runner.readScript(buildCronUserReadScript());
    // A key that is neither "user:" nor a valid "file:" key fails here, before anything runs on
    // the server.
    std::string path = VX_TRY(cronSourcePath(key));
    return runner.readElevatedScript(buildCronFileReadScript(path));
}

Status writeCronSourceContent(std::string_view key, std::string_view content, RemoteRunner& runner,
                              std::chrono::system_clock::time_point now) {
    std::string text = normalizeCronContent(content);
    int64_t nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    // The marker is chosen against the normalised text, since that is what the script embeds.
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
    // The loaded entry decides both the source and the line to replace; a different source key in
    // `changed` does not redirect the write.
    std::string updated = VX_TRY(cronContentWithUpdated(content, loaded, changed));
    return writeCronSourceContent(loaded.sourceKey, updated, runner);
}

Status deleteCronEntry(RemoteRunner& runner, const CronEntry& loaded) {
    std::string content = VX_TRY(loadCronSourceContent(loaded.sourceKey, runner));
    std::string updated = VX_TRY(cronContentWithDeleted(content, loaded));
    return writeCronSourceContent(loaded.sourceKey, updated, runner);
}

}  // namespace vx
