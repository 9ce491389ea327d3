// Following the shell's working directory from the lines the user types:
// only plain "cd" commands count, compound commands never move it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Words of a simple command with quotes and backslashes resolved; nothing
// for an empty command, one containing & | ; or a backquote, or one with
// an unclosed quote.
std::optional<std::vector<std::string>> shellCommandArgs(std::string_view command);

// The directory after `command`, or nothing when it does not change it.
// `home` may be empty (then "cd" and "cd ~/x" change nothing).
std::optional<std::string> deriveDirectoryFromCommand(std::string_view command, std::string_view current,
                                                      std::string_view home);

// POSIX lexical cleaning: "." and ".." resolved, slashes collapsed.
std::string cleanPath(std::string_view path);

}  // namespace vx
