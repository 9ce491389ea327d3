/*
 * Builds the shell scripts that read and replace a systemd unit file on a server, and runs them
 * through a RemoteRunner. Reading and writing both start with a local check that needs no
 * connection, then leave the path to the server, where the same resolving lines run at the head of
 * either script. A write takes two steps that must stay in order: the text is uploaded to a
 * temporary path, and the elevated script then installs it from there. One time stamp ties the
 * temporary file and the backup together.
 */
#include "admin/services/unit_file_edit.h"

#include "admin/shared/backup_stamp.h"
#include "common/text.h"

namespace vx {
namespace {

// A unit name as one file-name component: characters that would change
// the folder or need quoting elsewhere become "-".
std::string fileNameComponent(std::string_view name) {
    // A name that is blank after trimming becomes "server", so the temporary path never has an
    // empty middle part. For example "a/b:c" gives "a-b-c".
    std::string out = trim(name);
    if (out.empty()) return "server";
    for (auto& c : out)
        if (std::string_view(":/\\ *?\"<>|").find(c) != std::string_view::npos) c = '-';
    return out;
}

// Shell lines that set `real` to the regular file `$target` resolves to,
// or stop the script with the reason.
std::string resolveUnitFileLines(std::string_view unitName) {
    // The trailing "|| real=" keeps a failed readlink from ending the install script, which runs
    // under set -e. The empty value then reaches the second test, which prints a reason before
    // exiting.
    return "real=$(readlink -f -- \"$target\" 2>/dev/null) || real=\n"
           "if [ \"$real\" = /dev/null ]; then\n"
           "\techo " + shellQuote(maskedUnitMessage(unitName)) + "\n"
           "\texit 1\n"
           "fi\n"
           "if [ -z \"$real\" ] || [ ! -f \"$real\" ]; then\n"
           "\techo \"$target is not a regular file\"\n"
           "\texit 1\n"
           "fi\n";
}

// Refuses what can be judged from the service record alone. A link that leads to /dev/null only
// shows on the server, so the scripts test for it again.
Status checkEditable(const ServiceInfo& service) {
    if (trim(service.fragmentPath).empty()) return fail(ErrorCode::Validation, "service has no unit file path");
    if (isServiceMasked(service)) return fail(ErrorCode::Validation, maskedUnitMessage(service.name));
    return {};
}

}  // namespace

bool isServiceMasked(const ServiceInfo& service) {
    // The prefix match on the lowercased state also covers "masked-runtime".
    return startsWith(toLower(trim(service.unitFileState)), "masked") || trim(service.fragmentPath) == "/dev/null";
}

std::string maskedUnitMessage(std::string_view serviceName) { return std::string(serviceName) + " is masked"; }

std::string unitFileTempPath(std::string_view serviceName, std::string_view stamp) {
    return "/tmp/tarnvelle_" + fileNameComponent(serviceName) + "_" + std::string(stamp);
}

std::string unitFileBackupPath(std::string_view fragmentPath, std::string_view stamp) {
    return std::string(fragmentPath) + ".bak." + std::string(stamp);
}

std::string buildUnitUploadCommand(std::string_view tmpPath) {
    // The path is quoted for the inner shell, then the whole line is quoted again for the shell
    // that starts sh -c.
    return "sh -c " + shellQuote("umask 077; set -C; cat > " + shellQuote(tmpPath));
}

std::string buildUnitReadScript(std::string_view target, std::string_view unitName) {
    return "target=" + shellQuote(target) + "\n" + resolveUnitFileLines(unitName) + "cat -- \"$real\"\n";
}

// The checks and the reading of the mode come before the backup, and the backup before the
// overwrite. Under set -e a failed cp ends the script, so the text is not replaced without a copy.
// Where install does not exist, cat writes into the existing file, which keeps its mode and owner.
// A unit that cannot reload is restarted, and the script fails only if that fails too.
std::string buildUnitInstallScript(std::string_view target, std::string_view tmpPath, std::string_view backupPath,
                                   std::string_view unitName) {
    std::string unit = shellQuote(unitName);
    // SUDO_UID names the login user under sudo; a root login uploads as 0.
    // The new text goes into the resolved file, so a link stays a link; a
    // failed stat stops the script (set -e) instead of guessing a mode.
    return "target=" + shellQuote(target) + "\ntmp=" + shellQuote(tmpPath) + "\nbackup=" + shellQuote(backupPath) +
           "\n"
           "set -e\n"
           "uploader=${SUDO_UID:-$(id -u)}\n"
           "if [ ! -f \"$tmp\" ] || [ -L \"$tmp\" ] || [ \"$(stat -c %u \"$tmp\")\" != \"$uploader\" ]; then\n"
           "\techo \"refusing $tmp: not the uploaded file\"\n"
           "\texit 1\n"
           "fi\n" +
           resolveUnitFileLines(unitName) +
           "mode=$(stat -L -c %a -- \"$real\")\n"
           "owner=$(stat -L -c %u -- \"$real\")\n"
           "group=$(stat -L -c %g -- \"$real\")\n"
           "case $mode$owner$group in *[!0-9]* | '') echo \"cannot read the mode of $real\"; exit 1 ;; esac\n"
           "cp -- \"$real\" \"$backup\"\n"
           "if command -v install >/dev/null 2>&1; then\n"
           "\tinstall -m \"$mode\" -o \"$owner\" -g \"$group\" -- \"$tmp\" \"$real\"\n"
           "else\n"
           "\tcat -- \"$tmp\" > \"$real\"\n"
           "fi\n"
           "rm -f -- \"$tmp\"\n"
           "systemctl daemon-reload\n"
           "systemctl reload " + unit + " 2>/dev/null || systemctl restart " + unit + "\n";
}

Result<std::string> readUnitFile(RemoteRunner& runner, const ServiceInfo& service) {
    VX_TRY_VOID(checkEditable(service));
    return runner.runElevatedScript(buildUnitReadScript(trim(service.fragmentPath), service.name));
}

Result<std::string> writeRemoteServiceConfig(RemoteRunner& runner, const ServiceInfo& service,
                                             std::string_view content, std::chrono::system_clock::time_point now) {
    VX_TRY_VOID(checkEditable(service));
    std::string target = trim(service.fragmentPath);
    // The install script hands the name to systemctl without a "--" before it, so a leading "-"
    // would be read as an option.
    if (service.name.empty() || service.name.front() == '-')
        return fail(ErrorCode::Validation, "invalid service name " + quoted(service.name));
    std::string stamp = backupTimestamp(now);
    std::string tmp = unitFileTempPath(service.name, stamp);
    std::string backup = unitFileBackupPath(target, stamp);
    // A failed upload returns here, so the install script never runs without its input.
    VX_TRY(runner.runCommandWithInput(buildUnitUploadCommand(tmp), std::string(content)));
    VX_TRY(runner.runElevatedScript(buildUnitInstallScript(target, tmp, backup, service.name)));
    return backup;
}

}  // namespace vx
