/*
 * Stands in for a remote connection by running each request in a local shell process. The public
 * methods record the call, then pass it to run(), which feeds the input from a temporary file and
 * turns a non-zero exit into an error. Scripts travel as standard input to a shell, commands as
 * its -c argument. The read variants keep standard error out of a successful result.
 */
#include "admin/support/local_runner.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/text.h"

namespace vx::test {

LocalRunner::LocalRunner() : path(doublesPath() + ":/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin") {}

Result<std::string> LocalRunner::run(const std::string& command, const std::string& input, bool stdoutOnly) {
    TempDir dir;
    std::string in = dir.file("stdin");
    writeFile(in, input);
    // An inherited SUDO_UID is removed, so a test run started through sudo does not pass its
    // caller's id to the scripts.
    std::string line = "env -u SUDO_UID PATH=" + shellQuote(path);
    // Only values are quoted, so names must be plain. A PATH entry here comes later on the line
    // and wins over `path`.
    for (const auto& [k, v] : env) line += " " + k + "=" + shellQuote(v);
    // /bin/sh by path, so a test may hide everything else from PATH.
    std::string errFile = dir.file("stderr");
    line += " /bin/sh -c " + shellQuote(command == "sh" ? "/bin/sh" : command) + " < " + shellQuote(in) +
            (stdoutOnly ? " 2>" + shellQuote(errFile) : " 2>&1");
    FILE* p = popen(line.c_str(), "r");
    if (!p) return fail(ErrorCode::Io, "popen failed");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    // 128 stands for a shell that did not exit normally.
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    if (code != 0) {
        // In the read variants the error text went to a file and is added only now, to let the
        // message explain the failure.
        std::string all = stdoutOnly ? out + readFile(errFile) : out;
        return fail(ErrorCode::Remote, strprintf("remote command failed: exit status %d: %s", code, trim(all).c_str()));
    }
    return out;
}

Result<std::string> LocalRunner::runScript(const std::string& script) {
    calls.push_back({"script", script, ""});
    return run("sh", script);
}

Result<std::string> LocalRunner::runElevatedScript(const std::string& script) {
    // The call is recorded before the refusal, which lets a test see the attempt.
    calls.push_back({"elevated", script, ""});
    if (refuseElevation) return fail(ErrorCode::Auth, "elevation requires root login or a stored password");
    return run("sh", script);
}

Result<std::string> LocalRunner::runCommand(const std::string& command) {
    calls.push_back({"command", command, ""});
    return run(command, "");
}

Result<std::string> LocalRunner::runCommandWithInput(const std::string& command, const std::string& input) {
    calls.push_back({"input", command, input});
    return run(command, input);
}

Result<std::string> LocalRunner::readScript(const std::string& script) {
    calls.push_back({"script", script, ""});
    return run("sh", script, true);
}

Result<std::string> LocalRunner::readElevatedScript(const std::string& script) {
    calls.push_back({"elevated", script, ""});
    if (refuseElevation) return fail(ErrorCode::Auth, "elevation requires root login or a stored password");
    return run("sh", script, true);
}

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    // A file that cannot be opened yields an empty string, the same as an empty file.
    ss << f.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << content;
}

}  // namespace vx::test
