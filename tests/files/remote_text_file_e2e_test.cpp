// The editor's reader and saver against a throw-away sshd on loopback. The
// server runs on this machine, so the remote side is checked on the local
// file system: mode, owner, inode (a safe replace makes a new one) and
// leftovers of the temporary file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/logger.h"
#include "common/text.h"
#include "files/remote_fs.h"
#include "files/remote_text_file.h"
#include "files_e2e_suite.h"
#include "support/local_files.h"

namespace vx {
namespace {

using test::readLocal;
using test::writeLocal;

namespace fs = std::filesystem;

struct stat statOf(const std::string& path) {
    // lstat describes a symlink itself rather than its target. A failed call marks the test as
    // failed but lets it go on, and the value-initialised struct then gives callers zeros instead
    // of stray memory.
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Looks only at the direct entries of dir and matches by suffix, which is enough because the tests
// call it on the folder that holds the edited files.
std::vector<std::string> leftovers(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().ends_with(".vxpart")) out.push_back(e.path().filename().string());
    return out;
}

class RemoteTextFileE2E : public test::FilesE2ESuite {
protected:
    void SetUp() override {
        // The base set-up goes first, and the user lookup comes after it. getpwnam returns null
        // for an unknown name, and a fatal failure in SetUp makes gtest skip the test body, so the
        // tests can use user_ without a check.
        FilesE2ESuite::SetUp();
        user_ = ::getpwnam(test::testUser().name.c_str());
        ASSERT_TRUE(user_);
    }
    std::string path(const std::string& name) const { return remote_ + "/" + name; }

