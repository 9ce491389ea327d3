// Folder transfers, the transfer queue's runs, resume and conflicts
// against a throw-away OpenSSH server on loopback; the remote side is
// checked directly on this machine's file system.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "common/logger.h"
#include "files/folder_transfer.h"
#include "files/local_download.h"
#include "files_e2e_suite.h"
#include "support/local_files.h"
#include "support/random_bytes.h"

namespace vx {
namespace {

using test::randomBytes;
using test::readLocal;
using test::writeLocal;

namespace fs = std::filesystem;

// Every file below `root` (relative path -> contents) and every folder
// (relative path -> "<dir>"): two trees are equal when these are.
std::map<std::string, std::string> tree(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(e.path(), root).string();
        // Contents are read whole, so equal maps mean equal bytes. Modes and times are not part of
        // the map; a test that cares about them uses stat.
        out[rel] = e.is_directory() ? "<dir>" : readLocal(e.path().string());
    }
    return out;
}

// Counts the unfinished files, those ending in .vxpart, at any depth; each match adds 1. A
// completed transfer must leave none.
size_t partialFiles(const std::string& root) {
    size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(root)) n += e.path().filename().string().ends_with(".vxpart");
    return n;
}

// Names that shells, SFTP and our own code could get wrong.
const char* const kOddNames[] = {"with space.txt", "it's \"quoted\".txt", "new\nline.txt", "ünïcödé ✓.txt",
                                 "back\\slash", "-dash", ".hidden"};

// A tree of `files` small files spread over a few folders, plus the odd names.
void makeTree(const std::string& root, int files, size_t maxSize) {
    // Sizes come from a fixed seed and contents from the file's number, so each run builds the
    // same tree.
    std::mt19937 rng(5);
    for (int i = 0; i < files; ++i) {
        // Every third file goes into the root, the others into "sub 0" to "sub 3", one level
        // deeper when the number is odd. File 0 goes to the root, file 1 to "sub 1/deeper" and
        // file 2 to "sub 2".
        std::string dir = root + (i % 3 == 0 ? "" : "/sub " + std::to_string(i % 4) + (i % 2 ? "/deeper" : ""));
        // The size runs from 1 to maxSize, so no file is empty.
        writeLocal(dir + "/file-" + std::to_string(i) + ".bin", randomBytes(1 + rng() % maxSize, i));
    }
    for (const char* n : kOddNames) writeLocal(root + "/odd/" + n, n);
    // No file leads to this folder, so it appears in a copy only if the plan carries folders of
    // their own.
    fs::create_directories(root + "/empty folder");
}

class FolderTransferE2E : public test::FilesE2ESuite {
protected:
    // Lets a test run the same steps in both directions. `from` is local for an upload and remote
    // for a download, and `to` is the other side.
    Result<TransferPlan> plan(RemoteFSClient& c, TransferDirection d, const std::string& from, const std::string& to) {
        return d == TransferDirection::Upload ? planFolderUpload(c, from, to) : planFolderDownload(c, from, to);
    }

};

