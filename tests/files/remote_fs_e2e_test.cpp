// End-to-end tests of the remote file client against a throw-away OpenSSH
// server on loopback. The server runs on this machine, so the remote side
// is checked directly on the local file system.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <iostream>
#include <optional>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "common/logger.h"
#include "files/local_download.h"
#include "files/remote_fs.h"
#include "files_e2e_suite.h"
#include "support/local_files.h"
#include "support/random_bytes.h"

namespace vx {
namespace {

using test::randomBytes;
using test::readLocal;
using test::writeLocal;

namespace fs = std::filesystem;

// Names of the temporary upload or download files lying directly in dir; subfolders are not
// searched. An empty result after a transfer means it cleaned up after itself.
std::vector<std::string> leftovers(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().ends_with(".vxpart")) out.push_back(e.path().filename().string());
    return out;
}

// Works on two folders from the suite: local_ is the client's side and remote_ the server's. Both
// are on this machine, so a test can prepare or inspect remote_ directly while the client reaches
// the same paths through the server.
class RemoteFsE2E : public test::FilesE2ESuite {
protected:
    // Collects the chunks of downloadFile in memory, in the order they arrive. On failure the
    // bytes received so far are dropped and just the error is returned, so a test cannot mistake a
    // partial file for a whole one.
    static Result<std::string> download(RemoteFSClient& c, const std::string& path, TransferOptions opts = {}) {
        std::string out;
        auto st = c.downloadFile(path, [&](std::string_view b) -> Status {
            out.append(b);
            return {};
        }, opts);
        if (!st) return std::unexpected(st.error());
        return out;
    }

};

}  // namespace

TEST_F(RemoteFsE2E, RoundTripOfFilesOfEverySize) {
    auto c = openRoot();
    ASSERT_TRUE(c);
    // Sizes around the request size and one that needs several channels.
    for (size_t size : {size_t{0}, size_t{1}, size_t{65536}, size_t{65537}, size_t{3 * 1024 * 1024 + 7},
                        size_t{20 * 1024 * 1024 + 3}}) {
        SCOPED_TRACE(size);
        // The size doubles as the seed, so each size gets repeatable content.
        std::string data = randomBytes(size, static_cast<unsigned>(size));
        std::string localPath = local_ + "/file-" + std::to_string(size) + ".bin";
        writeLocal(localPath, data);
        std::vector<std::pair<int64_t, int64_t>> calls;
        // uploadFile takes the remote folder and adds the local file name itself, which is why the
        // result is looked up under the same name in remote_.
        ASSERT_TRUE(c->uploadFile(localPath, remote_, {.progress = [&](int64_t d, int64_t t) { calls.emplace_back(d, t); }}));
        std::string remote = remote_ + "/file-" + std::to_string(size) + ".bin";
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of random bytes.
        EXPECT_TRUE(readLocal(remote) == data);
        ASSERT_FALSE(calls.empty());
        // The last progress call must report the full size as both done and total. An empty file
        // has nothing to report on the way, yet still gets exactly one call, (0, 0).
        EXPECT_EQ(calls.back(), (std::pair<int64_t, int64_t>(size, size)));
        if (size == 0) {
            EXPECT_EQ(calls.size(), 1u);
        }

        // Emptied so that the checks below see the calls of the download and not those of the
        // upload.
        calls.clear();
        auto got = download(*c, remote, {.progress = [&](int64_t d, int64_t t) { calls.emplace_back(d, t); }});
        ASSERT_TRUE(got) << got.error().what();
        EXPECT_TRUE(*got == data);
        EXPECT_EQ(calls.back(), (std::pair<int64_t, int64_t>(size, size)));
        if (size == 0) {
            EXPECT_EQ(calls.size(), 1u);
        }
    }
    EXPECT_TRUE(leftovers(remote_).empty());
}