    // Points into storage owned by libc: it must not be freed, and a later getpwnam or getpwuid
    // call in this process may overwrite it.
    struct passwd* user_ = nullptr;
};

}  // namespace

TEST_F(RemoteTextFileE2E, SaveReplacesTheFileAndKeepsModeAndOwner) {
    auto root = openRoot();
    ASSERT_TRUE(root);
    struct Case {
        const char* name;
        mode_t mode;
        bool userOwned;  // owned by the test user, edited by root
    };
    const std::vector<Case> cases{
        {"config.conf", 0640, false},
        {"script.sh", 0755, false},
        {"secret", 0600, false},
        {"setgid-tool", 02750, false},
        {"users-notes.txt", 0640, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = path(c.name);
        writeLocal(p, "old line\n");
        // The explicit chmod gives the exact mode whatever the umask was when the file was
        // created.
        ASSERT_EQ(::chmod(p.c_str(), c.mode), 0);
        // Changing the owner after the mode is fine for 0640, but Linux clears the set-id bits of
        // an executable when its owner changes. A user-owned case with such a mode would need the
        // chown first.
        if (c.userOwned) {
            ASSERT_EQ(::chown(p.c_str(), user_->pw_uid, user_->pw_gid), 0);
        }
        // Taken after chmod and chown, so it holds the state that the save has to preserve, along
        // with the old inode number.
        const struct stat before = statOf(p);

        auto opened = readRemoteTextFile(*root, p);
        ASSERT_TRUE(opened) << opened.error().what();
        EXPECT_EQ(opened->bytes, "old line\n");
        auto saved = saveRemoteTextFile(*root, *opened, "new line\nand one more\n", SaveCheck::IfUnchanged);
        ASSERT_TRUE(saved) << saved.error().what();
        // A successful result alone does not mean that the file was written: a save held back
        // because of a change on the server also returns a value, with saved set to false.
        EXPECT_TRUE(saved->saved);

        const struct stat after = statOf(p);
        EXPECT_EQ(readLocal(p), "new line\nand one more\n");
        // The mask 07777 drops the file type but keeps the set-id and sticky bits, so 02750 is
        // compared whole and losing the setgid bit would fail here.
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_NE(after.st_ino, before.st_ino) << "replaced by a rename, not written in place";
        // The returned stamp has to describe the new file: both new lines together are 9 + 13 = 22
        // bytes, against 9 before.
        EXPECT_EQ(saved->stamp.size, static_cast<uint64_t>(after.st_size));
        EXPECT_TRUE(leftovers(remote_).empty());
    }
}

TEST_F(RemoteTextFileE2E, ALoginUserKeepsModeOfItsOwnFiles) {
    // Replacing a file by rename creates and renames entries in its folder, so the login user
    // needs write permission on the folder and not just on the file.
    ASSERT_EQ(::chown(remote_.c_str(), user_->pw_uid, user_->pw_gid), 0);
    auto user = openUser();
    ASSERT_TRUE(user);
    for (mode_t mode : {mode_t{0640}, mode_t{0755}}) {
        // to_string prints the mode in decimal, so 0640 gives the name "mine-416" and 0755 gives
        // "mine-493".
        const std::string p = path("mine-" + std::to_string(mode));
        writeLocal(p, "x=1\n");
        ASSERT_EQ(::chown(p.c_str(), user_->pw_uid, user_->pw_gid), 0);
        ASSERT_EQ(::chmod(p.c_str(), mode), 0);
        auto opened = readRemoteTextFile(*user, p);
        ASSERT_TRUE(opened) << opened.error().what();
        auto saved = saveRemoteTextFile(*user, *opened, "x=2\n", SaveCheck::IfUnchanged);
        ASSERT_TRUE(saved && saved->saved);
        EXPECT_EQ(readLocal(p), "x=2\n");
        EXPECT_EQ(statOf(p).st_mode & 07777, mode);
        EXPECT_EQ(statOf(p).st_uid, user_->pw_uid);
    }
    // A root-owned file the user may read but not write: refused, unchanged.
    const std::string locked = path("locked.conf");
    writeLocal(locked, "keep\n");
    ::chmod(locked.c_str(), 0644);
    auto opened = readRemoteTextFile(*user, locked);
    ASSERT_TRUE(opened);
    auto saved = saveRemoteTextFile(*user, *opened, "changed\n", SaveCheck::IfUnchanged);
    // The folder belongs to the user, so folder permissions alone would let a rename replace this
    // file. The save must still fail, with the old content in place and no temporary file left.
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().message.find("permission denied"), std::string::npos) << saved.error().what();
    EXPECT_EQ(readLocal(locked), "keep\n");
    EXPECT_TRUE(leftovers(remote_).empty());
}

TEST_F(RemoteTextFileE2E, AFileChangedOrDeletedOnTheServerIsNotOverwrittenUnasked) {
    auto root = openRoot();
    ASSERT_TRUE(root);
    const std::string p = path("shared.conf");
    struct Case {
        const char* name;
        // Plays the other writer between open and save. The lambdas capture p by reference, so p
        // has to outlive the list of cases.
        std::function<void()> change;
        bool gone;
    };
    const std::vector<Case> cases{
        {"other size", [&] { writeLocal(p, "someone else's longer text\n"); }, false},
        {"same size, other time",
         [&] {
             // "ORIGINAL\n" has the same 9 bytes as "original\n", so the size cannot give the
             // change away. The modification time is then set to a fixed moment far in the past,
             // because a rewrite within the same second could look unchanged to a stamp in whole
             // seconds. UTIME_OMIT leaves the access time alone.
             writeLocal(p, "ORIGINAL\n");
             struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
             ::utimensat(AT_FDCWD, p.c_str(), times, 0);
         },
         false},
        {"deleted", [&] { fs::remove(p); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each turn starts by writing the file again, since the turn before ended with "mine
        // again\n" in it.
        writeLocal(p, "original\n");
        auto opened = readRemoteTextFile(*root, p);
        ASSERT_TRUE(opened) << opened.error().what();
        c.change();
        // A deleted file is recorded as an empty string, and the check after the refused save uses
        // the same rule, so one comparison covers both changed and deleted files.
        const std::string onServer = fs::exists(p) ? readLocal(p) : "";

        auto refused = saveRemoteTextFile(*root, *opened, "mine\n", SaveCheck::IfUnchanged);
        // The refusal is not an error: the call succeeds, saved is false, and changed tells
        // whether the file is gone and what to show the user.
        ASSERT_TRUE(refused) << refused.error().what();
        EXPECT_FALSE(refused->saved);
        EXPECT_EQ(refused->changed.gone, c.gone);
        EXPECT_EQ(refused->changed.message,
                  p + (c.gone ? " was deleted" : " was changed") + " on the server since it was opened.");
        EXPECT_EQ(fs::exists(p) ? readLocal(p) : "", onServer) << "left as the other writer made it";

        // The user chose to overwrite.
        auto forced = saveRemoteTextFile(*root, *opened, "mine\n", SaveCheck::Overwrite);
        // Overwrite is given the same outdated stamp that was just refused, and it also has to
        // create the file again in the "deleted" case.
        ASSERT_TRUE(forced && forced->saved);
        EXPECT_EQ(readLocal(p), "mine\n");
        // And the next save compares with what this one wrote.
        opened->stamp = forced->stamp;
        // Without the new stamp this save would be refused: the old one describes 9 bytes, while
        // the forced save left the 5 bytes of "mine\n".
        auto again = saveRemoteTextFile(*root, *opened, "mine again\n", SaveCheck::IfUnchanged);
        ASSERT_TRUE(again && again->saved);
        EXPECT_EQ(readLocal(p), "mine again\n");
    }
    EXPECT_TRUE(leftovers(remote_).empty());
}

TEST_F(RemoteTextFileE2E, WhatAnEditorWouldDamageIsRefused) {
    auto root = openRoot();
    ASSERT_TRUE(root);
    // The length 10 is passed because a plain literal would end at the first NUL. The literal is
    // split after \x7f because the E of ELF is a hex digit and would be read as part of the
    // escape.
    writeLocal(path("program"), std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10));
    writeLocal(path("latin1.txt"), "caf\xe9\n");
    // One byte over the limit is refused and exactly the limit is accepted. Rounded to one
    // decimal, both sizes read 10.0 MiB, which is why the expected message shows the same number
    // twice.
    writeLocal(path("huge.log"), std::string(kMaxEditableFileSize + 1, 'a'));
    writeLocal(path("just-fits.log"), std::string(kMaxEditableFileSize, 'a'));
    fs::create_directory(path("folder"));
    // Opening a pipe for reading normally blocks until a writer comes, and none comes here, so a
    // reader that opened it before checking its type could hang.
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0644), 0);
    struct Case {
        std::string name;
        std::string message;  // empty: accepted
    };
    const std::vector<Case> cases{
        {"program", path("program") + " is a binary file (it holds NUL bytes)"},
        {"latin1.txt", path("latin1.txt") + " is not a UTF-8 text file"},
        {"huge.log", path("huge.log") + " is too big to edit (10.0 MiB; the limit is 10.0 MiB)"},
        {"folder", path("folder") + " is not a regular file"},
        {"pipe", path("pipe") + " is not a regular file"},
        {"just-fits.log", ""},
    };
    for (const auto& c : cases) {
        auto opened = readRemoteTextFile(*root, path(c.name));
        if (c.message.empty()) {
            ASSERT_TRUE(opened) << c.name << ": " << opened.error().what();
            EXPECT_EQ(opened->bytes.size(), kMaxEditableFileSize);
            continue;
        }
        ASSERT_FALSE(opened) << c.name;
        EXPECT_TRUE(opened.error().is(ErrorCode::Validation)) << c.name;
        EXPECT_EQ(opened.error().message, c.message);
    }
    auto missing = readRemoteTextFile(*root, path("missing"));
    ASSERT_FALSE(missing);
    // A missing file has its own error code, NotFound, so callers can tell it from the Validation
    // errors for files that exist but cannot be edited.
    EXPECT_TRUE(missing.error().is(ErrorCode::NotFound)) << missing.error().what();
    EXPECT_EQ(missing.error().message, "open " + path("missing") + " for editing: file does not exist");
}

