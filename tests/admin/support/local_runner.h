// A RemoteRunner that runs everything in a local shell, with standard
// input and a PATH of the test's choosing: the test doubles folder first, so systemctl and crontab are the doubles. The
// tests run as root, so "elevated" scripts simply run as they are.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "admin/cron/cron_types.h"
#include "admin/processes/processes.h"
#include "admin/services/services.h"
#include "admin/shared/remote_runner.h"
#include "admin/support/local_shell.h"

namespace vx {

// Readable failure messages for the records.
inline void PrintTo(const ServiceInfo& s, std::ostream* os) {
    *os << "{" << s.name << "|" << s.activeState << "|" << s.subState << "|" << s.unitFileState << "|"
        << s.fragmentPath << "|" << s.description << "}";
}
inline void PrintTo(const ProcessInfo& p, std::ostream* os) {
    *os << "{" << p.pid << "|" << p.cpu << "|" << p.memory << "|" << p.elapsed << "|" << p.cpuTime << "|" << p.command
        << "|" << p.args << "}";
}
inline void PrintTo(const CronSource& s, std::ostream* os) {
    *os << "{" << s.key << "|" << s.label << "|" << s.writable << "|" << s.system << "}";
}

}  // namespace vx

namespace vx::test {

struct RunnerCall {
    std::string kind;  // "script", "elevated", "command", "input"
    std::string text;  // script or command line
    std::string input;
};

class LocalRunner : public RemoteRunner {
public:
    LocalRunner();

    std::map<std::string, std::string> env;  // extra environment
    std::string path;                        // PATH for the shell
    bool refuseElevation = false;            // act like sudo without a password
    std::vector<RunnerCall> calls;

    Result<std::string> runScript(const std::string& script) override;
    Result<std::string> runElevatedScript(const std::string& script) override;
    Result<std::string> runCommand(const std::string& command) override;
    Result<std::string> runCommandWithInput(const std::string& command, const std::string& input) override;
    Result<std::string> readScript(const std::string& script) override;
    Result<std::string> readElevatedScript(const std::string& script) override;

private:
    Result<std::string> run(const std::string& command, const std::string& input, bool stdoutOnly = false);
};

// Answers every call with the next queued reply (an empty success when
// the queue is empty) and records the calls.
class FakeRunner : public RemoteRunner {
public:
    std::vector<Result<std::string>> replies;
    std::vector<RunnerCall> calls;

    Result<std::string> runScript(const std::string& script) override { return next("script", script, ""); }
    Result<std::string> runElevatedScript(const std::string& script) override { return next("elevated", script, ""); }
    Result<std::string> runCommand(const std::string& command) override { return next("command", command, ""); }
    Result<std::string> runCommandWithInput(const std::string& command, const std::string& input) override {
        return next("input", command, input);
    }
    Result<std::string> readScript(const std::string& script) override { return next("script", script, ""); }
    Result<std::string> readElevatedScript(const std::string& script) override { return next("elevated", script, ""); }

private:
    Result<std::string> next(const char* kind, const std::string& text, const std::string& input) {
        calls.push_back({kind, text, input});
        if (replies.empty()) return std::string();
        auto r = replies.front();
        replies.erase(replies.begin());
        return r;
    }
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

}  // namespace vx::test
