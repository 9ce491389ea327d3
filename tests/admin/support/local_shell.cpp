/*
 * Provides the temporary folder and the script runner on which the other test helpers build. A
 * script is written to a fresh folder, run by sh with no input, and its output collected until the
 * pipe closes; the folder goes away on return.
 */
#include "admin/support/local_shell.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/text.h"

namespace vx::test {

TempDir::TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "vx-admin2-XXXXXX").string();
    // mkdtemp replaces the X characters in place and needs a writable buffer.
    char* made = mkdtemp(templ.data());
    if (!made) std::abort();
    path_ = made;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& text, bool executable) const {
    // The unnamed stream closes at the end of this statement, before the mode changes.
    std::ofstream(file(name), std::ios::binary) << text;
    if (executable) chmod(file(name).c_str(), 0755);
}

ShellRun runLocalScript(const std::string& script, const std::string& pathFirst, const std::vector<std::string>& env) {
    TempDir dir;
    dir.write("script.sh", script);
    std::string command;
    // These words go in unquoted, so callers must quote values with blanks.
    for (const auto& e : env) command += e + " ";
    if (!pathFirst.empty()) command = "PATH=" + shellQuote(pathFirst) + ":\"$PATH\" " + command;
    command = "env " + command + "sh " + shellQuote(dir.file("script.sh")) + " </dev/null 2>&1";
    ShellRun run;
    FILE* pipe = popen(command.c_str(), "r");
    // The exit code is still -1 here, which no finished script returns.
    if (!pipe) return run;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) run.output.append(buf, n);
    int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string doublesPath() { return VX_ADMIN_DOUBLES_DIR; }

}  // namespace vx::test
