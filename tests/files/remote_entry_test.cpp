// Remote path rule, mode text, entry shaping and sort orders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "files/remote_entry.h"
#include "files/transfer_progress.h"

namespace vx {
namespace {

// The rule for typed paths: outer blanks are cut, backslashes become slashes, and the result
// starts at the root. " docs/./a//b/ " is trimmed, loses the "." and the doubled and last slashes,
// and becomes "/docs/a/b". A ".." at the root stays there. Blanks inside the path are kept: in
// "/with space/ x " only the last one goes. Newlines and UTF-8 bytes pass unchanged.
TEST(RemotePath, NormalisesLikeAnAbsoluteSlashPath) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", "/"},          {" ", "/"},         {"\\", "/"},        {"a/b", "/a/b"},
        {"/a/../b/", "/b"}, {" docs/./a//b/ ", "/docs/a/b"},    {"/..", "/"},
        {"..\\x", "/x"},    {"/a/b/../../..", "/"},             {"/with space/ x ", "/with space/ x"},
        {"/a\nb", "/a\nb"}, {"/\xc3\xa9t\xc3\xa9", "/\xc3\xa9t\xc3\xa9"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalizeRemotePath(c.in), c.out) << "input " << c.in;
    EXPECT_EQ(remoteDirName("/a/b"), "/a");
    EXPECT_EQ(remoteDirName("/a"), "/");
    EXPECT_EQ(remoteBaseName("/a/b"), "b");
    // The root has no name of its own, so callers must expect an empty string here.
    EXPECT_EQ(remoteBaseName("/"), "");
    EXPECT_EQ(joinRemotePath("/a/", "b c"), "/a/b c");
}

// Names that come from a server may end in a blank or hold a backslash, and changing either would
// point to another file. cleanRemotePath() therefore resolves only dots and slashes: " " becomes
// "/ " here, where normalizeRemotePath() gives "/".
TEST(RemotePath, NamesFromAServerKeepSpacesAndBackslashes) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"/d/notes ", "/d/notes "}, {"/d/ notes", "/d/ notes"}, {"/d/a\\b.txt", "/d/a\\b.txt"},
        {"//d/./x/../y/", "/d/y"},  {"", "/"},                  {" /d ", "/d "}, {" ", "/ "},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanRemotePath(c.in), c.out) << "input " << c.in;
    EXPECT_EQ(joinRemotePath("/d", "notes "), "/d/notes ");
    EXPECT_EQ(joinRemotePath("/d", "a\\b.txt"), "/d/a\\b.txt");
    EXPECT_EQ(remoteBaseName("/d/notes "), "notes ");
    EXPECT_EQ(remoteDirName("/d\\e/f"), "/d\\e");
}

// Setuid, setgid and sticky share the place of the execute bit of user, group and others. The
// letter is small when that execute bit is set too and a capital when it is not: 04755 gives
// "rws", 04644 gives "rwS".
TEST(RemoteEntryMode, TypeThenPermissionsWithSpecialBitsInPlace) {
    struct Case {
        uint32_t mode;
        std::string text;
    };
    const Case cases[] = {
        {S_IFDIR | 0755, "drwxr-xr-x"}, {S_IFREG | 0644, "-rw-r--r--"}, {S_IFLNK | 0777, "lrwxrwxrwx"},
        {S_IFDIR | 01777, "drwxrwxrwt"}, {S_IFDIR | 01770, "drwxrwx--T"}, {S_IFREG | 04755, "-rwsr-xr-x"},
        {S_IFREG | 04644, "-rwSr--r--"}, {S_IFREG | 02750, "-rwxr-s---"}, {S_IFDIR | 02700, "drwx--S---"},
        {S_IFREG | 07777, "-rwsrwsrwt"}, {S_IFCHR | 0620, "crw--w----"}, {S_IFBLK | 0660, "brw-rw----"},
        {S_IFIFO | 0600, "prw-------"}, {S_IFSOCK | 0777, "srwxrwxrwx"}, {S_IFREG, "----------"},
    };
    // Octal output lets a failing mode be read like the table.
    for (const auto& c : cases) EXPECT_EQ(modeText(c.mode), c.text) << std::oct << c.mode;
}

