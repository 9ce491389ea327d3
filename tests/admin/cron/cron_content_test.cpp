/*
 * Checks the text side of crontab editing without a server: entries are validated and turned into
 * lines, and lines are appended, replaced or deleted in a file's content. Most cases are table
 * rows that pair an input with the exact text or error message expected. Two builders supply the
 * entries: one makes an entry from its parts, the other adds the line number and raw text it was
 * loaded with, by which an edit finds its line again.
 */
#include <gtest/gtest.h>

#include "admin/cron/cron_content.h"
#include "admin/cron/cron_validate.h"

namespace vx {
namespace {

// The system flag also picks a matching source key and label. The user is stored even for a user
// crontab, so the tables can show that it is ignored there.
CronEntry entry(const char* schedule, const char* command, bool enabled = true, bool system = false,
                const char* user = "") {
    CronEntry e;
    e.sourceKey = system ? "file:/etc/cron.d/x" : "user:deploy";
    e.sourceLabel = system ? "/etc/cron.d/x" : "User Crontab";
    e.schedule = schedule;
    e.command = command;
    e.enabled = enabled;
    e.system = system;
    e.user = user;
    return e;
}

// Schedule and command are fillers. An edit finds its line by number and raw text alone, so the
// raw line may show a quite different job; the label turns up in the error message.
CronEntry loaded(int line, const char* raw, const char* label = "User Crontab") {
    CronEntry e = entry("0 5 * * *", "/x");
    e.lineNumber = line;
    e.rawLine = raw;
    e.sourceLabel = label;
    return e;
}

TEST(ValidateCronEntry, Table) {
    // A null wantError marks a valid entry. "0 5 * *\n*" would count as five fields if split at
    // white space, so line breaks need a check of their own. The user with a line break would put
    // a second job into a system file.
    struct Case { CronEntry e; const char* wantError; } cases[] = {
        {entry("*/5 * * * *", "/x"), nullptr},
        {entry(" @daily ", " /x "), nullptr},
        {entry("@anything", "/x"), nullptr},
        {entry("a b c d e", "/x"), nullptr},  // words are not checked against cron syntax
        {entry("", "/x"), "schedule is required"},
        {entry("  ", "/x"), "schedule is required"},
        {entry("* * * * *", " "), "command is required"},
        {entry("@daily now", "/x"), "macro schedules must use a single @value"},
        {entry("* * * *", "/x"), "schedule must contain five cron fields or a single @value"},
        {entry("* * * * * *", "/x"), "schedule must contain five cron fields or a single @value"},
        {entry("* * * * *", "/x", true, true, ""), "user is required for system cron files"},
        {entry("* * * * *", "/x", true, true, "root"), nullptr},
        {entry("* * * * *", "/x", true, false, "ignored for user crontabs"), nullptr},
        {entry("* * * * *", "echo a\n* * * * * rm -rf /"), "command must not contain line breaks: cron runs every line as a job of its own"},
        {entry("* * * * *", "echo a\r"), nullptr},  // only surrounding white space: trimmed away
        {entry("* * * * *", "echo a\rb"), "command must not contain line breaks: cron runs every line as a job of its own"},
        {entry("0 5 * *\n*", "/x"), "schedule must not contain line breaks"},
        {entry("* * * * *", "/x", true, true, "root\n* * * * * root"), "user must be a single word"},
        {entry("* * * * *", "/x", true, true, "root nobody"), "user must be a single word"},
    };
    for (const auto& c : cases) {
        auto got = validateCronEntry(c.e);
        if (!c.wantError) {
            // The text after << is evaluated only when the check fails, so error() is not called
            // on a valid result.
            EXPECT_TRUE(got) << c.e.schedule << " / " << c.e.command << ": " << got.error().message;
        } else {
            // An ASSERT, because the lines below read error(), which exists only on failure.
            ASSERT_FALSE(got) << c.e.schedule << " / " << c.e.command;
            EXPECT_EQ(got.error().message, c.wantError);
            EXPECT_TRUE(got.error().is(ErrorCode::Validation));
        }
    }
}

TEST(BuildCronLine, Table) {
    struct Case { CronEntry e; const char* want; } cases[] = {
        {entry(" */5 * * * * ", " /x --y "), "*/5 * * * * /x --y"},
        {entry("@daily", "/x", false), "# @daily /x"},
        {entry("0 5 * * *", "/x", true, true, " root "), "0 5 * * * root /x"},
        {entry("0 5 * * *", "/x", false, true, "root"), "# 0 5 * * * root /x"},
        {entry("0 5 * * *", "/x", true, false, "root"), "0 5 * * * /x"},  // user crontabs never get a user
    };
    for (const auto& c : cases) EXPECT_EQ(buildCronLine(c.e), c.want);
}

// Three blanks separate the parts, and the user part appears for the system entry only.
TEST(BuildCronMetaLine, Table) {
    EXPECT_EQ(buildCronMetaLine(entry("*/5 * * * *", "/x")), "*/5 * * * *   User Crontab");
    EXPECT_EQ(buildCronMetaLine(entry("@daily", "/x", true, true, "root")), "@daily   /etc/cron.d/x   user root");
}

TEST(CronContentLines, Table) {
    // Normalizing turns CR LF into LF and ends the last line, so "a" becomes "a\n". Splitting
    // gives the lines without their ends: "a\n\n" is "a" and an empty line, not three parts. A
    // single "\n" counts as no lines at all.
    struct Case { const char* in; const char* normalized; std::vector<std::string> lines; } cases[] = {
        {"", "", {}},
        {"\n", "\n", {}},
        {"a\n\n", "a\n\n", {"a", ""}},
        {"a", "a\n", {"a"}},
        {"a\r\nb\r\n", "a\nb\n", {"a", "b"}},
        {"a\rb", "a\rb\n", {"a\rb"}},  // a lone CR is no line end
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalizeCronContent(c.in), c.normalized) << c.in;
        EXPECT_EQ(splitCronContentLines(c.in), c.lines) << c.in;
    }
    EXPECT_EQ(joinCronContentLines({}), "");
    // The inverse of the split: a blank last line survives the round trip.
    EXPECT_EQ(joinCronContentLines({"a", ""}), "a\n\n");
}

TEST(AppendCronLine, Table) {
    // A last line without an end must get one first, or the new job would become part of the old
    // command. Blank lines are dropped only if nothing else is there: after "# c" the empty line
    // stays.
    struct Case { const char* content; const char* want; } cases[] = {
        {"", "@daily /x\n"},
        {"\n\n  \n", "@daily /x\n"},  // blank lines only: replaced
        {"0 5 * * * /a", "0 5 * * * /a\n@daily /x\n"},
        {"0 5 * * * /a\r\n", "0 5 * * * /a\n@daily /x\n"},
        {"# c\n\n", "# c\n\n@daily /x\n"},
    };
    // The new line is passed with outer blanks, which must not reach the file.
    for (const auto& c : cases) EXPECT_EQ(appendCronLine(c.content, "  @daily /x "), c.want) << c.content;
}

TEST(ReplaceCronLine, Table) {
    const char* content = "MAILTO=x\n0 5 * * * /a\n# 1 1 * * * /b\n0 5 * * * /a\n";
    struct Case {
        const char* name;
        const char* content;
        const char* newLine;
        CronEntry loaded;
        const char* want;
        const char* wantError;
    } cases[] = {
        {"replace at its line", content, "1 2 3 4 5 /new", loaded(3, "# 1 1 * * * /b"),
         "MAILTO=x\n0 5 * * * /a\n1 2 3 4 5 /new\n0 5 * * * /a\n", nullptr},
        {"two equal lines: the loaded one", content, "@daily /z", loaded(4, "0 5 * * * /a"),
         "MAILTO=x\n0 5 * * * /a\n# 1 1 * * * /b\n@daily /z\n", nullptr},
        {"moved line: first equal from the top", "# new\n# new\nMAILTO=x\n0 5 * * * /a\n", "@daily /z",
         loaded(2, "0 5 * * * /a"), "# new\n# new\nMAILTO=x\n@daily /z\n", nullptr},
        {"line moved down by two", "a\nb\nc\nd\ne\nf\ng\nh\n0 5 * * * /j\n", "@daily /j",
         loaded(7, "0 5 * * * /j"), "a\nb\nc\nd\ne\nf\ng\nh\n@daily /j\n", nullptr},
        {"delete", content, "  ", loaded(2, "0 5 * * * /a"), "MAILTO=x\n# 1 1 * * * /b\n0 5 * * * /a\n", nullptr},
        {"delete the only line", "0 5 * * * /a", "", loaded(1, "0 5 * * * /a"), "", nullptr},
        {"CR LF file written back with LF", "A=1\r\n0 5 * * * /a\r\nB=2\r\n", "@daily /a", loaded(2, "0 5 * * * /a"),
         "A=1\n@daily /a\nB=2\n", nullptr},
        {"raw line keeps its leading blanks", "   #  0 5 * * * /bin/backup\n", "0 5 * * * /bin/backup",
         loaded(1, "   #  0 5 * * * /bin/backup"), "0 5 * * * /bin/backup\n", nullptr},
        {"changed on the server meanwhile", content, "@daily /z", loaded(2, "0 5 * * * /a --changed", "/etc/crontab"),
         nullptr, "cron entry no longer matches /etc/crontab; refresh the scheduler and try again"},
        {"line number out of range and no match", "x\n", "@daily /z", loaded(99, "0 5 * * * /gone"), nullptr,
         "cron entry no longer matches User Crontab; refresh the scheduler and try again"},
        {"a blank raw line identifies nothing", "a\n\nb\n", "@daily /z", loaded(2, ""), nullptr,
         "cron entry no longer matches User Crontab; refresh the scheduler and try again"},
        {"trimmed raw line does not match indented line", "  0 5 * * * /a\n", "@daily /z", loaded(1, "0 5 * * * /a"),
         nullptr, "cron entry no longer matches User Crontab; refresh the scheduler and try again"},
    };
    for (const auto& c : cases) {
        auto got = replaceCronLine(c.content, c.newLine, c.loaded);
        if (c.wantError) {
            // Stops at the first row that wrongly succeeds, since there is no error to read then.
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error().message, c.wantError) << c.name;
        } else {
            ASSERT_TRUE(got) << c.name << ": " << got.error().message;
            EXPECT_EQ(*got, c.want) << c.name;
        }
    }
}