TEST_F(FolderTransferE2E, FoldersOfManyFilesGoUpAndComeBackWhole) {
    makeTree(local_ + "/src", 240, 64 * 1024);
    ::chmod((local_ + "/src/file-0.bin").c_str(), 0751);
    auto c = openRoot();
    ASSERT_TRUE(c);
    auto up = planFolderUpload(*c, local_ + "/src", remote_ + "/copy");
    ASSERT_TRUE(up) << up.error().what();
    // The 240 numbered files and the 7 odd names: 247. Folders are not in this list.
    EXPECT_EQ(up->files.size(), 240u + std::size(kOddNames));
    EXPECT_TRUE(up->skipped.empty());
    // The plan's folders are made before the queue runs, because the queued files are written into
    // them.
    ASSERT_TRUE(createPlanFolders(*c, *up));
    TransferQueue queue;
    enqueuePlan(*up, queue);
    runTransferQueue(*c, queue);
    EXPECT_EQ(transferSummaryText(queue.totals()), std::to_string(up->files.size()) + " done, 0 failed, 0 skipped");
    EXPECT_EQ(tree(remote_ + "/copy"), tree(local_ + "/src"));
    // A folder copy keeps the permission bits and modification times.
    struct stat st {}, lst {};
    ASSERT_EQ(::stat((remote_ + "/copy/file-0.bin").c_str(), &st), 0);
    ASSERT_EQ(::stat((local_ + "/src/file-0.bin").c_str(), &lst), 0);
    // Mode 0751 differs from what a newly written file gets by default, so finding it on the
    // server shows that it was carried over.
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_EQ(st.st_mtim.tv_sec, lst.st_mtim.tv_sec);

    // The way back starts from the copy on the server, so the last comparison covers both
    // directions: the tree that returns must equal the one that left.
    auto down = planFolderDownload(*c, remote_ + "/copy", local_ + "/back");
    ASSERT_TRUE(down) << down.error().what();
    ASSERT_TRUE(createPlanFolders(*c, *down));
    TransferQueue back;
    enqueuePlan(*down, back);
    runTransferQueue(*c, back);
    EXPECT_EQ(back.totals().failed, 0u);
    EXPECT_EQ(tree(local_ + "/back"), tree(local_ + "/src"));
    EXPECT_EQ(partialFiles(local_) + partialFiles(remote_), 0u);
}

TEST_F(FolderTransferE2E, LinksAndSpecialFilesAreSkippedWithTheirReason) {
    writeLocal(local_ + "/src/real.txt", "real");
    fs::create_directories(local_ + "/src/dir");
    fs::create_symlink("real.txt", local_ + "/src/file-link");
    fs::create_symlink("dir", local_ + "/src/dir-link");
    fs::create_symlink("nowhere", local_ + "/src/broken");
    // Opening a fifo for reading blocks until a writer appears, so an upload that did not skip it
    // could hang.
    ASSERT_EQ(::mkfifo((local_ + "/src/fifo").c_str(), 0600), 0);
    auto c = openRoot();
    ASSERT_TRUE(c);
    auto up = planFolderUpload(*c, local_ + "/src", remote_ + "/copy");
    ASSERT_TRUE(up);
    std::map<std::string, std::string> skipped;
    // Collected by file name in a map, so the test does not depend on the order in which the plan
    // met the items.
    for (const auto& [item, why] : up->skipped) skipped[fs::path(item.source).filename().string()] = why;
    EXPECT_EQ(skipped, (std::map<std::string, std::string>{{"broken", "broken symbolic link"},
                                                           {"dir-link", "symbolic link to a folder"},
                                                           {"fifo", "not a regular file"}}));
    ASSERT_TRUE(createPlanFolders(*c, *up));
    TransferQueue queue;
    enqueuePlan(*up, queue);
    runTransferQueue(*c, queue);
    // real.txt and file-link are the 2 done. The 3 skipped were never sent: they pass from the
    // plan into the queue's totals.
    EXPECT_EQ(transferSummaryText(queue.totals()), "2 done, 0 failed, 3 skipped");
    EXPECT_EQ(readLocal(remote_ + "/copy/file-link"), "real");  // a link to a file sends the file

    // The upload stored file-link as a regular file, so the remote copy holds no link yet and the
    // download has nothing to skip.
    auto down = planFolderDownload(*c, remote_ + "/copy", local_ + "/back");
    ASSERT_TRUE(down);
    EXPECT_TRUE(down->skipped.empty());
    // Downloads are stricter than uploads: on the server even a link to a regular file is skipped,
    // where an upload would send the file it points to.
    fs::create_symlink("real.txt", remote_ + "/copy/rlink");
    down = planFolderDownload(*c, remote_ + "/copy", local_ + "/back");
    ASSERT_TRUE(down);
    ASSERT_EQ(down->skipped.size(), 1u);
    EXPECT_EQ(down->skipped[0].second, "symbolic link");
}