TEST_F(RemoteFsE2E, ListingSortsFoldersFirstAndDoesNotFollowLinks) {
    fs::create_directory(remote_ + "/A");
    fs::create_directory(remote_ + "/C");
    writeLocal(remote_ + "/b", "bb");
    writeLocal(remote_ + "/a", "a");
    writeLocal(remote_ + "/.hidden", "");
    writeLocal(remote_ + "/with space 'quote\" \xc3\xbcml", "x");
    writeLocal(remote_ + "/new\nline", "x");
    fs::create_directory_symlink(remote_ + "/A", remote_ + "/link-to-A");
    ::chmod((remote_ + "/C").c_str(), 01777);
    ::chmod((remote_ + "/a").c_str(), 0644);
    auto c = openRoot();
    ASSERT_TRUE(c);
    // The leading space, the doubled slash and the dot must all be cleaned away: the entry paths
    // checked below start with plain remote_.
    auto entries = c->listDir(" " + remote_ + "//./");
    ASSERT_TRUE(entries) << entries.error().what();
    std::vector<std::string> names;
    for (const auto& e : *entries) names.push_back(e.name);
    // The link stands among the files although its target is a folder. The checks below index into
    // this order: 0 is A, 1 is C, 3 is a, 4 is b and 5 is the link.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "C", ".hidden", "a", "b", "link-to-A", "new\nline",
                                               "with space 'quote\" \xc3\xbcml"}));
    EXPECT_EQ((*entries)[0].path, remote_ + "/A");
    EXPECT_TRUE((*entries)[0].isDir);
    // Mode 01777 set above: the sticky bit together with execute for others shows as a small t.
    EXPECT_EQ((*entries)[1].mode, "drwxrwxrwt");
    EXPECT_EQ((*entries)[3].mode, "-rw-r--r--");
    EXPECT_EQ((*entries)[4].size, 2);
    const RemoteEntry& link = (*entries)[5];
    EXPECT_FALSE(link.isDir);
    EXPECT_EQ(link.mode.substr(0, 1), "l");
    // Shown as a link to its target, not as a file the size of the target's name.
    EXPECT_TRUE(link.isLink);
    EXPECT_EQ(link.linkTarget, remote_ + "/A");
    EXPECT_TRUE(link.linkToDir);
    EXPECT_FALSE((*entries)[4].isLink);

    // lstat describes the link itself; had it followed the link, isLink() would be false for a
    // folder.
    auto info = c->lstat(remote_ + "/link-to-A");
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->isLink());

    std::string log = readLocal(logPath_);
    EXPECT_NE(log.find("RemoteFSClient.ListDir: server=root@" + server_->address() + " path=" + remote_), std::string::npos);
    // Eight entries were made above: two folders, five files and the link. The hidden file counts
    // too.
    EXPECT_NE(log.find("entries=8"), std::string::npos);
    EXPECT_NE(log.find("OpenRemoteFSClient: success server=root@"), std::string::npos);
}

TEST_F(RemoteFsE2E, SearchFindsNamesBelowTheRootFoldersFirst) {
    fs::create_directories(remote_ + "/etc/nginx/conf.d");
    writeLocal(remote_ + "/etc/nginx/nginx.conf", "x");
    writeLocal(remote_ + "/etc/nginx/conf.d/site", "x");
    writeLocal(remote_ + "/etc/other", "x");
    // The target is the machine's real /etc, so a search that followed the link would add paths
    // from there and break the exact list below.
    fs::create_directory_symlink("/etc", remote_ + "/etc/conf-link");  // not followed
    auto c = openRoot();
    ASSERT_TRUE(c);
    std::string root = remote_ + "/etc";
    // The query is trimmed and matched without regard to case: " Conf " finds names that contain
    // conf.
    auto found = c->search(root, " Conf ");
    std::vector<std::string> paths;
    for (const auto& e : found) paths.push_back(e.path);
    // The folder comes first although its path sorts after conf-link; the other two follow in path
    // order. The file conf.d/site is missing because the query is matched against an entry's own
    // name, not against the folders above it.
    EXPECT_EQ(paths, (std::vector<std::string>{root + "/nginx/conf.d", root + "/conf-link", root + "/nginx/nginx.conf"}));
    // A blank query finds nothing instead of matching every name. A missing root also gives an
    // empty list, as search has no error to return.
    EXPECT_TRUE(c->search(root, "  ").empty());
    EXPECT_TRUE(c->search(remote_ + "/missing", "conf").empty());
    // The root itself never matches.
    EXPECT_TRUE(c->search(root + "/nginx/conf.d", "conf").empty());
}

