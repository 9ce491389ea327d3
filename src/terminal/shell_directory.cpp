/*
 * Works out where a typed "cd" leads by text alone, without asking the file system or the remote
 * shell. The line is split into words, the second word is joined to the home or current directory
 * unless it is absolute, and cleanPath reduces the result. An empty optional at any stage means
 * the directory is left as it was.
 */
#include "terminal/shell_directory.h"

#include "common/text.h"

namespace vx {

std::optional<std::vector<std::string>> shellCommandArgs(std::string_view command) {
    const std::string cmd = trim(command);
    // The search runs before quotes are looked at, so a quoted & or ; also rejects the command.
    if (cmd.empty() || cmd.find_first_of("&|;`") != std::string::npos) return std::nullopt;
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, single = false, dbl = false, escaped = false;
    for (char c : cmd) {
        if (escaped) {
            word += c, inWord = true, escaped = false;
        } else if (c == '\\' && !single) {
            escaped = true, inWord = true;
        } else if (c == '\'' && !dbl) {
            single = !single, inWord = true;
        } else if (c == '"' && !single) {
            dbl = !dbl, inWord = true;
        } else if ((c == ' ' || c == '\t') && !single && !dbl) {
            if (inWord) words.push_back(word), word.clear(), inWord = false;
        } else {
            word += c, inWord = true;
        }
    }
    if (single || dbl || escaped) return std::nullopt;
    if (inWord) words.push_back(word);
    if (words.empty()) return std::nullopt;
    return words;
}

std::string cleanPath(std::string_view path) {
    if (path.empty()) return ".";
    const bool rooted = path.front() == '/';
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        std::string part(path.substr(i, j - i));
        // A ".." removes the part before it; with none left it is dropped in a rooted path but
        // kept in a relative one. So "/a/../../b" becomes "/b", and "a/../../b" becomes "../b".
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") parts.pop_back();
            else if (!rooted) parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out = rooted ? "/" : "";
    for (size_t k = 0; k < parts.size(); ++k) out += (k ? "/" : "") + parts[k];
    return out.empty() ? "." : out;
}

std::optional<std::string> deriveDirectoryFromCommand(std::string_view command, std::string_view current,
                                                      std::string_view home) {
    auto words = shellCommandArgs(command);
    // Indexing word 0 needs no size check, as the parser returns nothing rather than an empty
    // list.
    if (!words || (*words)[0] != "cd") return std::nullopt;
    const std::string target = words->size() > 1 ? trim((*words)[1]) : std::string();
    if (target.empty() || target == "~") {
        if (home.empty()) return std::nullopt;
        return std::string(home);
    }
    if (target.starts_with("~/")) {
        if (home.empty()) return std::nullopt;
        return cleanPath(std::string(home) + "/" + target.substr(2));
    }
    if (target.starts_with("/")) return cleanPath(target);
    const std::string base = current.empty() ? "." : std::string(current);
    return cleanPath(base + "/" + target);
}

}  // namespace vx
