/*
 * Checks the path from probe text to cron jobs, from the smallest step to the largest.
 * splitCronPrefix cuts leading fields off a line, looksLikeCronEnvAssignment recognises variable
 * settings, and parseCronLine decides whether one line is a job, a disabled job or neither.
 * parseCronSourceEntries runs over the lines of one source and numbers them, and
 * parseCronLoadOutput first splits the whole probe text into sources by their marker lines. Lines
 * that are no job vanish from the result but still count, because a job's line number must point
 * at its place in the real file.
 */
#include <gtest/gtest.h>

#include "admin/cron/cron_parse.h"

namespace vx {
namespace {

// The two sources differ in the last flag, which makes the parser expect a user name between
// schedule and command.
const CronSource kUser{"user:deploy", "User Crontab", true, false};
const CronSource kSystem{"file:/etc/cron.d/backup", "/etc/cron.d/backup", true, true};

// One line and what it should parse to. Rows for lines that are no job stop after isEntry; the
// language then sets the remaining members to false and null.
struct LineCase {
    const char* name;
    bool system;
    const char* raw;
    bool isEntry;
    bool enabled;
    const char* schedule;
    const char* user;
    const char* command;
};

TEST(ParseCronLine, Table) {
    const LineCase cases[] = {
        {"plain job", false, "*/5 * * * * /usr/bin/backup --all", true, true, "*/5 * * * *", "", "/usr/bin/backup --all"},
        {"tabs and runs of blanks", false, "0\t5  *\t* 1-5   run  this ", true, true, "0 5 * * 1-5", "", "run  this"},
        {"carriage returns removed", false, "0 5 * * * /bin/x\r\r", true, true, "0 5 * * *", "", "/bin/x"},
        {"macro", false, "@reboot /usr/local/bin/start-agent", true, true, "@reboot", "", "/usr/local/bin/start-agent"},
        {"unknown macro is kept", false, "@foo /x", true, true, "@foo", "", "/x"},
        {"macro without command", false, "@reboot", false},
        {"disabled, indented", false, "   #  0 5 * * * /bin/backup", true, false, "0 5 * * *", "", "/bin/backup"},
        {"disabled, no blank after #", false, "#0 5 * * * /bin/backup", true, false, "0 5 * * *", "", "/bin/backup"},
        {"prose of job shape stays a comment", false, "# run the nightly backup job for all", false},
        {"crontab's header comment", false, "# m h  dom mon dow   command", false},
        {"disabled macro", false, "#@weekly /bin/rotate", true, false, "@weekly", "", "/bin/rotate"},
        {"double hash is a comment", false, "## 0 5 * * * /x", false},
        {"lone hash", false, "#", false},
        {"blank", false, "  \t ", false},
        {"environment", false, "MAILTO=ops@example.com", false},
        {"environment with path", false, "PATH=/usr/local/sbin:/usr/local/bin:/usr/bin:/bin", false},
        {"disabled environment", false, "# MAILTO=ops", false},
        {"environment with blanks is no entry either", false, "MAILTO = ops", false},
        {"four time fields", false, "*/5 * * * /x", false},
        {"pipe and percent kept in command", false, "0 0 * * * tar c /srv | gzip > /b/$(date +\\%F).tgz", true, true,
         "0 0 * * *", "", "tar c /srv | gzip > /b/$(date +\\%F).tgz"},
        {"equals in a schedule field is not an environment line", false, "*/5=1 * * * * /x", true, true,
         "*/5=1 * * * *", "", "/x"},
        {"system line", true, "17 *\t* * *\troot    cd / && run-parts --report /etc/cron.hourly", true, true, "17 * * * *",
         "root", "cd / && run-parts --report /etc/cron.hourly"},
        {"system macro", true, "@hourly root /x", true, true, "@hourly", "root", "/x"},
        {"system line without user", true, "0 5 * * * /bin/x", false},
        {"system disabled", true, "#0 5  *  * * root /x", true, false, "0 5 * * *", "root", "/x"},
        {"system environment", true, "SHELL=/bin/sh", false},
    };
    for (const auto& c : cases) {
        // The number 7 is arbitrary; it only has to come back unchanged in the entry.
        auto got = parseCronLine(c.system ? kSystem : kUser, 7, c.raw);
        ASSERT_EQ(got.has_value(), c.isEntry) << c.name;
        // Needed before the comparisons below, since rows for lines that are no job hold null
        // strings.
        if (!got) continue;
        const CronSource& src = c.system ? kSystem : kUser;
        EXPECT_EQ(got->sourceKey, src.key) << c.name;
        EXPECT_EQ(got->sourceLabel, src.label) << c.name;
        EXPECT_EQ(got->lineNumber, 7) << c.name;
        EXPECT_EQ(got->enabled, c.enabled) << c.name;
        EXPECT_EQ(got->system, c.system) << c.name;
        EXPECT_EQ(got->schedule, c.schedule) << c.name;
        EXPECT_EQ(got->user, c.user) << c.name;
        EXPECT_EQ(got->command, c.command) << c.name;
        // The raw line loses its trailing carriage returns and nothing else: blanks at the end,
        // the comment sign and the original spacing stay, although the parsed fields are tidied.
        std::string raw = c.raw;
        while (!raw.empty() && raw.back() == '\r') raw.pop_back();
        EXPECT_EQ(got->rawLine, raw) << c.name;
    }
}

TEST(LooksLikeCronEnvAssignment, Table) {
    // Only the text before the first "=" has to look like a name, so "X=a=b" passes and an empty
    // value does too. A blank anywhere or a schedule character such as "*", "@", "-" or "," in the
    // name rules a line out.
    struct Case { const char* line; bool want; } cases[] = {
        {"PATH=/usr/bin:/bin", true}, {"MAILTO=ops", true}, {"MAILTO=", true}, {"X=a=b", true},
        {"=x", false}, {"MAILTO = ops", false}, {"A=b c", false}, {"@daily=x", false},
        {"*/5=x", false}, {"a-b=c", false}, {"a,b=c", false}, {"noequals", false}, {"A\t=b", false},
    };
    for (const auto& c : cases) EXPECT_EQ(looksLikeCronEnvAssignment(c.line), c.want) << c.line;
}

TEST(SplitCronPrefix, Table) {
    // Runs of blanks between fields collapse, but inside the rest they are kept: taking one field
    // from "a b   c d  " leaves "b   c d". Too few fields give no result at all, while an empty
    // rest is still a success, so a caller has to check for a missing command itself.
    struct Case { const char* line; size_t count; bool ok; std::vector<std::string> fields; const char* rest; } cases[] = {
        {"a b c", 2, true, {"a", "b"}, "c"},
        {"  a\t\tb  ", 2, true, {"a", "b"}, ""},
        {"a", 2, false, {}, ""},
        {"", 1, false, {}, ""},
        {"a b   c d  ", 1, true, {"a"}, "b   c d"},
    };
    for (const auto& c : cases) {
        auto got = splitCronPrefix(c.line, c.count);
        ASSERT_EQ(got.has_value(), c.ok) << c.line;
        if (!got) continue;
        EXPECT_EQ(got->fields, c.fields) << c.line;
        EXPECT_EQ(got->rest, c.rest) << c.line;
    }
}

TEST(ParseCronSourceEntries, NumbersEveryLineFromOne) {
    // Jobs stand at positions 4 and 6, with a comment, an empty line, a setting and a line of
    // blanks around them; counting only jobs would give 1 and 2.
    std::vector<std::string> lines = {"# m h dom mon dow command", "", "MAILTO=ops", "0 5 * * * /a", "  ", "@daily /b"};
    auto got = parseCronSourceEntries(kUser, lines);
    ASSERT_EQ(got.size(), 2u);  // the header comment is no job
    EXPECT_EQ(got[0].lineNumber, 4);
    EXPECT_EQ(got[0].command, "/a");
    EXPECT_EQ(got[1].lineNumber, 6);
}

// A realistic load output: a user crontab with Windows line ends and no
// final line break, /etc/crontab and a cron.d file, plus stray lines.
TEST(ParseCronLoadOutput, RealisticOutput) {
    std::string out =
        "stray line before any header\n"
        "__TARNVELLE_SOURCE__|user|User Crontab\n"
        "# Edit this file to introduce tasks to be run by cron.\r\n"
        "MAILTO=ops@example.com\r\n"
        "*/15 * * * * /home/deploy/bin/sync.sh >/dev/null 2>&1\r\n"
        "#@reboot /home/deploy/bin/agent\r\n"
        "@daily /home/deploy/bin/rotate"  // no final line break before the marker's newline
        "\n__TARNVELLE_ENDSOURCE__\n"
        "__TARNVELLE_SOURCE__|file:/etc/crontab|/etc/crontab\n"
        "SHELL=/bin/sh\n"
        "PATH=/usr/local/sbin:/usr/local/bin:/sbin:/bin:/usr/sbin:/usr/bin\n"
        "\n"
        "# Example of job definition:\n"
        "# .---------------- minute (0 - 59)\n"
        "17 *\t* * *\troot    cd / && run-parts --report /etc/cron.hourly\n"
        "25 6\t* * *\troot\ttest -x /usr/sbin/anacron || { cd / && run-parts --report /etc/cron.daily; }\n"
        "\n__TARNVELLE_ENDSOURCE__\n"
        "between sources\n"
        "__TARNVELLE_SOURCE__|file:/etc/cron.d/e2scrub_all|/etc/cron.d/e2scrub_all\n"
        "30 3 * * 0 root test -e /run/systemd/system || SERVICE_MODE=1 /usr/lib/x86_64-linux-gnu/e2fsprogs/e2scrub_all_cron\n"
        "10 3 * * * root test -e /run/systemd/system || SERVICE_MODE=1 /sbin/e2scrub_all -A -r\n"
        "\n__TARNVELLE_ENDSOURCE__\n";
    auto r = parseCronLoadOutput(out);
    ASSERT_EQ(r.sources.size(), 3u);
    // The parser passes on the key "user" as printed and leaves sources not writable, since it
    // knows nothing of the login; whether a source is a system one follows from its key.
    EXPECT_EQ(r.sources[0], (CronSource{"user", "User Crontab", false, false}));
    EXPECT_EQ(r.sources[1], (CronSource{"file:/etc/crontab", "/etc/crontab", false, true}));
    EXPECT_EQ(r.sources[2].key, "file:/etc/cron.d/e2scrub_all");
    // Three jobs from the user's crontab, the disabled one included, and two from each system
    // file. The stray lines outside the blocks add nothing.
    ASSERT_EQ(r.entries.size(), 7u);  // "# Edit this file to introduce..." is prose, no job
    // Counting starts after the header line: the comment is 1, MAILTO is 2 and this job is 3. The
    // carriage return at its end is gone from the raw line.
    EXPECT_EQ(r.entries[0].lineNumber, 3);
    EXPECT_EQ(r.entries[0].rawLine, "*/15 * * * * /home/deploy/bin/sync.sh >/dev/null 2>&1");
    EXPECT_EQ(r.entries[1].schedule, "@reboot");
    EXPECT_FALSE(r.entries[1].enabled);
    EXPECT_EQ(r.entries[2].lineNumber, 5);
    // The line break printed before the end marker closes this last line, so the marker does not
    // become part of the command.
    EXPECT_EQ(r.entries[2].command, "/home/deploy/bin/rotate");
    // Numbering starts again for each source: SHELL, PATH, an empty line and two comments come
    // before this job in /etc/crontab.
    EXPECT_EQ(r.entries[3].lineNumber, 6);
    EXPECT_EQ(r.entries[3].user, "root");
    EXPECT_TRUE(r.entries[3].system);
    EXPECT_EQ(r.entries[4].command, "test -x /usr/sbin/anacron || { cd / && run-parts --report /etc/cron.daily; }");
    EXPECT_EQ(r.entries[5].sourceLabel, "/etc/cron.d/e2scrub_all");
}

TEST(ParseCronLoadOutput, ProtocolOddities) {
    // A block opens with a complete header and closes at an end marker, at the next header or at
    // the end of the text. Markers count only when they start the line. The same source printed
    // twice stays two sources here; merging them is left to assembleCronLoad.
    struct Case { const char* name; const char* out; size_t sources; size_t entries; } cases[] = {
        {"no header at all", "0 5 * * * /x\n", 0, 0},
        {"header without bar drops its block", "__TARNVELLE_SOURCE__|user\n0 5 * * * /x\n__TARNVELLE_ENDSOURCE__\n", 0, 0},
        {"missing end line", "__TARNVELLE_SOURCE__|user|User Crontab\n0 5 * * * /x", 1, 1},
        {"header closes the previous source",
         "__TARNVELLE_SOURCE__|user|User Crontab\n0 5 * * * /x\n__TARNVELLE_SOURCE__|user|User Crontab\n@daily /y\n", 2, 2},
        {"label may hold bars", "__TARNVELLE_SOURCE__|file:/a|/a|b\n", 1, 0},
        {"end marker with blanks is content",
         "__TARNVELLE_SOURCE__|user|User Crontab\n __TARNVELLE_ENDSOURCE__\n", 1, 0},
    };
    for (const auto& c : cases) {
        auto r = parseCronLoadOutput(c.out);
        EXPECT_EQ(r.sources.size(), c.sources) << c.name;
        EXPECT_EQ(r.entries.size(), c.entries) << c.name;
    }
    // Only the first two bars separate fields, so the label keeps its own bar, and blanks around
    // key and label are trimmed.
    EXPECT_EQ(parseCronLoadOutput("__TARNVELLE_SOURCE__| file:/a | /a|b \n").sources[0].label, "/a|b");
}

}  // namespace
}  // namespace vx