// The connection dies with part of the files sent; a retry on a new
// connection sends the rest: the trees end equal, with no partial or
// doubled file.
TEST_F(FolderTransferE2E, AConnectionKilledHalfWayIsCompletedByARetry) {
    makeTree(local_ + "/src", 400, 48 * 1024);
    // Upload must come first, since the download reads the remote copy which that round completes.
    for (TransferDirection d : {TransferDirection::Upload, TransferDirection::Download}) {
        const bool up = d == TransferDirection::Upload;
        SCOPED_TRACE(up ? "upload" : "download");
        std::string from = up ? local_ + "/src" : remote_ + "/copy";
        std::string to = up ? remote_ + "/copy" : local_ + "/back";
        auto c = openRoot();
        ASSERT_TRUE(c);
        auto p = plan(*c, d, from, to);
        ASSERT_TRUE(p) << p.error().what();
        ASSERT_TRUE(createPlanFolders(*c, *p));
        TransferQueue queue;
        enqueuePlan(*p, queue);
        std::atomic<bool> running = true;
        // Waits until 100 files are done, then cuts the server's connections while the queue runs
        // in this thread. The running flag also ends the wait if the queue stops before 100, where
        // join would otherwise never return.
        std::thread killer([&] {
            while (running && queue.totals().done < 100) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            server_->killConnections();
        });
        runTransferQueue(*c, queue);
        running = false;
        killer.join();
        auto t = queue.totals();
        EXPECT_GE(t.done, 100u);
        EXPECT_GT(t.failed, 0u) << "the kill came too late to test anything";
        // After the cut no file may be left waiting or active: each one ends as done or failed.
        EXPECT_EQ(t.done + t.failed, p->files.size());
        for (const auto& i : queue.snapshot())
            if (i.state == TransferState::Failed) {
                EXPECT_FALSE(i.reason.empty());
            }
        c->close();

        // The dead connection cannot be used again, so the retry gets a new one.
        auto again = openRoot();
        ASSERT_TRUE(again);
        // The same plan's folders exist already from the first attempt, so creating them again
        // must succeed.
        ASSERT_TRUE(createPlanFolders(*again, *p));
        // Puts just the failed items back into the queue. The finished ones keep their state,
        // which is why the totals below reach the full number of files.
        EXPECT_EQ(queue.retryFailed(), t.failed);
        runTransferQueue(*again, queue);
        EXPECT_EQ(transferSummaryText(queue.totals()), std::to_string(p->files.size()) + " done, 0 failed, 0 skipped");
        EXPECT_EQ(tree(to), tree(local_ + "/src"));
        EXPECT_EQ(partialFiles(up ? remote_ : local_ + "/back"), 0u);
    }
}

