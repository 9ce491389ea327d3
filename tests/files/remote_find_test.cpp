// The remote find's command line and the parser of its output: records cut
// at NUL whatever the chunks, names with any byte, malformed records
// skipped, and output that is not find's recognised by the missing marker.
#include <gtest/gtest.h>

#include "files/remote_find.h"

namespace vx {
namespace {

// The marker record that has to come before any entry counts. The NUL is appended as a character
// because a string literal with a NUL inside would be cut there when converted to std::string.
const std::string kStart = std::string("VXFIND1") + '\0' + '\n';

// One record as the parser expects it: the text, a NUL that ends it, then a newline. A newline
// alone cannot end a record, since a path may contain one.
std::string rec(const std::string& text) { return text + '\0' + '\n'; }

// Feeds out in pieces that end at the offsets in cuts, which must ascend, then feeds the rest;
// with no cuts that is a single feed. Entries pile up in one vector across the feeds, and the
// caller owns the parser so that it can ask for started() and skipped() afterwards.
std::vector<RemoteEntry> parseAll(const std::string& out, const std::vector<size_t>& cuts, FindOutputParser& parser) {
    std::vector<RemoteEntry> found;
    size_t at = 0;
    for (size_t cut : cuts) {
        parser.feed(std::string_view(out).substr(at, cut - at), found);
        at = cut;
    }
    parser.feed(std::string_view(out).substr(at), found);
    return found;
}

TEST(RemoteFind, RecordsBecomeEntriesWhereverTheChunksEnd) {
    // The records cover a fraction of a second, a newline inside a name, a trailing space that
    // must survive, and a type that is neither file, folder nor link.
    const std::string out = kStart + rec("d 755 4096 1700000000.5 /etc/conf.d") +
                            rec("f 1640 12 1700000001.0000000000 /etc/a name\nwith newline") +
                            rec("l 777 7 1700000002.1 /etc/link ") + rec("p 600 0 1700000003.0 /etc/fifo");
    // Every single split point, and every byte on its own.
    std::vector<std::vector<size_t>> splits{{}};
    // Offsets 0 and out.size() are left out because they would only add an empty piece; the
    // unsplit case is the empty list already in splits.
    for (size_t i = 1; i < out.size(); ++i) splits.push_back({i});
    std::vector<size_t> bytes;
    for (size_t i = 1; i < out.size(); ++i) bytes.push_back(i);
    splits.push_back(bytes);
    for (const auto& cuts : splits) {
        SCOPED_TRACE(cuts.empty() ? 0 : cuts.front());
        FindOutputParser parser;
        auto found = parseAll(out, cuts, parser);
        ASSERT_TRUE(parser.started());
        EXPECT_EQ(parser.skipped(), 0u);
        ASSERT_EQ(found.size(), 4u);
        EXPECT_EQ(found[0].path, "/etc/conf.d");
        EXPECT_EQ(found[0].name, "conf.d");
        EXPECT_TRUE(found[0].isDir);
        EXPECT_EQ(found[0].mode, "drwxr-xr-x");
        EXPECT_EQ(found[0].size, 4096);
        // The record says 1700000000.5; the fraction is dropped, not rounded.
        EXPECT_EQ(found[0].modified, std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)));
        EXPECT_EQ(found[1].path, "/etc/a name\nwith newline");
        EXPECT_EQ(found[1].name, "a name\nwith newline");
        // Mode 1640 has the sticky bit but no execute bit for others, so the last place shows a
        // capital T; with execute it would be a small t.
        EXPECT_EQ(found[1].mode, "-rw-r----T");
        EXPECT_FALSE(found[1].isDir);
        EXPECT_EQ(found[2].path, "/etc/link ");
        EXPECT_EQ(found[2].mode, "lrwxrwxrwx");
        EXPECT_FALSE(found[2].isDir) << "a link is not a folder";
        EXPECT_EQ(found[3].mode, "prw-------");
    }
}

TEST(RemoteFind, BadRecordsAreSkippedAndOtherOutputIsNotFinds) {
    struct Case {
        const char* name;
        std::string out;
        bool started;
        size_t entries, skipped;
    };
    // A record counts as skipped only once its NUL has arrived, so the unfinished one is neither
    // an entry nor skipped. The greeting has no NUL of its own and shares a record with the
    // marker, which must still be recognised without a skip.
    const std::vector<Case> cases{
        {"no marker: another program answered", rec("f 644 1 1 /a"), false, 0, 1},
        {"nothing at all", "", false, 0, 0},
        {"marker without NUL yet", "VXFIND1", false, 0, 0},
        {"relative path", kStart + rec("f 644 1 1 a"), true, 0, 1},
        {"mode not octal", kStart + rec("f 9x9 1 1 /a"), true, 0, 1},
        {"size missing", kStart + rec("f 644 1 /a"), true, 0, 1},
        {"type of two letters", kStart + rec("ff 644 1 1 /a"), true, 0, 1},
        {"unfinished last record", kStart + rec("f 644 1 1 /a") + "f 644 1 1 /b", true, 1, 0},
        {"good after bad", kStart + rec("garbage") + rec("f 644 1 1 /ok"), true, 1, 1},
        {"a login script's greeting first", "Welcome!\n" + kStart + rec("f 644 1 1 /ok"), true, 1, 0},
    };
    for (const auto& c : cases) {
        FindOutputParser parser;
        std::vector<RemoteEntry> found;
        parser.feed(c.out, found);
        EXPECT_EQ(parser.started(), c.started) << c.name;
        EXPECT_EQ(found.size(), c.entries) << c.name;
        EXPECT_EQ(parser.skipped(), c.skipped) << c.name;
    }
}

TEST(RemoteFind, PatternsMatchTheQueryLiterally) {
    EXPECT_EQ(findNamePattern("conf"), "*conf*");
    // Star, question mark, opening bracket and backslash each get a backslash. The closing bracket
    // needs none, as it is ordinary once its opening partner is escaped.
    EXPECT_EQ(findNamePattern("a*b?c[d]\\e"), "*a\\*b\\?c\\[d]\\\\e*");
    // Quotes and dollar signs mean nothing in a find pattern, so they pass through unchanged here.
    EXPECT_EQ(findNamePattern("it's $(x)"), "*it's $(x)*");
}

TEST(RemoteFind, OnlyASearchFromTheRootSkipsTheKernelFolders) {
    const std::string fromRoot = remoteFindCommand("/", "x");
    EXPECT_NE(fromRoot.find("-path /proc -o -path /sys -o -path /dev"), std::string::npos) << fromRoot;
    // Searching inside /proc itself must not skip its own root.
    for (const char* root : {"/proc", "/etc", "/dev/shm"}) {
        const std::string cmd = remoteFindCommand(root, "x");
        EXPECT_EQ(cmd.find("-prune"), std::string::npos) << cmd;
    }
}

}  // namespace
}  // namespace vx