TEST_F(RemoteFsE2E, ErrorsNameTheStepThePathAndTheServer) {
    auto c = openRoot();
    ASSERT_TRUE(c);
    std::string label = "root@" + server_->address();
    auto list = c->listDir(remote_ + "/missing");
    ASSERT_FALSE(list);
    // The message has a fixed shape: the step, the path, the server label, then the reason. These
    // texts are compared whole, so a change of wording in the client must be made here too.
    EXPECT_EQ(list.error().what(), "read " + remote_ + "/missing on " + label + ": file does not exist");
    auto got = download(*c, remote_ + "/missing");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().what(), "open remote file " + remote_ + "/missing on " + label + ": file does not exist");
    auto up = c->uploadFile(local_ + "/nope", remote_);
    ASSERT_FALSE(up);
    // A local failure names the file without its folder, and no server, since none was involved
    // yet.
    EXPECT_EQ(up.error().what(), "open local file nope: no such file or directory");
    writeLocal(local_ + "/f", "x");
    // Missing remote folders are not created on the way; the upload fails at the file it would
    // have put there.
    up = c->uploadFile(local_ + "/f", remote_ + "/no/such/dir");
    ASSERT_FALSE(up);
    EXPECT_EQ(up.error().what(), "create remote file " + remote_ + "/no/such/dir/f on " + label + ": file does not exist");
}

TEST_F(RemoteFsE2E, PermissionDeniedForAnUnprivilegedUser) {
    fs::create_directory(remote_ + "/private");
    ::chmod((remote_ + "/private").c_str(), 0700);
    // The file can be seen in its folder but is readable by its owner alone, so the failure comes
    // from opening it.
    writeLocal(remote_ + "/root-only", "secret");
    ::chmod((remote_ + "/root-only").c_str(), 0600);
    auto c = openUser();
    ASSERT_TRUE(c);
    std::string label = server_->userServer(0).userLabel();
    auto list = c->listDir(remote_ + "/private");
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().what(), "read " + remote_ + "/private on " + label + ": permission denied");
    auto got = download(*c, remote_ + "/root-only");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().what(), "open remote file " + remote_ + "/root-only on " + label + ": permission denied");
    writeLocal(local_ + "/f", "x");
    ::chmod(local_.c_str(), 0755);
    // The error names the file the user asked for, not the temporary one, and the refused upload
    // must leave no temporary file behind.
    auto up = c->uploadFile(local_ + "/f", remote_);
    ASSERT_FALSE(up);
    EXPECT_EQ(up.error().what(), "create remote file " + remote_ + "/f on " + label + ": permission denied");
    EXPECT_TRUE(leftovers(remote_).empty());
}

TEST_F(RemoteFsE2E, ReplacingAFileKeepsItsModeAndLeavesNoTemporaryFile) {
    std::string target = remote_ + "/app.conf";
    writeLocal(target, "old");
    ::chmod(target.c_str(), 0640);
    writeLocal(local_ + "/app.conf", "new content");
    auto c = openRoot();
    ASSERT_TRUE(c);
    // The target exists with mode 0640 before this call. The content must change while the mode
    // stays, whatever mode a new file would have been given.
    ASSERT_TRUE(c->uploadFile(local_ + "/app.conf", remote_));
    EXPECT_EQ(readLocal(target), "new content");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_TRUE(leftovers(remote_).empty());

    // uploadContent takes the full target path, unlike uploadFile, which takes a folder. The first
    // call creates the file, the second replaces the whole content.
    ASSERT_TRUE(c->uploadContent(remote_ + "/new.txt", "text"));
    EXPECT_EQ(readLocal(remote_ + "/new.txt"), "text");
    ASSERT_TRUE(c->uploadContent(remote_ + "/new.txt", "shorter"));
    EXPECT_EQ(readLocal(remote_ + "/new.txt"), "shorter");
}