// A large file cut off half-way continues from where it stopped: the
// retry moves less than the whole file.
TEST_F(FolderTransferE2E, AnInterruptedLargeFileResumes) {
    const size_t size = 100 * 1024 * 1024;
    const std::string data = randomBytes(size, 11);
    writeLocal(local_ + "/big.bin", data);
    // The upload leaves big.bin on the server, and the download round then uses it as its source.
    for (TransferDirection d : {TransferDirection::Upload, TransferDirection::Download}) {
        const bool up = d == TransferDirection::Upload;
        SCOPED_TRACE(up ? "upload" : "download");
        std::string target = up ? remote_ + "/big.bin" : local_ + "/back.bin";
        auto run = [&](RemoteFSClient& c, TransferOptions o) {
            return up ? c.uploadFileAs(local_ + "/big.bin", target, o)
                      : downloadToLocalFile(c, remote_ + "/big.bin", target, o);
        };
        auto c = openRoot();
        ASSERT_TRUE(c);
        std::atomic<bool> killed = false;
        TransferOptions first;
        // Keep leaves the unfinished file in place after a failure, so that a later Resume has
        // something to continue.
        first.partial = TransferOptions::Partial::Keep;
        first.progress = [&](int64_t done, int64_t) {
            // Reports go on after the limit is passed; exchange returns false just once, so the
            // connections are cut a single time. The retry has its own callback and is not
            // disturbed.
            if (done > 40 * 1024 * 1024 && !killed.exchange(true)) server_->killConnections();
        };
        ASSERT_FALSE(run(*c, first));
        ASSERT_TRUE(killed);
        // The data goes to a .vxpart file first, so after the cut the real name does not exist yet
        // and exactly one partial is there.
        EXPECT_FALSE(fs::exists(target));
        EXPECT_EQ(partialFiles(up ? remote_ : local_), 1u);
        c->close();

        auto again = openRoot();
        ASSERT_TRUE(again);
        // Both start at -1, a value no transfer reports, so a retry that never filled them in
        // fails the checks below.
        int64_t resumedFrom = -1, firstReport = -1;
        TransferOptions retry;
        retry.partial = TransferOptions::Partial::Resume;
        retry.resumedFrom = &resumedFrom;
        retry.progress = [&](int64_t done, int64_t) {
            if (firstReport < 0) firstReport = done;
        };
        auto st = run(*again, retry);
        ASSERT_TRUE(st) << st.error().what();
        // The cut came after more than 40 MiB were reported. The bound of 30 MiB leaves room for
        // bytes that were reported but are not in the partial file.
        EXPECT_GE(resumedFrom, 30 * 1024 * 1024);
        EXPECT_LT(static_cast<size_t>(resumedFrom), size);
        // Counting on from where it stopped (less the tail read again), not from 0.
        EXPECT_GE(firstReport, resumedFrom - 64 * 1024);
        // Compared inside EXPECT_TRUE, because EXPECT_EQ would try to print 100 MiB of random
        // bytes on a mismatch.
        EXPECT_TRUE(readLocal(target) == data);
        EXPECT_EQ(partialFiles(up ? remote_ : local_), 0u);
    }
}

// What was kept is checked before it is continued: a changed tail or a
// changed source starts over, and the result is still right.
TEST_F(FolderTransferE2E, APartialThatNoLongerMatchesStartsOver) {
    const size_t size = 8 * 1024 * 1024;
    std::string data = randomBytes(size, 12);
    writeLocal(local_ + "/big.bin", data);
    std::string target = remote_ + "/big.bin";
    auto c = openRoot();
    ASSERT_TRUE(c);
    std::atomic<bool> killed = false;
    TransferOptions first;
    first.partial = TransferOptions::Partial::Keep;
    first.progress = [&](int64_t done, int64_t) {
        if (done > 2 * 1024 * 1024 && !killed.exchange(true)) server_->killConnections();
    };
    ASSERT_FALSE(c->uploadFileAs(local_ + "/big.bin", target, first));
    c->close();
    std::string partial;
    // The remote folder holds nothing but the partial file, so whichever entry the loop ends on is
    // the right one; the next line confirms it by its ending.
    for (const auto& e : fs::directory_iterator(remote_)) partial = e.path().string();
    ASSERT_TRUE(partial.ends_with(".vxpart"));
    {
        // One byte of the kept tail differs.
        std::fstream f(partial, std::ios::in | std::ios::out | std::ios::binary);
        // Ten bytes before the end, within the part that a resume reads again for comparison.
        // Opening for both reading and writing keeps the rest of the file; writing alone would
        // empty it.
        f.seekp(static_cast<std::streamoff>(fs::file_size(partial) - 10));
        // XOR with a value other than zero always changes a byte, so the one written here is sure
        // to differ from the source.
        f.put('\x5a' ^ data[fs::file_size(partial) - 10]);
    }
    auto again = openRoot();
    ASSERT_TRUE(again);
    int64_t resumedFrom = -1;
    TransferOptions retry;
    retry.partial = TransferOptions::Partial::Resume;
    retry.resumedFrom = &resumedFrom;
    ASSERT_TRUE(again->uploadFileAs(local_ + "/big.bin", target, retry));
    // 0 and not -1: the retry did report where it began, and that was the start of the file.
    EXPECT_EQ(resumedFrom, 0);
    EXPECT_TRUE(readLocal(target) == data);
    EXPECT_EQ(partialFiles(remote_), 0u);
}

