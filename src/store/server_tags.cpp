/*
 * Converts tags between typed text, lists and the stored column, and filters servers by them.
 * normaliseTag holds the rules for a single tag, and both typed input and column text go through
 * it. They differ on bad input: parseTagList and normaliseTags fail as a whole, while
 * tagsFromColumn drops the piece and goes on. Collecting into a std::set gives the sorted,
 * duplicate-free order.
 */
#include "store/server_tags.h"

#include <algorithm>
#include <set>

#include "common/text.h"

namespace vx {
namespace {

bool tagChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.'; }

std::vector<std::string> splitTagText(std::string_view text) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            // Pushing only non-empty pieces lets runs of separators count as one: "web,  db" gives
            // "web" and "db".
            if (!cur.empty()) out.push_back(std::move(cur));
            // A moved-from string has an unspecified value, so it is cleared before the next piece
            // is collected.
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

}  // namespace

Result<std::string> normaliseTag(std::string_view tag) {
    // Trimming and lower-casing come before the checks, so " Web " is accepted as "web", whereas a
    // space inside the tag fails the character test.
    std::string t = toLower(trim(tag));
    if (t.empty()) return fail(ErrorCode::Validation, "tag is empty");
    if (t.size() > kMaxTagLength)
        return fail(ErrorCode::Validation, "tag " + quoted(t) + " is too long (at most 32 characters)");
    if (!std::all_of(t.begin(), t.end(), tagChar))
        return fail(ErrorCode::Validation, "tag " + quoted(t) + " may hold only lower-case letters, digits, - _ and .");
    return t;
}

Result<std::vector<std::string>> normaliseTags(const std::vector<std::string>& tags) {
    std::set<std::string> out;
    // The first invalid tag ends the call with its error. {"Web", "db", "web"} becomes {"db",
    // "web"}.
    for (const auto& t : tags) out.insert(VX_TRY(normaliseTag(t)));
    return std::vector<std::string>(out.begin(), out.end());
}

Result<std::vector<std::string>> parseTagList(std::string_view text) { return normaliseTags(splitTagText(text)); }

std::string tagsColumnText(const std::vector<std::string>& tags) {
    std::string out;
    // Joins in the order given, without sorting or checking. Reading back works because normalised
    // tags cannot contain a comma, so pass lists that went through normaliseTags.
    for (const auto& t : tags) out += (out.empty() ? "" : ",") + t;
    return out;
}

std::vector<std::string> tagsFromColumn(std::string_view text) {
    std::set<std::string> out;
    for (const auto& piece : splitOn(text, ','))
        if (auto t = normaliseTag(piece)) out.insert(*t);
    return std::vector<std::string>(out.begin(), out.end());
}

std::string tagsDisplayText(const std::vector<std::string>& tags) {
    std::string out;
    for (const auto& t : tags) out += (out.empty() ? "" : ", ") + t;
    return out;
}

bool hasTag(const Server& server, std::string_view tag) {
    // Exact comparison: the caller must pass the normalised form, as "Web" does not match a stored
    // "web".
    return std::find(server.tags.begin(), server.tags.end(), tag) != server.tags.end();
}

std::vector<Server> serversWithTag(const std::vector<Server>& servers, std::string_view tag) {
    std::vector<Server> out;
    auto wanted = normaliseTag(tag);
    // An invalid or empty tag selects no servers, rather than all of them or an error.
    if (!wanted) return out;
    for (const auto& s : servers)
        if (hasTag(s, *wanted)) out.push_back(s);
    return out;
}

std::vector<std::string> allTags(const std::vector<Server>& servers) {
    std::set<std::string> out;
    for (const auto& s : servers) out.insert(s.tags.begin(), s.tags.end());
    return std::vector<std::string>(out.begin(), out.end());
}

}  // namespace vx
