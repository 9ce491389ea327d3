#include "remote/ssh_config.h"

#include <fnmatch.h>
#include <glob.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "common/text.h"

namespace vx {
namespace {

// ssh(1) stops at 16 levels of Include (READCONF_MAX_DEPTH).
constexpr int kMaxIncludeDepth = 16;

struct Line {
    int number = 0;
    std::string keyword;  // lower case
    std::vector<std::string> args;
};

// Splits "Keyword value ...", "Keyword=value" and "Keyword = value";
// double quotes group words, a word starting with "#" starts a comment.
// False for a line with an open quote.
bool splitLine(const std::string& raw, Line& out) {
    std::string text = trim(raw);
    if (text.empty() || text[0] == '#') return true;
    size_t i = text.find_first_of(" \t=");
    out.keyword = toLower(text.substr(0, i));
    if (i == std::string::npos) return true;
    i = text.find_first_not_of(" \t", i);
    if (i != std::string::npos && text[i] == '=') i = text.find_first_not_of(" \t", i + 1);
    std::string word;
    bool quoted = false, inWord = false;
    for (; i != std::string::npos && i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord) out.args.push_back(word), word.clear(), inWord = false;
        } else if (!quoted && !inWord && c == '#') {
            break;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted) return false;
    if (inWord) out.args.push_back(word);
    return true;
}

bool isWildcard(const std::string& pattern) {
    return pattern.find_first_of("*?") != std::string::npos || startsWith(pattern, "!");
}

class Reader {
public:
    explicit Reader(const SshConfigSource& source) : src_(source) {}

    Result<const std::vector<Line>*> lines(const std::string& path) {
        if (auto it = cache_.find(path); it != cache_.end()) return &it->second;
        auto text = src_.read(path);
        if (!text) return fail(ErrorCode::Io, path + ": cannot read file");
        std::vector<Line> out;
        int number = 0;
        for (const auto& raw : splitOn(*text, '\n')) {
            ++number;
            Line line;
            line.number = number;
            if (!splitLine(raw, line))
                return fail(ErrorCode::Validation, strprintf("%s line %d: unbalanced quote", path.c_str(), number));
            if (!line.keyword.empty()) out.push_back(std::move(line));
        }
        return &(cache_[path] = std::move(out));
    }

    // The files one Include argument names: "~" is the home folder, a
    // relative path is under ~/.ssh, globs in lexical order. A pattern that
    // matches nothing is not an error (OpenSSH skips it too).
    std::vector<std::string> includePaths(const std::string& arg) const {
        std::string path = arg;
        if (startsWith(path, "~/")) path = src_.home + path.substr(1);
        else if (!startsWith(path, "/")) path = src_.sshDir + "/" + path;
        if (path.find_first_of("*?[") == std::string::npos) return {path};
        return src_.glob(path);
    }

    // Options for `alias` from one file, into `host` (first value wins).
    // `active`: whether the lines before any Host line apply.
    Status evaluate(const std::string& path, const std::string& alias, bool active, int depth, SshConfigHost& host) {
        if (depth > kMaxIncludeDepth) return fail(ErrorCode::Validation, "Include nested too deeply");
        const auto* file = VX_TRY(lines(path));
        for (const auto& line : *file) {
            if (line.keyword == "host") {
                active = sshConfigHostMatches(line.args, alias);
            } else if (line.keyword == "match") {
                active = false;
            } else if (line.keyword == "include") {
                // An included file starts in the including block's state and
                // leaves it unchanged; an inactive block's files apply nowhere.
                for (const auto& arg : line.args)
                    for (const auto& inc : includePaths(arg)) {
                        if (!src_.read(inc)) continue;
                        if (active) VX_TRY_VOID(evaluate(inc, alias, true, depth + 1, host));
                    }
            } else if (active && !line.args.empty()) {
                apply(line, alias, host);
            }
        }
        return {};
    }

