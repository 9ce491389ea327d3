/*
 * Collects a server's cron jobs by running one or two probe scripts and merging their output. Each
 * probe prints its sources between marker lines, which parseCronLoadOutput() turns back into
 * sources and entries. appendParsed() then filters out commented documentation lines and sets the
 * keys and permissions, before assembleCronLoad() sorts, removes repeated sources and words the
 * details. Only loadCronEntries() talks to the server; the rest works on text already fetched.
 */
#include "admin/cron/cron_load.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "admin/cron/cron_parse.h"
#include "common/text.h"

namespace vx {

// The newline before the end marker keeps it on a line of its own when the listing lacks a final
// newline; otherwise it adds a blank line, which yields no entry. "|| true" lets a user without a
// crontab appear as a source with no entries.
const std::string& cronUserProbeScript() {
    static const std::string script =
        "\nprintf '__TARNVELLE_SOURCE__|user|User Crontab\\n'\n"
        "crontab -l 2>/dev/null || true\n"
        "printf '\\n__TARNVELLE_ENDSOURCE__\\n'\n";
    return script;
}

// The -f test skips folders and the pattern itself, which the shell leaves unexpanded when
// /etc/cron.d has no match. The account names come as one line, from getent or, if that fails,
// from /etc/passwd.
const std::string& cronSystemProbeScript() {
    static const std::string script = R"SH(
if [ -f /etc/crontab ]; then
	printf '__TARNVELLE_SOURCE__|file:/etc/crontab|/etc/crontab\n'
	cat /etc/crontab 2>/dev/null || true
	printf '\n__TARNVELLE_ENDSOURCE__\n'
fi
for file in /etc/cron.d/*; do
	[ -f "$file" ] || continue
	printf '__TARNVELLE_SOURCE__|file:%s|%s\n' "$file" "$file"
	cat "$file" 2>/dev/null || true
	printf '\n__TARNVELLE_ENDSOURCE__\n'
done
printf '__TARNVELLE_ACCOUNTS__|%s\n' "$( (getent passwd || cat /etc/passwd) 2>/dev/null | cut -d: -f1 | tr '\n' ' ')"
)SH";
    return script;
}

bool cronSystemAccessAvailable(const Server& server) {
    return toLower(trim(server.username)) == "root" || !trim(server.password).empty();
}

std::string cronSourceUserKey(const Server& server) { return "user:" + trim(server.username); }

std::vector<CronSource> applyCronSourcePermissions(std::vector<CronSource> sources, const Server& server) {
    for (auto& s : sources) {
        if (s.system) {
            s.writable = cronSystemAccessAvailable(server);
        } else {
            s.writable = true;
            // The probe prints the bare key "user", but reading and writing expect the "user:"
            // prefix, so for the login "ops" it becomes "user:ops".
            if (!startsWith(s.key, "user:")) s.key = cronSourceUserKey(server);
        }
    }
    return sources;
}

std::vector<CronEntry> applyCronEntryPermissions(std::vector<CronEntry> entries, const Server& server) {
    for (auto& e : entries) {
        if (startsWith(e.sourceKey, "file:")) continue;
        // Must be the key the user source gets, because entries and sources are matched by key,
        // for example when the edit form preselects the source.
        e.sourceKey = cronSourceUserKey(server);
        e.system = false;
    }
    return entries;
}

void sortCronEntries(std::vector<CronEntry>& entries) {
    // The byte label breaks ties between labels equal up to case, keeping
    // the ordering strict and entries of one source together.
    std::ranges::sort(entries, [](const CronEntry& a, const CronEntry& b) {
        // The tuples hold references to the temporaries from toLower(), which live only to the end
        // of this expression; storing a tuple in a variable would leave them dangling.
        return std::forward_as_tuple(toLower(a.sourceLabel), a.sourceLabel, a.lineNumber) <
               std::forward_as_tuple(toLower(b.sourceLabel), b.sourceLabel, b.lineNumber);
    });
}

void sortCronSources(std::vector<CronSource>& sources) {
    std::ranges::sort(sources, [](const CronSource& a, const CronSource& b) {
        // false sorts before true, which puts the user crontab first. The key comes last so that
        // sources with equal labels still have a fixed order.
        return std::forward_as_tuple(a.system, toLower(a.label), a.label, a.key) <
               std::forward_as_tuple(b.system, toLower(b.label), b.label, b.key);
    });
}

std::vector<CronSource> dedupeCronSources(const std::vector<CronSource>& sources) {
    std::map<std::string, CronSource> byKey;
    // Assignment overwrites, so a later source replaces an earlier one with the same key. The map
    // leaves them in key order, hence the sort below.
    for (const auto& s : sources) byKey[s.key] = s;
    std::vector<CronSource> out;
    for (auto& [key, s] : byKey) out.push_back(std::move(s));
    sortCronSources(out);
    return out;
}

namespace {

// A commented job in a system file names an account; cron skips jobs of
// unknown users, so such a line is documentation ("user-name command to be
// executed"), not a disabled job.
void dropDisabledJobsOfUnknownUsers(CronParseResult& parsed) {
    // Without an account list nothing can be judged, so every entry stays; this is the case for
    // the user probe, which prints none.
    if (!parsed.accounts) return;
    const std::set<std::string> known(parsed.accounts->begin(), parsed.accounts->end());
    std::erase_if(parsed.entries,
                  [&](const CronEntry& e) { return e.system && !e.enabled && !known.contains(e.user); });
}

void appendParsed(CronLoadResult& into, std::string_view output, const Server& server) {
    auto parsed = parseCronLoadOutput(output);
    // Has to run while entries and accounts are still together in `parsed`, before the entries are
    // moved out.
    dropDisabledJobsOfUnknownUsers(parsed);
    for (auto& s : applyCronSourcePermissions(std::move(parsed.sources), server)) into.sources.push_back(std::move(s));
    for (auto& e : applyCronEntryPermissions(std::move(parsed.entries), server)) into.entries.push_back(std::move(e));
}

}  // namespace

CronLoadResult assembleCronLoad(const Server& server, std::string_view userProbeOutput,
                                const std::optional<Result<std::string>>& systemProbe) {
    CronLoadResult r;
    appendParsed(r, userProbeOutput, server);
    // The optional tells whether the probe was attempted, the Result inside whether it succeeded;
    // both must hold before the double dereference below.
    const bool systemLoaded = systemProbe && *systemProbe;
    if (systemLoaded) appendParsed(r, **systemProbe, server);
    sortCronEntries(r.entries);
    // Sorted, the last of each key in probe order; counted after, so a
    // repeated source is one.
    r.sources = dedupeCronSources(r.sources);
    // Output without any source marker still leaves the user's own crontab to choose, as the entry
    // dialog needs at least one source.
    if (r.sources.empty()) r.sources.push_back({cronSourceUserKey(server), "User Crontab", true, false});
    const std::string counts = strprintf("%zu cron entrie(s) across %zu source(s).", r.entries.size(), r.sources.size());
    if (systemLoaded) r.details = counts;
    else if (systemProbe) r.details = "User crontab loaded. System cron files are unavailable right now.";
    else
        r.details = counts + " Showing the selected user's crontab. Add a password or use root to manage system cron files.";
    return r;
}

Result<CronLoadResult> loadCronEntries(const Server& server, RemoteRunner& runner) {
    auto user = runner.readScript(cronUserProbeScript());
    if (!user) return std::unexpected(user.error());
    std::optional<Result<std::string>> system;
    // A failure is kept in `system`, not returned, so the user's entries survive it and the
    // details text can mention it.
    if (cronSystemAccessAvailable(server)) system = runner.readElevatedScript(cronSystemProbeScript());
    return assembleCronLoad(server, *user, system);
}

}  // namespace vx