// Reads the permission bits without following a link. On failure it returns a value outside the
// range 0 to 07777, so a file that is missing can never match an expected mode.
uint32_t modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xffffffffu;
}

// What the test sshd (started by this process) gives a new file.
uint32_t serverNewFileMode() {
    // The umask can be read only by setting it, so it is set to 0 and put back at once. It belongs
    // to the whole process: a file created by another thread in between would get the wrong mode.
    // With a umask of 022 the result is 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

TEST_F(RemoteFsE2E, TheTemporaryFileIsPrivateUntilItsLastByte) {
    // finalMode is the mode after the upload: that of the file replaced, or the server's default
    // for a new one.
    struct Case {
        std::string name;
        std::optional<uint32_t> targetMode;  // none: a new file
        uint32_t finalMode;
    };
    const Case cases[] = {
        {"replaced.conf", 0644, 0644},
        {"shared.conf", 0666, 0666},
        {"new.conf", std::nullopt, serverNewFileMode()},
    };
    // Large enough that progress is reported between the first and the last byte, which is when
    // the temporary file is looked at.
    writeLocal(local_ + "/data", randomBytes(8 * 1024 * 1024, 5));
    auto c = openRoot();
    ASSERT_TRUE(c);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        std::string target = remote_ + "/" + k.name;
        if (k.targetMode) {
            writeLocal(target, "old");
            ::chmod(target.c_str(), *k.targetMode);
        }
        std::vector<uint32_t> inFlight;
        auto st = c->uploadFileAs(local_ + "/data", target, {.progress = [&](int64_t done, int64_t total) {
            // Looks once, in the middle of the transfer. At done 0 the temporary file need not
            // exist yet, and at the total its final mode may already have been set.
            if (done == 0 || done >= total || !inFlight.empty()) return;
            for (const auto& name : leftovers(remote_)) inFlight.push_back(modeOf(remote_ + "/" + name));
        }});
        ASSERT_TRUE(st) << st.error().what();
        // Without this check an upload that never reported a middle step would pass, as the loop
        // below would have nothing to compare.
        ASSERT_FALSE(inFlight.empty());
        for (uint32_t mode : inFlight) EXPECT_EQ(mode, 0600u) << std::oct << mode;
        // Mode 0666 is the telling case: a umask of 022 would turn it into 0644 if the mode were
        // left to file creation, so it has to be set explicitly.
        EXPECT_EQ(modeOf(target), k.finalMode) << std::oct << modeOf(target);
        EXPECT_TRUE(leftovers(remote_).empty());
    }
}

TEST_F(RemoteFsE2E, AFileTheLoginUserMayNotWriteIsNotReplaced) {
    // The numeric ids are needed for chown below, which also means that this test has to run as
    // root.
    const passwd* user = ::getpwnam(test::testUser().name.c_str());
    ASSERT_NE(user, nullptr);
    // A folder the login user owns: it could rename over anything in it.
    std::string folder = remote_ + "/mine";
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), user->pw_uid, user->pw_gid), 0);
    struct Case {
        std::string name;
        uid_t owner;
        mode_t mode;
    };
    // Two ways to lack write permission: the user's own file without the write bit, and a file of
    // root's that the user's group may only read.
    const Case cases[] = {
        {"own-read-only", user->pw_uid, 0444},
        {"roots", 0, 0644},
    };
    writeLocal(local_ + "/data", "new contents");
    auto c = openUser();
    ASSERT_TRUE(c);
    std::string label = server_->userServer(0).userLabel();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        std::string target = folder + "/" + k.name;
        writeLocal(target, "old");
        ASSERT_EQ(::chown(target.c_str(), k.owner, user->pw_gid), 0);
        ::chmod(target.c_str(), k.mode);
        // Must fail even though replacing the file by a rename would be allowed in this folder.
        // The permissions of the file itself decide.
        auto st = c->uploadFileAs(local_ + "/data", target);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().what(), "create remote file " + target + " on " + label + ": permission denied");
        // A refusal has to come before anything is touched: content and mode are as they were, and
        // no temporary file remains.
        EXPECT_EQ(readLocal(target), "old");
        EXPECT_EQ(modeOf(target), static_cast<uint32_t>(k.mode));
        EXPECT_TRUE(leftovers(folder).empty());
    }
}