// Toggling rebuilds the line from its parts.
TEST(CronContentWithUpdated, ToggleRoundTrip) {
    CronEntry sys = entry("0 5 * * *", "/x", false, true, "root");
    sys.lineNumber = 1;
    // Uneven blanks and no blank after the #: the raw line must match the file exactly, though the
    // rebuilt line looks different.
    sys.rawLine = "#0 5  *  * * root /x";
    CronEntry on = sys;
    on.enabled = true;
    auto once = cronContentWithUpdated("#0 5  *  * * root /x\n", sys, on);
    ASSERT_TRUE(once);
    EXPECT_EQ(*once, "0 5 * * * root /x\n");
    // The next edit needs the raw text as it now stands in the file; with the old one it would no
    // longer match.
    CronEntry reloaded = on;
    reloaded.rawLine = "0 5 * * * root /x";
    CronEntry off = reloaded;
    off.enabled = false;
    auto twice = cronContentWithUpdated(*once, reloaded, off);
    ASSERT_TRUE(twice);
    // Switching on and off again does not restore the first text: "#0 5  *  * * root /x" comes
    // back as "# 0 5 * * * root /x".
    EXPECT_EQ(*twice, "# 0 5 * * * root /x\n");
}

TEST(CronContentEdits, InvalidEntryChangesNothing) {
    // The line break would add an @reboot job of its own, so the entry is refused and no content
    // is returned.
    auto added = cronContentWithAdded("0 5 * * * /a\n", entry("* * * * *", "echo a\n@reboot rm -rf ~"));
    ASSERT_FALSE(added);
    // The old line does match here, so the error can only come from checking the new entry.
    auto updated = cronContentWithUpdated("0 5 * * * /a\n", loaded(1, "0 5 * * * /a"), entry("", "/x"));
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error().message, "schedule is required");
    auto deleted = cronContentWithDeleted("0 5 * * * /a\n", loaded(1, "0 5 * * * /a"));
    ASSERT_TRUE(deleted);
    // With its only line gone the content is empty, without a leftover line end.
    EXPECT_EQ(*deleted, "");
}

}  // namespace
}  // namespace vx
