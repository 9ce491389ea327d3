// Which commented lines are disabled jobs: the schedule and user checks,
// and Debian's stock /etc/crontab, whose prose comments have job shape.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "admin/cron/cron_content.h"
#include "admin/cron/cron_load.h"
#include "admin/cron/cron_parse.h"
#include "admin/cron/cron_schedule.h"

namespace vx {
namespace {

TEST(CronSchedule, ValidAndInvalid) {
    // A schedule is either a known macro, in any case, or exactly five fields with each number
    // inside its own range. Sunday may be 0 or 7, while day of month and month start at 1. Names,
    // lists, ranges and steps are accepted, but not a step of zero or a range without an end, such
    // as "1-".
    struct Case {
        const char* schedule;
        bool valid;
    } cases[] = {
        {"* * * * *", true},          {"*/5 * * * *", true},        {"0 0 1 1 0", true},
        {"59 23 31 12 7", true},       {"1,15,30 8-18/2 * * mon-fri", true},
        {"0 5 * JAN,Dec sun", true},   {"@reboot", true},            {"@Daily", true},
        {"60 * * * *", false},         {"* 24 * * *", false},        {"* * 0 * *", false},
        {"* * * 13 *", false},         {"* * * * 8", false},         {"*/0 * * * *", false},
        {"* * * *", false},            {"* * * * * *", false},       {"@sometimes", false},
        {"| | .---------- day of", false}, {"(1 - 31) * * *", false}, {"1- * * * *", false},
        {"a b c d e", false},          {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isValidCronSchedule(c.schedule), c.valid) << c.schedule;
}

TEST(CronSchedule, UserWords) {
    // A dollar sign is accepted only as the last character, so "machine$" passes and "a$b" does
    // not. A leading underscore is fine, a leading digit, dash or dot is not.
    for (const char* ok : {"root", "www-data", "_apt", "backup.svc", "machine$"}) EXPECT_TRUE(looksLikeCronUser(ok)) << ok;
    for (const char* bad : {"", "(1", "|", ".----", "-x", "a$b", "1root"}) EXPECT_FALSE(looksLikeCronUser(bad)) << bad;
}

TEST(CronCommentedJobs, TableOfLines) {
    const CronSource user{"user:ops", "User Crontab", true, false};
    const CronSource file{"file:/etc/crontab", "/etc/crontab", false, true};
    // The source decides how a line is cut: in the user's crontab the command follows the schedule
    // directly, in a system file a user name comes between. The last row has a valid schedule, so
    // only the brackets around "root" keep it from being a disabled job.
    struct Case {
        const CronSource* source;
        const char* line;
        bool disabledJob;
    } cases[] = {
        {&user, "# 30 2 * * 0 /home/ops/weekly", true},
        {&user, "#@reboot /usr/bin/start-it", true},
        {&user, "# Unlike any other crontab you don't have to run the `crontab'", false},
        {&user, "# m h  dom mon dow   command", false},
        {&file, "# 0 3 * * * root /usr/local/bin/backup", true},
        {&file, "# |  |  .---------- day of month (1 - 31)", false},
        {&file, "# that none of the other crontabs do.", false},
        {&file, "# 0 3 * * * (root) /x", false},
    };
    for (const auto& c : cases) {
        auto e = parseCronLine(*c.source, 1, c.line);
        EXPECT_EQ(e.has_value(), c.disabledJob) << c.line;
        // A commented line that is accepted must come out disabled, or a later save could switch
        // it on.
        if (e) EXPECT_FALSE(e->enabled) << c.line;
    }
}

// If the fixture cannot be opened this returns an empty string, which the tests notice because
// they expect jobs in it.
std::string stockCrontab() {
    std::ifstream in(std::string(VX_CRON_FIXTURES) + "/debian-crontab");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stock file lists its four jobs and nothing of its comments, once the
// probe has said which accounts exist ("user-name" is none of them).
TEST(CronCommentedJobs, DebiansStockCrontabHasFourJobsAndNoDisabledOnes) {
    Server root;
    root.host = "web1";
    root.username = "root";
    // The accounts line comes after the blocks, so the names are known only once all files have
    // been read. The trailing blank must not count as another name.
    const std::string probe = "__TARNVELLE_SOURCE__|file:/etc/crontab|/etc/crontab\n" + stockCrontab() +
                              "\n__TARNVELLE_ENDSOURCE__\n__TARNVELLE_ACCOUNTS__|root daemon bin www-data \n";
    // The user's crontab is given as an empty block, so the four jobs can only come from the stock
    // file.
    auto r = assembleCronLoad(root, "__TARNVELLE_SOURCE__|user|User Crontab\n\n__TARNVELLE_ENDSOURCE__\n",
                              Result<std::string>(probe));
    ASSERT_EQ(r.entries.size(), 4u);
    for (const auto& e : r.entries) {
        EXPECT_TRUE(e.enabled) << e.rawLine;
        EXPECT_EQ(e.user, "root");
    }

    // A commented job of a real account is still offered for enabling.
    const std::string withDisabled =
        "__TARNVELLE_SOURCE__|file:/etc/cron.d/web|/etc/cron.d/web\n#*/10 * * * * www-data php /srv/cron.php\n"
        "# 0 1 * * * nosuchuser /x\n__TARNVELLE_ENDSOURCE__\n__TARNVELLE_ACCOUNTS__|root www-data\n";
    // Both commented lines have a valid schedule and a plausible user name. Only the list of
    // accounts separates them: www-data is in it, nosuchuser is not.
    r = assembleCronLoad(root, "", Result<std::string>(withDisabled));
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_FALSE(r.entries[0].enabled);
    EXPECT_EQ(r.entries[0].user, "www-data");
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// Disabling a job of the stock file changes that one line; every comment
// stays byte for byte.
TEST(CronCommentedJobs, RewritingTheStockCrontabKeepsItsComments) {
    const std::string stock = stockCrontab();
    const CronSource file{"file:/etc/crontab", "/etc/crontab", true, true};
    const auto lines = splitCronContentLines(stock);
    const auto entries = parseCronSourceEntries(file, lines);
    // Must hold before front() is called, and it also catches a fixture that could not be read.
    ASSERT_FALSE(entries.empty());
    // A copy with a single flag changed. The untouched entry says which line is meant, and the
    // copy says what that line should become.
    CronEntry disabled = entries.front();
    disabled.enabled = false;
    auto rewritten = cronContentWithUpdated(stock, entries.front(), disabled);
    ASSERT_TRUE(rewritten) << rewritten.error().what();
    const auto after = splitCronContentLines(*rewritten);
    // Checked first, because the loop indexes both lists with the same number and a lost or added
    // line would shift all comparisons after it.
    ASSERT_EQ(after.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        // Line numbers start at 1 and the index at 0, hence the addition. This line must now start
        // with "# "; all others must be unchanged.
        if (static_cast<int>(i + 1) == entries.front().lineNumber) {
            EXPECT_EQ(after[i].rfind("# ", 0), 0u) << after[i];
        } else {
            EXPECT_EQ(after[i], lines[i]) << "line " << i + 1;
        }
    }
}

}  // namespace
}  // namespace vx