TEST_F(RemoteFsE2E, NamesFromTheServerAreUsedExactly) {
    fs::create_directory(remote_ + "/d");
    // Three of the names differ only by a space at one end, so trimming any of them would reach a
    // different file. Each file holds its own name in angle brackets, which tells them apart when
    // read back.
    for (std::string name : {"notes", "notes ", " notes", "back\\slash"}) writeLocal(remote_ + "/d/" + name, "<" + name + ">");
    auto c = openRoot();
    ASSERT_TRUE(c);
    auto listed = c->listDir(remote_ + "/d");
    ASSERT_TRUE(listed) << listed.error().what();
    auto found = c->search(remote_, "notes");
    std::vector<RemoteEntry> entries = *listed;
    entries.insert(entries.end(), found.begin(), found.end());
    // Four entries come from the listing and three from the search, since back\slash does not
    // contain notes.
    ASSERT_EQ(entries.size(), 7u);
    for (const auto& e : entries) {
        SCOPED_TRACE(e.path);
        EXPECT_EQ(e.path, remote_ + "/d/" + e.name);
        auto got = download(*c, e.path);
        ASSERT_TRUE(got) << got.error().what();
        // Had the path of "notes " been trimmed on its way back to the server, the content here
        // would be that of "notes".
        EXPECT_EQ(*got, "<" + e.name + ">");
    }

    // A local name with a backslash is one remote name too.
    writeLocal(local_ + "/a\\b.txt", "one name");
    auto up = c->uploadFile(local_ + "/a\\b.txt", remote_);
    ASSERT_TRUE(up) << up.error().what();
    EXPECT_EQ(readLocal(remote_ + "/a\\b.txt"), "one name");
}

TEST_F(RemoteFsE2E, AStopAfterAnInPlaceWriteBeganIsNotReportedAsCancelled) {
    writeLocal(remote_ + "/real", "old");
    // Uploading to a link writes through it into the real file, with no temporary file in between.
    // That is how this test gets an upload that cannot be undone.
    fs::create_symlink(remote_ + "/real", remote_ + "/link");
    writeLocal(local_ + "/big.bin", randomBytes(64 * 1024 * 1024, 11));
    auto c = openRoot();
    ASSERT_TRUE(c);
    std::stop_source stop;
    auto st = c->uploadFileAs(local_ + "/big.bin", remote_ + "/link", {.progress = [&](int64_t done, int64_t) {
        // Stops after the first MiB of 64, when part of the target has been overwritten. The later
        // calls ask again, which has no further effect on a stop_source.
        if (done > 1024 * 1024) stop.request_stop();
    }, .stop = stop.get_token()});
    ASSERT_FALSE(st);
    // Elsewhere a cancelled upload leaves the old file as it was. Here the old content is already
    // damaged, so the error must say that the file is incomplete and must not look like a plain
    // cancel.
    EXPECT_FALSE(st.error().is(ErrorCode::Cancelled)) << st.error().what();
    EXPECT_NE(st.error().what().find(remote_ + "/link is incomplete"), std::string::npos) << st.error().what();
}

TEST_F(RemoteFsE2E, ALinkOrAFileOfAnotherOwnerIsWrittenInPlace) {
    writeLocal(remote_ + "/real", "old");
    fs::create_symlink(remote_ + "/real", remote_ + "/link");
    writeLocal(remote_ + "/theirs", "old");
    ::chown((remote_ + "/theirs").c_str(), 1, 1);  // daemon
    writeLocal(local_ + "/data", "fresh");
    auto c = openRoot();
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->uploadFileAs(local_ + "/data", remote_ + "/link"));
    // Renaming a temporary file over the link would have turned it into a regular file and left
    // the real one with its old content.
    EXPECT_TRUE(fs::is_symlink(remote_ + "/link"));
    EXPECT_EQ(readLocal(remote_ + "/real"), "fresh");
    ASSERT_TRUE(c->uploadFileAs(local_ + "/data", remote_ + "/theirs"));
    struct stat st {};
    ASSERT_EQ(::stat((remote_ + "/theirs").c_str(), &st), 0);
    // A replacement file would belong to root, who is logged in here; writing in place keeps the
    // owner.
    EXPECT_EQ(st.st_uid, 1u);
    EXPECT_EQ(readLocal(remote_ + "/theirs"), "fresh");
    EXPECT_TRUE(leftovers(remote_).empty());
}

