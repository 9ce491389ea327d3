// Small text helpers shared by every subsystem.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Remove leading and trailing white space, including the Unicode spaces
// (NBSP, U+2000..U+200A, U+3000, ...) that paste from web pages brings in.
std::string trim(std::string_view s);

// The trimmed value, or `fallback` when it trims to nothing.
std::string fallbackString(std::string_view value, std::string_view fallback);

// One word for a POSIX shell: the text in single quotes, every single
// quote written as '\''. Safe for any byte string.
std::string shellQuote(std::string_view s);

// Split on '\n' after turning CR LF into LF; keeps empty pieces.
std::vector<std::string> splitLines(std::string_view s);

// Split on a single character; keeps empty pieces.
std::vector<std::string> splitOn(std::string_view s, char sep);

std::string toLower(std::string_view s);

// The length of `s` without a UTF-8 sequence cut off at its end: output
// read in pieces may end inside a character, whose rest comes next.
// Bytes that are not UTF-8 at all are counted in, so nothing waits on them.
size_t completeUtf8Length(std::string_view s);
bool startsWith(std::string_view s, std::string_view prefix);

// printf-style formatting into a std::string.
std::string strprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The same with the arguments already taken (`ap` is consumed).
std::string vstrprintf(const char* fmt, va_list ap) __attribute__((format(printf, 1, 0)));

inline const char* boolText(bool b) { return b ? "true" : "false"; }

// Double-quoted text with Go-style escapes, used where messages show %q.
std::string quoted(std::string_view s);
// A JSON string literal: the same escapes, other control bytes as \u00XX.
std::string jsonQuoted(std::string_view s);

}  // namespace vx