TEST(RemoteEntryShape, PathsComeFromParentOrFullPath) {
    // The permissions carry the file type as well, and both isDir and the first letter of the mode
    // text come out of them.
    RemoteFileInfo info{.name = "x.conf", .size = 12, .permissions = S_IFREG | 0600, .mtime = 1700000000};
    RemoteEntry e = remoteEntryFromInfo("/etc//", info);
    EXPECT_EQ(e.path, "/etc/x.conf");
    EXPECT_EQ(e.size, 12);
    EXPECT_FALSE(e.isDir);
    EXPECT_EQ(e.mode, "-rw-------");
    EXPECT_EQ(e.modified, std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)));
    // With a full path given, the parent is not used, and the path is still cleaned and made
    // absolute.
    EXPECT_EQ(remoteEntryFromFSInfo("/ignored", "srv/./x.conf", info).path, "/srv/x.conf");
}

TEST(RemoteEntryText, SizesAndEntryDetails) {
    struct Case {
        int64_t size;
        std::string text;
    };
    // The unit is chosen before rounding: 1048575 is one byte short of a MiB, so it stays in KiB
    // and rounds up to "1024.0 KiB". Negative sizes stay plain bytes. The int64_t is needed
    // because 3 << 40 does not fit an int.
    const Case cases[] = {{0, "0 B"}, {1023, "1023 B"}, {1536, "1.5 KiB"}, {1048575, "1024.0 KiB"},
                          {1048576, "1.0 MiB"}, {-5, "-5 B"}, {int64_t{3} << 40, "3.0 TiB"}};
    for (const auto& c : cases) EXPECT_EQ(humanSize(c.size), c.text) << c.size;

    // Times are printed in local time, so the zone is fixed to make the expected text hold on
    // every machine. 1738314300 is 09:05 on 2025-01-31 in UTC.
    setenv("TZ", "UTC", 1);
    tzset();
    RemoteEntry file{.name = "a", .path = "/srv/a", .isDir = false, .size = 1536, .mode = "-rw-r--r--",
                     .modified = std::chrono::system_clock::time_point(std::chrono::seconds(1738314300))};
    EXPECT_EQ(formatRemoteEntry(file), "File: /srv/a  |  1.5 KiB  |  -rw-r--r--  |  2025-01-31 09:05");
    // The copy still has its size of 1536, yet the text for a folder leaves the size out.
    RemoteEntry dir = file;
    dir.isDir = true;
    dir.mode = "drwxr-xr-x";
    EXPECT_EQ(formatRemoteEntry(dir), "Folder: /srv/a  |  drwxr-xr-x  |  2025-01-31 09:05");
}

TEST(RemoteEntrySort, FoldersFirstThenLowerCasedNameOrPath) {
    // Without a path the entry sits directly under the root. The search results below need real
    // paths, as they are sorted by them.
    auto entry = [](std::string name, bool dir, std::string path = "") {
        RemoteEntry e;
        e.name = name;
        e.isDir = dir;
        e.path = path.empty() ? "/" + name : path;
        return e;
    };
    std::vector<RemoteEntry> list{entry("b", false), entry("A", true), entry("a", false), entry("C", true)};
    sortListing(list);
    std::vector<std::string> names;
    for (const auto& e : list) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "C", "a", "b"}));

    std::vector<RemoteEntry> found{entry("nginx.conf", false, "/etc/nginx/nginx.conf"),
                                   entry("conf.d", true, "/etc/nginx/conf.d"),
                                   entry("A.conf", false, "/etc/A.conf")};
    // The folder comes first although its path is not the lowest. The files then go by path, so
    // "/etc/A.conf" precedes "/etc/nginx/nginx.conf".
    sortSearchResults(found);
    EXPECT_EQ(found[0].name, "conf.d");
    EXPECT_EQ(found[1].name, "A.conf");
    EXPECT_EQ(found[2].name, "nginx.conf");
}

// Parts that cannot be worked out are left out: no rate at 0 seconds, no total or time left when
// the total is 0, and no time left once all is sent. In the last case 1 MiB took 1 second and 3999
// MiB remain, so 3999 seconds are left, or 1:06:39.
TEST(TransferProgressText, BytesRateAndTimeLeft) {
    struct Case {
        int64_t done, total;
        double seconds;
        std::string text;
    };
    const Case cases[] = {
        {0, 0, 0, "0 B"},
        {0, 1048576, 0, "0 B / 1.0 MiB"},
        {524288, 1048576, 1, "512.0 KiB / 1.0 MiB  512.0 KiB/s  0:01 left"},
        {1048576, 1048576, 2, "1.0 MiB / 1.0 MiB  512.0 KiB/s"},
        {1024, 0, 1, "1.0 KiB  1.0 KiB/s"},
        {1048576, 4000LL * 1048576, 1, "1.0 MiB / 3.9 GiB  1.0 MiB/s  1:06:39 left"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatTransferProgress(c.done, c.total, c.seconds), c.text);
}

}  // namespace
}  // namespace vx
