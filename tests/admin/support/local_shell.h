// Runs a script with the local "sh", as the admin scripts run on a server,
// so tests can check what the scripts really do against test doubles and
// the tools of this machine.
#pragma once

#include <string>
#include <vector>

#include "common/text.h"

namespace vx::test {

struct ShellRun {
    std::string output;  // standard output and standard error together
    int exitCode = -1;
};

// `pathFirst` is put before $PATH; `env` holds extra NAME=value words.
ShellRun runLocalScript(const std::string& script, const std::string& pathFirst = "",
                        const std::vector<std::string>& env = {});

// A fresh temporary folder, removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& text, bool executable = false) const;

private:
    std::string path_;
};

// Folder of the checked-in tool doubles (systemctl, ps, crontab, ufw, firewall-cmd).
std::string doublesPath();

}  // namespace vx::test