// The conflict choices against real targets: an older and a newer file
// beside the folder the upload goes to.
TEST_F(FolderTransferE2E, ConflictChoicesDecideWhatHappensToExistingTargets) {
    // Two of the three files already exist on the server. KeepBoth leaves those alone and puts the
    // number before the extension, so "old.txt" is sent as "old (1).txt".
    struct Case {
        ConflictChoice choice;
        std::map<std::string, std::string> want;  // the remote folder afterwards
        const char* summary;
    } cases[] = {
        {ConflictChoice::Replace, {{"old.txt", "new old"}, {"newer.txt", "new newer"}, {"fresh.txt", "new fresh"}},
         "3 done, 0 failed, 0 skipped"},
        {ConflictChoice::Skip, {{"old.txt", "was old"}, {"newer.txt", "was newer"}, {"fresh.txt", "new fresh"}},
         "1 done, 0 failed, 2 skipped"},
        {ConflictChoice::ReplaceIfNewer,
         {{"old.txt", "new old"}, {"newer.txt", "was newer"}, {"fresh.txt", "new fresh"}},
         "2 done, 0 failed, 1 skipped"},
        {ConflictChoice::KeepBoth,
         {{"old.txt", "was old"},
          {"old (1).txt", "new old"},
          {"newer.txt", "was newer"},
          {"newer (1).txt", "new newer"},
          {"fresh.txt", "new fresh"}},
         "3 done, 0 failed, 0 skipped"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(conflictChoiceText(k.choice));
        // Both folders are emptied for each choice; otherwise the files and numbered names left by
        // one case would be conflicts in the next.
        fs::remove_all(remote_ + "/to");
        fs::remove_all(local_ + "/from");
        // Sets access and modification time in whole seconds. The existing files get 1000 and 9000
        // and the ones to send 5000, so ReplaceIfNewer replaces old.txt but leaves newer.txt.
        auto stamp = [](const std::string& path, int64_t secs) {
            struct timespec t[2] = {{secs, 0}, {secs, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
        };
        writeLocal(remote_ + "/to/old.txt", "was old");
        stamp(remote_ + "/to/old.txt", 1000);
        writeLocal(remote_ + "/to/newer.txt", "was newer");
        stamp(remote_ + "/to/newer.txt", 9000);
        std::vector<std::string> picked;
        for (const char* n : {"old.txt", "newer.txt", "fresh.txt"}) {
            // Cuts the four characters of ".txt" from the name, so "old.txt" gets the contents
            // "new old".
            writeLocal(local_ + "/from/" + n, std::string("new ") + std::string(n).substr(0, std::strlen(n) - 4));
            stamp(local_ + "/from/" + n, 5000);
            picked.push_back(local_ + "/from/" + n);
        }
        auto c = openRoot();
        ASSERT_TRUE(c);
        auto p = planUploads(*c, picked, remote_ + "/to");
        ASSERT_TRUE(p) << p.error().what();
        // old.txt and newer.txt exist in the target folder; fresh.txt does not.
        EXPECT_EQ(conflictCount(*p), 2u);
        // The choice changes the plan itself, so it has to be applied before the plan is put into
        // the queue.
        applyConflictChoice(*p, k.choice);
        TransferQueue queue;
        enqueuePlan(*p, queue);
        runTransferQueue(*c, queue);
        EXPECT_EQ(transferSummaryText(queue.totals()), k.summary);
        EXPECT_EQ(tree(remote_ + "/to"), k.want);
    }
}

}  // namespace
}  // namespace vx
