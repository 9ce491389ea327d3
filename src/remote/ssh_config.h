// The user's OpenSSH client configuration (ssh_config(5)), read for
// importing its hosts: Host blocks with several patterns, "*"/"?" and "!"
// negation, Include (globs, relative to ~/.ssh, "~" for the home folder),
// "Keyword value" and "Keyword=value" lines, double-quoted values. Match
// blocks are skipped (they depend on the connection, which an import does
// not have). As in OpenSSH, the first value obtained for a keyword wins.
// Plain C++.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"

namespace vx {

// What one concrete Host alias resolves to. Empty fields were not set.
struct SshConfigHost {
    std::string alias;
    std::string hostName;      // %h and %% expanded
    std::string port;
    std::string user;
    std::string identityFile;  // the first one, "~" expanded
    std::string proxyJump;     // "none" reads as empty
    bool proxyCommand = false; // set, and not "none": not imported
};

// Reads a file's text; nullopt when it does not exist or is unreadable.
using ConfigFileReader = std::function<std::optional<std::string>(const std::string& path)>;
// Expands an absolute glob pattern to the paths it matches, sorted.
using ConfigGlob = std::function<std::vector<std::string>(const std::string& pattern)>;

struct SshConfigSource {
    std::string path;    // the file to start with
    std::string sshDir;  // where relative Include paths point (~/.ssh)
    std::string home;    // what "~" means
    ConfigFileReader read;
    ConfigGlob glob;
};

// One entry per concrete alias (a Host pattern without "*", "?" or "!"),
// in order of first appearance. Errors: "PATH: cannot read file",
// "PATH line N: ..." for a malformed line, "Include nested too deeply".
Result<std::vector<SshConfigHost>> readSshConfig(const SshConfigSource& source);

// The source for a real file: the local file system and glob(3).
SshConfigSource sshConfigFromFiles(const std::string& path, const std::string& sshDir, const std::string& home);

// True when `name` matches the Host line's patterns: some plain pattern
// matches and no negated one does.
bool sshConfigHostMatches(const std::vector<std::string>& patterns, const std::string& name);

}  // namespace vx