TEST_F(RemoteTextFileE2E, NamesWithSpacesQuotesNewlinesAndNonAscii) {
    auto root = openRoot();
    ASSERT_TRUE(root);
    for (const std::string name : {"with space.conf", "it's \"quoted\"", "line\nbreak.txt", "caf\xc3\xa9 \xe2\x82\xac.txt",
                                   "$(touch pwned);`id`", " leading and trailing "}) {
        SCOPED_TRACE(name);
        const std::string p = path(name);
        // The CRLF breaks must come back untouched: reading and saving work on raw bytes, and
        // line-end conversion is a separate step.
        writeLocal(p, "before\r\nsecond\r\n");
        ::chmod(p.c_str(), 0604);
        auto opened = readRemoteTextFile(*root, p);
        ASSERT_TRUE(opened) << opened.error().what();
        EXPECT_EQ(opened->bytes, "before\r\nsecond\r\n");
        auto saved = saveRemoteTextFile(*root, *opened, "after\r\n", SaveCheck::IfUnchanged);
        ASSERT_TRUE(saved && saved->saved);
        EXPECT_EQ(readLocal(p), "after\r\n");
        // 0604 is a mode that common umask values do not produce for a new file, so finding it
        // again shows that the mode was carried over.
        EXPECT_EQ(statOf(p).st_mode & 07777, 0604u);
    }
    EXPECT_FALSE(fs::exists(path("pwned")));
    EXPECT_TRUE(leftovers(remote_).empty());
}

}  // namespace vx
