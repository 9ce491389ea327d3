/*
 * Checks how a list of cron jobs is narrowed by search text and source, and how the source choices
 * are built. makeCronFilter normalises the two raw inputs, filterCronEntries applies the result to
 * a fixed list of four jobs, and the outcome is compared by command text, order included. The
 * second test works on sources instead of jobs: which options are offered, which choice survives a
 * change of options, and which sources accept changes.
 */
#include <gtest/gtest.h>

#include "admin/cron/cron_filter.h"

namespace vx {
namespace {

// The key follows from the label, so "/etc/crontab" gives "file:/etc/crontab", and a job counts as
// a system one exactly when a user is passed.
CronEntry job(const char* label, const char* schedule, const char* command, const char* user = "") {
    CronEntry e;
    e.sourceLabel = label;
    e.sourceKey = std::string(label) == "User Crontab" ? "user:deploy" : std::string("file:") + label;
    e.schedule = schedule;
    e.command = command;
    e.user = user;
    e.system = *user != '\0';
    return e;
}

// The four commands differ, so a command alone identifies a job in the expected lists below.
const std::vector<CronEntry> kEntries = {
    job("User Crontab", "0 5 * * *", "/home/deploy/Backup.sh"),
    job("User Crontab", "@reboot", "/usr/bin/start-agent"),
    job("/etc/crontab", "17 * * * *", "run-parts /etc/cron.hourly", "root"),
    job("/etc/cron.d/php", "*/5 * * * *", "php /srv/cron.php", "www-data"),
};

std::vector<std::string> commands(const std::vector<CronEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.command);
    return out;
}

TEST(CronFilter, Table) {
    struct Case { const char* search; const char* source; std::vector<std::string> want; } cases[] = {
        {"", "", commands(kEntries)},
        {"", "All Sources", commands(kEntries)},
        {"  BACKUP ", "", {"/home/deploy/Backup.sh"}},  // trimmed and lower-cased
        {"www-data", "", {"php /srv/cron.php"}},        // the user field
        {"cron.d", "", {"php /srv/cron.php"}},          // the source label
        {"@reboot", "", {"/usr/bin/start-agent"}},      // the schedule
        {"*/5", "", {"php /srv/cron.php"}},
        {"", "/etc/crontab", {"run-parts /etc/cron.hourly"}},
        {"php", "/etc/crontab", {}},
        {"", "/etc/CRONTAB", {}},  // the source matches exactly
        {"", "/etc/cron.d/gone", {}},
        {"5 *\n/srv", "", {}},  // the fields are joined by line breaks, never across
    };
    // Search text and source must both match: "php" within "/etc/crontab" gives nothing, because
    // the one job containing "php" belongs to another source.
    for (const auto& c : cases)
        EXPECT_EQ(commands(filterCronEntries(kEntries, makeCronFilter(c.search, c.source))), c.want)
            << "'" << c.search << "' in '" << c.source << "'";
    // An empty source is stored as "all".
    EXPECT_EQ(makeCronFilter(" X ", "").source, "all");
    EXPECT_EQ(makeCronFilter(" X ", "").query, "x");
}

TEST(CronSourceChoices, OptionsKeptChoiceAndWritability) {
    std::vector<CronSource> sources = {
        {"user:deploy", "User Crontab", true, false},
        {"file:/etc/crontab", "/etc/crontab", false, true},
        {"file:/etc/cron.d/php", "/etc/cron.d/php", true, true},
    };
    auto options = cronSourceFilterOptions(sources);
    EXPECT_EQ(options, (std::vector<std::string>{"All Sources", "User Crontab", "/etc/crontab", "/etc/cron.d/php"}));
    EXPECT_EQ(keptCronSourceChoice(options, "/etc/crontab"), "/etc/crontab");
    // A choice that is no longer among the options falls back to showing everything.
    EXPECT_EQ(keptCronSourceChoice(options, "/etc/cron.d/gone"), "All Sources");
    EXPECT_EQ(keptCronSourceChoice(options, ""), "All Sources");

    auto writable = writableCronSources(sources);
    ASSERT_EQ(writable.size(), 2u);
    EXPECT_EQ(writable[0].key, "user:deploy");
    EXPECT_EQ(writable[1].key, "file:/etc/cron.d/php");
    EXPECT_TRUE(isCronSourceWritable(sources, "file:/etc/cron.d/php"));
    EXPECT_FALSE(isCronSourceWritable(sources, "file:/etc/crontab"));
    // An unknown key is treated like a read-only source.
    EXPECT_FALSE(isCronSourceWritable(sources, "file:/etc/cron.d/unknown"));
}

}  // namespace
}  // namespace vx