TEST_F(RemoteFsE2E, OddPathsWorkBothWays) {
    auto c = openRoot();
    ASSERT_TRUE(c);
    // Each name must arrive as plain bytes: spaces, both kinds of quotes, a newline, UTF-8 and
    // text that a shell would run as a command.
    for (std::string name : {"with space", "it's \"quoted\"", "line\nbreak", "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac",
                             "$(touch vx-pwned);x"}) {
        SCOPED_TRACE(name);
        // The content is the name itself, so reading it back shows that the right file was
        // reached.
        writeLocal(local_ + "/" + name, name);
        ASSERT_TRUE(c->uploadFile(local_ + "/" + name, remote_));
        EXPECT_EQ(readLocal(remote_ + "/" + name), name);
        auto got = download(*c, remote_ + "/" + name);
        ASSERT_TRUE(got) << got.error().what();
        EXPECT_EQ(*got, name);
    }
    EXPECT_FALSE(fs::exists(remote_ + "/vx-pwned"));
}

TEST_F(RemoteFsE2E, AnUploadCutOffHalfWayLeavesThePreviousFileAndNoTemporaryFile) {
    std::string target = remote_ + "/big.bin";
    writeLocal(target, "the good old file");
    writeLocal(local_ + "/big.bin", randomBytes(64 * 1024 * 1024, 7));
    auto c = openRoot();
    ASSERT_TRUE(c);
    // Atomic so that it holds whichever thread reports progress. The exchange lets just one call
    // cut the connections, after the first MiB of 64.
    std::atomic<bool> killed = false;
    auto st = c->uploadFile(local_ + "/big.bin", remote_, {.progress = [&](int64_t done, int64_t) {
        if (done > 1024 * 1024 && !killed.exchange(true)) server_->killConnections();
    }});
    // Checked first: if the connections were never cut, the checks below would say nothing about
    // an interrupted upload.
    ASSERT_TRUE(killed);
    ASSERT_FALSE(st);
    // Just the beginning is fixed, because the reason after it depends on how the broken
    // connection shows itself.
    EXPECT_TRUE(st.error().message.starts_with("upload big.bin to " + target + ": ")) << st.error().what();
    EXPECT_EQ(readLocal(target), "the good old file");
    // The temporary file must be gone even though the connection that was writing it no longer
    // exists.
    EXPECT_TRUE(leftovers(remote_).empty());
}

TEST_F(RemoteFsE2E, ACancelledTransferEndsQuicklyAndCleansUp) {
    std::string target = remote_ + "/big.bin";
    writeLocal(target, "keep me");
    writeLocal(local_ + "/big.bin", randomBytes(128 * 1024 * 1024, 9));
    auto c = openRoot();
    ASSERT_TRUE(c);
    std::stop_source stop;
    std::chrono::steady_clock::time_point stoppedAt;
    std::thread canceller;
    auto st = c->uploadFile(local_ + "/big.bin", remote_, {.progress = [&](int64_t done, int64_t) {
        // joinable() is false until the thread has been started, so the stop is requested from one
        // thread, once, however many progress calls follow.
        if (done > 1024 * 1024 && !canceller.joinable())
            canceller = std::thread([&] {
                // Taken before the request, so the measured time covers the whole reaction to it.
                // The test thread reads it only after join(), which makes the access free of a
                // race.
                stoppedAt = std::chrono::steady_clock::now();
                stop.request_stop();
            });
    }, .stop = stop.get_token()});
    // Taken before the join, so that waiting for the helper thread is not counted as part of the
    // upload.
    auto endedAt = std::chrono::steady_clock::now();
    canceller.join();
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().is(ErrorCode::Cancelled)) << st.error().what();
    EXPECT_LT(endedAt - stoppedAt, std::chrono::seconds(1));
    // The upload was to a temporary file, so unlike a write through a link the cancel leaves the
    // old content whole.
    EXPECT_EQ(readLocal(target), "keep me");
    EXPECT_TRUE(leftovers(remote_).empty());

    // A cancelled download stops too; the client stays usable.
    std::stop_source stop2;
    // The client can download from local_ as well, because the server runs on this machine.
    auto got = download(*c, local_ + "/big.bin", {.progress = [&](int64_t done, int64_t) {
        if (done > 1024 * 1024) stop2.request_stop();
    }, .stop = stop2.get_token()});
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().is(ErrorCode::Cancelled));
    // A listing on the same client shows that the cancel ended the transfer and not the
    // connection.
    EXPECT_TRUE(c->listDir(remote_));
}