    // Every concrete alias in the file and all files it includes.
    Status collectAliases(const std::string& path, int depth, std::vector<std::string>& out) {
        if (depth > kMaxIncludeDepth) return fail(ErrorCode::Validation, "Include nested too deeply");
        const auto* file = VX_TRY(lines(path));
        for (const auto& line : *file) {
            if (line.keyword == "host") {
                for (const auto& p : line.args)
                    if (!isWildcard(p) && std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
            } else if (line.keyword == "include") {
                for (const auto& arg : line.args)
                    for (const auto& inc : includePaths(arg))
                        if (src_.read(inc)) VX_TRY_VOID(collectAliases(inc, depth + 1, out));
            }
        }
        return {};
    }

private:
    std::string expandTilde(const std::string& p) const {
        return startsWith(p, "~/") ? src_.home + p.substr(1) : p;
    }

    static std::string expandHostName(const std::string& value, const std::string& alias) {
        std::string out;
        for (size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '%' && i + 1 < value.size() && (value[i + 1] == 'h' || value[i + 1] == '%')) {
                out += value[i + 1] == 'h' ? alias : "%";
                ++i;
            } else {
                out += value[i];
            }
        }
        return out;
    }

    void apply(const Line& line, const std::string& alias, SshConfigHost& h) {
        const std::string& v = line.args[0];
        auto firstWins = [&](std::string& field, bool& seen, const std::string& value) {
            if (seen) return;
            seen = true;
            field = value;
        };
        if (line.keyword == "hostname") firstWins(h.hostName, seen_["hostname"], expandHostName(v, alias));
        else if (line.keyword == "port") firstWins(h.port, seen_["port"], v);
        else if (line.keyword == "user") firstWins(h.user, seen_["user"], v);
        else if (line.keyword == "identityfile") firstWins(h.identityFile, seen_["identityfile"], expandTilde(v));
        else if (line.keyword == "proxyjump") firstWins(h.proxyJump, seen_["proxyjump"], toLower(v) == "none" ? "" : v);
        else if (line.keyword == "proxycommand") {
            if (!proxyCommandSeen_) h.proxyCommand = toLower(v) != "none";
            proxyCommandSeen_ = true;
        }
    }

public:
    void resetFirstValues() {
        seen_.clear();
        proxyCommandSeen_ = false;
    }

private:
    const SshConfigSource& src_;
    std::map<std::string, std::vector<Line>> cache_;
    std::map<std::string, bool> seen_;
    bool proxyCommandSeen_ = false;
};

}  // namespace

bool sshConfigHostMatches(const std::vector<std::string>& patterns, const std::string& name) {
    bool matched = false;
    for (const auto& p : patterns) {
        bool negated = startsWith(p, "!");
        std::string pattern = negated ? p.substr(1) : p;
        // Host names compare without regard to case, as in ssh(1).
        if (::fnmatch(toLower(pattern).c_str(), toLower(name).c_str(), 0) != 0) continue;
        if (negated) return false;
        matched = true;
    }
    return matched;
}

Result<std::vector<SshConfigHost>> readSshConfig(const SshConfigSource& source) {
    Reader reader(source);
    std::vector<std::string> aliases;
    VX_TRY_VOID(reader.collectAliases(source.path, 0, aliases));
    std::vector<SshConfigHost> out;
    for (const auto& alias : aliases) {
        SshConfigHost host;
        host.alias = alias;
        reader.resetFirstValues();
        VX_TRY_VOID(reader.evaluate(source.path, alias, true, 0, host));
        out.push_back(std::move(host));
    }
    return out;
}

SshConfigSource sshConfigFromFiles(const std::string& path, const std::string& sshDir, const std::string& home) {
    SshConfigSource src;
    src.path = path;
    src.sshDir = sshDir;
    src.home = home;
    src.read = [](const std::string& p) -> std::optional<std::string> {
        std::ifstream in(p, std::ios::binary);
        if (!in) return std::nullopt;
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    src.glob = [](const std::string& pattern) {
        std::vector<std::string> out;
        glob_t g{};
        if (::glob(pattern.c_str(), 0, nullptr, &g) == 0)
            for (size_t i = 0; i < g.gl_pathc; ++i) out.emplace_back(g.gl_pathv[i]);
        ::globfree(&g);
        std::sort(out.begin(), out.end());
        return out;
    };
    return src;
}

}  // namespace vx
