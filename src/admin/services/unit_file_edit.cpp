#include "admin/services/unit_file_edit.h"

#include "admin/shared/backup_stamp.h"
#include "common/text.h"

namespace vx {
namespace {

// A unit name as one file-name component: characters that would change
// the folder or need quoting elsewhere become "-".
std::string fileNameComponent(std::string_view name) {
    std::string out = trim(name);
    if (out.empty()) return "server";
    for (auto& c : out)
        if (std::string_view(":/\\ *?\"<>|").find(c) != std::string_view::npos) c = '-';
    return out;
}

}  // namespace

std::string unitFileTempPath(std::string_view serviceName, std::string_view stamp) {
    return "/tmp/tarnvelle_" + fileNameComponent(serviceName) + "_" + std::string(stamp);
}

std::string unitFileBackupPath(std::string_view fragmentPath, std::string_view stamp) {
    return std::string(fragmentPath) + ".bak." + std::string(stamp);
}

std::string buildUnitUploadCommand(std::string_view tmpPath) {
    return "sh -c " + shellQuote("umask 077; set -C; cat > " + shellQuote(tmpPath));
}

std::string buildUnitInstallScript(std::string_view target, std::string_view tmpPath, std::string_view backupPath,
                                   std::string_view unitName) {
    std::string unit = shellQuote(unitName);
    // SUDO_UID names the login user under sudo; a root login uploads as 0.
    return "target=" + shellQuote(target) + "\ntmp=" + shellQuote(tmpPath) + "\nbackup=" + shellQuote(backupPath) +
           "\n"
           "set -e\n"
           "uploader=${SUDO_UID:-$(id -u)}\n"
           "if [ ! -f \"$tmp\" ] || [ -L \"$tmp\" ] || [ \"$(stat -c %u \"$tmp\")\" != \"$uploader\" ]; then\n"
           "\techo \"refusing $tmp: not the uploaded file\"\n"
           "\texit 1\n"
           "fi\n"
           "mode=$(stat -c %a \"$target\" 2>/dev/null || echo 644)\n"
           "owner=$(stat -c %u \"$target\" 2>/dev/null || echo 0)\n"
           "group=$(stat -c %g \"$target\" 2>/dev/null || echo 0)\n"
           "cp \"$target\" \"$backup\"\n"
           "if command -v install >/dev/null 2>&1; then\n"
           "\tinstall -m \"$mode\" -o \"$owner\" -g \"$group\" \"$tmp\" \"$target\"\n"
           "else\n"
           "\tcp \"$tmp\" \"$target\"\n"
           "\tchmod \"$mode\" \"$target\" || true\n"
           "\tchown \"$owner:$group\" \"$target\" || true\n"
           "fi\n"
           "rm -f \"$tmp\"\n"
           "systemctl daemon-reload\n"
           "systemctl reload " + unit + " 2>/dev/null || systemctl restart " + unit + "\n";
}

Result<std::string> writeRemoteServiceConfig(RemoteRunner& runner, const ServiceInfo& service,
                                             std::string_view content, std::chrono::system_clock::time_point now) {
    std::string target = trim(service.fragmentPath);
    if (target.empty()) return fail(ErrorCode::Validation, "service has no unit file path");
    if (service.name.empty() || service.name.front() == '-')
        return fail(ErrorCode::Validation, "invalid service name " + quoted(service.name));
    std::string stamp = backupTimestamp(now);
    std::string tmp = unitFileTempPath(service.name, stamp);
    std::string backup = unitFileBackupPath(target, stamp);
    VX_TRY(runner.runCommandWithInput(buildUnitUploadCommand(tmp), std::string(content)));
    VX_TRY(runner.runElevatedScript(buildUnitInstallScript(target, tmp, backup, service.name)));
    return backup;
}

}  // namespace vx