TEST_F(RemoteFsE2E, ListingsRunWhileADownloadDoesAndCloseStopsBoth) {
    writeLocal(remote_ + "/big.bin", randomBytes(32 * 1024 * 1024, 3));
    auto c = openRoot();
    ASSERT_TRUE(c);
    std::atomic<int> listings = 0;
    std::atomic<bool> downloading = true;
    // Lists the folder over and over on the same client for as long as the download runs.
    std::thread lister([&] {
        while (downloading)
            if (c->listDir(remote_)) ++listings;
    });
    auto got = download(*c, remote_ + "/big.bin");
    // Must come before the join, or the loop in the other thread would never end. It is also set
    // when the download failed, as that is asserted only after the join.
    downloading = false;
    lister.join();
    ASSERT_TRUE(got) << got.error().what();
    EXPECT_EQ(got->size(), 32u * 1024 * 1024);
    // At least one listing has to succeed; how many there are depends on the speed of the machine.
    EXPECT_GT(listings.load(), 0);

    // close() from another thread ends a running transfer with an error.
    std::thread closer;
    auto st = c->downloadFile(remote_ + "/big.bin", [&](std::string_view) -> Status {
        // The first chunk starts the thread, so close() arrives while the transfer is running. It
        // cannot be called twice from here, since the thread stays joinable until the join below.
        if (!closer.joinable()) closer = std::thread([&] { c->close(); });
        return {};
    });
    closer.join();
    EXPECT_FALSE(st);
    // A closed client fails further calls with an error and does not connect again by itself.
    EXPECT_FALSE(c->listDir(remote_));
    c->close();  // twice is fine
}

TEST_F(RemoteFsE2E, ALocalDownloadAppearsOnlyWhenComplete) {
    std::string data = randomBytes(5 * 1024 * 1024 + 1, 5);
    writeLocal(remote_ + "/src.bin", data);
    writeLocal(local_ + "/dst.bin", "previous");
    auto c = openRoot();
    ASSERT_TRUE(c);
    // The destination already exists, so success means that the old content was replaced.
    ASSERT_TRUE(downloadToLocalFile(*c, remote_ + "/src.bin", local_ + "/dst.bin"));
    EXPECT_TRUE(readLocal(local_ + "/dst.bin") == data);

    // Fails before any data arrives; the second failure below is stopped at its first progress
    // report. Together they cover a download that never began and one that was under way.
    auto st = downloadToLocalFile(*c, remote_ + "/missing", local_ + "/dst.bin");
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().message.starts_with("open remote file")) << st.error().what();
    std::stop_source stop;
    st = downloadToLocalFile(*c, remote_ + "/src.bin", local_ + "/dst.bin", {.progress = [&](int64_t, int64_t) {
        stop.request_stop();
    }, .stop = stop.get_token()});
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().is(ErrorCode::Cancelled));
    EXPECT_TRUE(readLocal(local_ + "/dst.bin") == data);  // untouched by both failures
    // The local side uses the same ending for its temporary files, so the same helper finds them.
    EXPECT_TRUE(leftovers(local_).empty());
}

}  // namespace vx
