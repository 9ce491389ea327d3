/*
 * Lists the accounts of a server in two halves: a shell script that prints one "USER|" line per
 * account, and a parser that turns those lines into sorted UserAccount values. The field order in
 * the script's printf and the part numbers in parseUserAccountsOutput must change together. The
 * parser takes ids through parseAccountId and derives the admin flag from the group names, not
 * from the uid.
 */
#include "admin/users/users.h"

#include <algorithm>
#include <charconv>

#include "common/logger.h"
#include "common/text.h"

namespace vx {
namespace {

// The account database holds no "|" of its own, so sanitising the whole
// stream before splitting is the same as sanitising every value. A last
// line without its line feed still counts (read fails but fills the
// fields).
constexpr const char* kProbeScript = R"SH(
sanitize() { tr '|\t' '/ '; }
{ getent passwd 2>/dev/null || cat /etc/passwd 2>/dev/null; } | sanitize |
while IFS=':' read -r name _ uid gid gecos home shell || [ -n "$name" ]; do
  [ -n "$name" ] || continue
  groups=$(id -nG "$name" 2>/dev/null | tr ' |\t' ',/,')
  printf 'USER|%s|%s|%s|%s|%s|%s|%s\n' "$name" "$uid" "$gid" "$gecos" "$home" "$shell" "$groups"
done
)SH";

// The largest id an account can have; one more is (uid_t)-1.
constexpr uint64_t kMaxAccountId = 4294967294u;

}  // namespace

// The script falls back to /etc/passwd when getent fails. It runs id once per account and turns
// the blanks between group names into commas; if id fails, the groups stay empty.
std::string userAccountsProbeScript() { return kProbeScript; }

Result<int> parseIntValue(std::string_view text) {
    std::string t = trim(text);
    std::string_view digits = t;
    // from_chars does not accept a leading plus, so it is removed here. That would let "+-5"
    // through as -5, which the last condition below refuses.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    int value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc::result_out_of_range)
        return fail("parse integer " + quoted(t) + ": value out of range");
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty() ||
        (digits.size() != t.size() && digits.front() == '-'))
        return fail("parse integer " + quoted(t) + ": invalid syntax");
    return value;
}

// Parses into 64 bits so that 4294967295 can be read and then refused by the limit, not lost in a
// 32-bit overflow.
Result<uint32_t> parseAccountId(std::string_view text) {
    std::string t = trim(text);
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // Digits only: from_chars alone would take a leading "-".
    if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos || end != t.data() + t.size())
        return fail("parse integer " + quoted(t) + ": invalid syntax");
    if (ec == std::errc::result_out_of_range || value > kMaxAccountId)
        return fail("parse integer " + quoted(t) + ": value out of range");
    return static_cast<uint32_t>(value);
}

bool userHasAdminGroup(std::string_view groups) {
    std::string lower = toLower(groups);
    // Blanks and tabs become commas so that one split covers all separators. Whole names are
    // compared: "adm Sudo" matches, "sudoers" does not.
    for (char& c : lower)
        if (c == ' ' || c == '\t') c = ',';
    for (const auto& part : splitOn(lower, ','))
        if (part == "sudo" || part == "wheel") return true;
    return false;
}

Result<std::vector<UserAccount>> parseUserAccountsOutput(std::string_view output) {
    std::vector<UserAccount> accounts;
    for (const auto& raw : splitLines(output)) {
        std::string line = trim(raw);
        if (!startsWith(line, "USER|")) continue;
        auto parts = splitOn(line, '|');
        if (parts.size() < 8) continue;
        if (parts.size() > 8) {  // at most eight parts: the last keeps the rest
            for (size_t i = 8; i < parts.size(); ++i) parts[7] += "|" + parts[i];
            parts.resize(8);
        }
        UserAccount a;
        auto uid = parseAccountId(parts[2]);
        // A bad uid is carried over into gid, so the single test below covers both ids and logs
        // the right error.
        auto gid = uid ? parseAccountId(parts[3]) : uid;
        if (!gid) {
            appLogf("users: skipped account %s: %s", quoted(trim(parts[1])).c_str(), gid.error().what().c_str());
            continue;
        }
        a.uid = *uid;
        a.gid = *gid;
        std::string comment = trim(parts[4]);
        // "Ann Lee,Room 5" gives "Ann Lee"; without a comma find returns npos and the whole text
        // is kept.
        a.fullName = trim(comment.substr(0, comment.find(',')));
        a.username = trim(parts[1]);
        a.home = trim(parts[5]);
        a.shell = trim(parts[6]);
        a.groups = trim(parts[7]);
        a.admin = userHasAdminGroup(a.groups);
        accounts.push_back(std::move(a));
    }
    // Comparing the name after the uid gives accounts that share a uid a settled order.
    std::sort(accounts.begin(), accounts.end(), [](const UserAccount& a, const UserAccount& b) {
        if (a.uid != b.uid) return a.uid < b.uid;
        return toLower(a.username) < toLower(b.username);
    });
    return accounts;
}

}  // namespace vx
