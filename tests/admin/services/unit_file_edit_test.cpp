/*
 * Checks how an edited unit file reaches its place, by running the real shell scripts in a
 * temporary folder. The fixture supplies a unit file, a state file for the systemctl double and a
 * fixed clock, which makes the temporary and backup names predictable. A successful write makes
 * two recorded calls: an upload with the text on standard input, then an elevated install script.
 * The tests compare those records with the files left on disk. Where nothing may run at all, or an
 * upload error is needed, a runner with canned replies takes the place of the local shell.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "admin/services/unit_file_edit.h"
#include "admin/shared/backup_stamp.h"
#include "admin/support/local_runner.h"

namespace vx {
namespace {

// Outer blanks are trimmed and each unsafe character becomes one dash, while dots stay. With its
// slashes replaced, "../../etc/passwd" is a single file name that cannot leave /tmp. A name of
// blanks alone falls back to "server".
TEST(UnitFileEdit, TempAndBackupPaths) {
    struct Case { const char* name; const char* want; } cases[] = {
        {"nginx.service", "/tmp/tarnvelle_nginx.service_20250131_235959"},
        {" a:b\\c d*e?f\"g<h>i|j/k ", "/tmp/tarnvelle_a-b-c-d-e-f-g-h-i-j-k_20250131_235959"},
        {"  ", "/tmp/tarnvelle_server_20250131_235959"},
        {"../../etc/passwd", "/tmp/tarnvelle_..-..-etc-passwd_20250131_235959"},
    };
    for (const auto& c : cases) EXPECT_EQ(unitFileTempPath(c.name, "20250131_235959"), c.want) << c.name;
    EXPECT_EQ(unitFileBackupPath("/etc/systemd/system/x.service", "20250131_235959"),
              "/etc/systemd/system/x.service.bak.20250131_235959");
}

TEST(BackupTimestamp, LocalTimeZeroPadded) {
    // The stamp uses local time, hence the zone is pinned before the first conversion. The setting
    // lasts for the rest of the process.
    setenv("TZ", "UTC", 1);
    tzset();
    auto t = std::chrono::system_clock::from_time_t(1738367999);  // 2025-01-31 23:59:59 UTC
    EXPECT_EQ(backupTimestamp(t), "20250131_235959");
    // 946684800 is midnight on 2000-01-01 UTC, and 3661 seconds more give 01:01:01, which puts a
    // leading zero in the month, day, hour, minute and second.
    EXPECT_EQ(backupTimestamp(std::chrono::system_clock::from_time_t(946688461)), "20000101_010101");
}

struct UnitFixture : ::testing::Test {
    test::TempDir dir;
    test::LocalRunner runner;
    std::string target;
    ServiceInfo service;
    // The write and tmpPath() both derive the stamp from this one value, otherwise a test could
    // not know the temporary name in advance.
    std::chrono::system_clock::time_point now = std::chrono::system_clock::from_time_t(1738367999);

    void SetUp() override {
        runner.env["VX_SYSTEMCTL_STATE"] = dir.file("state");
        // The apostrophe and the blank break any script that inserts the path without quoting it.
        target = dir.file("it's x.service");
        test::writeFile(target, "[Service]\nExecStart=/old\n");
        // 0640 differs from the common 0644, which makes a mode lost during the install show up.
        chmod(target.c_str(), 0640);
        // A unique unit name keeps the fixed /tmp temporary name apart
        // between parallel test runs.
        service = {"vx-test-" + std::to_string(getpid()) + ".service", "active", "running", "enabled", target, "x"};
        test::writeFile(dir.file("state"), service.name + "|active|running|enabled|" + target + "|enabled|Test unit\n");
    }
    std::string tmpPath() const { return unitFileTempPath(service.name, backupTimestamp(now)); }
    // The temporary file lies in /tmp, outside `dir`, and is not removed with that folder.
    // Removing a file that does not exist is no error here.
    void TearDown() override { std::filesystem::remove(tmpPath()); }
};

TEST_F(UnitFixture, InstallsContentKeepsModeAndBacksUp) {
    // The quotes and $HOME must arrive literally; a shell that expanded the text on its way would
    // change them.
    auto backup = writeRemoteServiceConfig(runner, service, "[Service]\nExecStart=/new 'quoted' $HOME\n", now);
    ASSERT_TRUE(backup) << backup.error().message;
    EXPECT_EQ(*backup, target + ".bak." + backupTimestamp(now));
    EXPECT_EQ(test::readFile(target), "[Service]\nExecStart=/new 'quoted' $HOME\n");
    EXPECT_EQ(test::readFile(*backup), "[Service]\nExecStart=/old\n");
    struct stat st{};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions with the setuid, setgid and
    // sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_FALSE(std::filesystem::exists(tmpPath()));
    ASSERT_EQ(runner.calls.size(), 2u);
    EXPECT_EQ(runner.calls[0].kind, "input");
    EXPECT_EQ(runner.calls[1].kind, "elevated");
    std::string log = test::readFile(dir.file("state.log"));
    EXPECT_NE(log.find("daemon-reload"), std::string::npos);
    // The unit name in the search text tells the unit's own reload from the daemon-reload checked
    // above.
    EXPECT_NE(log.find("reload " + service.name), std::string::npos);
}

// A file planted under the temporary name by someone else makes the upload
// fail before anything on the unit changes.
TEST_F(UnitFixture, PlantedTemporaryFileIsRefused) {
    test::writeFile(tmpPath(), "[Service]\nExecStart=/evil\n");
    auto backup = writeRemoteServiceConfig(runner, service, "[Service]\nExecStart=/new\n", now);
    ASSERT_FALSE(backup);
    EXPECT_EQ(test::readFile(target), "[Service]\nExecStart=/old\n");
    EXPECT_EQ(test::readFile(tmpPath()), "[Service]\nExecStart=/evil\n");
    // The single call is the failed upload; the install script was never sent.
    EXPECT_EQ(runner.calls.size(), 1u);
}

// Runs the install script directly, without the upload that would already stop at the existing
// file, to reach the script's own check of the owner.
TEST_F(UnitFixture, InstallRefusesTemporaryFileOfAnotherUser) {
    test::writeFile(tmpPath(), "[Service]\nExecStart=/evil\n");
    // Giving the file to another user needs root, as the tests have.
    ASSERT_EQ(chown(tmpPath().c_str(), 65534, 65534), 0);
    auto r = runner.runElevatedScript(buildUnitInstallScript(target, tmpPath(), target + ".bak", service.name));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("not the uploaded file"), std::string::npos);
    EXPECT_EQ(test::readFile(target), "[Service]\nExecStart=/old\n");
}

// A linked unit's path is a link to a file elsewhere: the text goes into
// that file, the link stays a link and the file keeps its mode.
TEST_F(UnitFixture, LinkedUnitFileIsWrittenThroughItsLink) {
    std::string link = dir.file("linked.service");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    service.fragmentPath = link;
    auto read = readUnitFile(runner, service);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, "[Service]\nExecStart=/old\n");
    auto backup = writeRemoteServiceConfig(runner, service, "[Service]\nExecStart=/new\n", now);
    ASSERT_TRUE(backup) << backup.error().message;
    // This must be an ASSERT, because read_symlink throws when the path is no longer a link.
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link), target);
    EXPECT_EQ(test::readFile(target), "[Service]\nExecStart=/new\n");
    EXPECT_EQ(test::readFile(*backup), "[Service]\nExecStart=/old\n");
    struct stat st{};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// systemd reports a masked unit's file as a link to /dev/null. Neither the
// read nor the write touches it, whether or not the listing said "masked":
// writing there would unmask the unit and start it.
TEST_F(UnitFixture, MaskedUnitIsNeitherReadNorWritten) {
    std::string link = dir.file("masked.service");
    ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
    const std::string want = service.name + " is masked";
    // A null path stands for the link made above. The last two cases claim "enabled", leaving only
    // the path to reveal the mask: first /dev/null itself, then a link to it.
    struct Case { const char* fileState; const char* path; } cases[] = {
        {"masked", nullptr}, {"masked-runtime", nullptr}, {"enabled", "/dev/null"}, {"enabled", nullptr}};
    for (const auto& c : cases) {
        service.unitFileState = c.fileState;
        service.fragmentPath = c.path ? c.path : link;
        auto read = readUnitFile(runner, service);
        ASSERT_FALSE(read) << c.fileState;
        EXPECT_NE(read.error().message.find(want), std::string::npos) << read.error().message;
        auto written = writeRemoteServiceConfig(runner, service, "[Service]\nExecStart=/evil\n", now);
        ASSERT_FALSE(written) << c.fileState;
        EXPECT_NE(written.error().message.find(want), std::string::npos) << written.error().message;
        // The temporary name is the same in each round, and an upload left behind would make a
        // later one fail for the wrong reason.
        std::filesystem::remove(tmpPath());
    }
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link), "/dev/null");
    // Replacing the link's target instead of writing to it would leave a regular file here.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    // readFile gives an empty string for a missing file, which means that no log at all also
    // passes.
    EXPECT_FALSE(test::readFile(dir.file("state.log")).contains("daemon-reload"));
    // Only the last case, which the listing did not flag, reached the server.
    size_t sent = 0;
    // Uploads are recorded as "input" and not counted. The two elevated calls are one read and one
    // install attempt.
    for (const auto& call : runner.calls) sent += call.kind == "elevated";
    EXPECT_EQ(sent, 2u);
}

// A mode that cannot be read is an error, never a default mode.
TEST_F(UnitFixture, UnreadableModeStopsTheInstall) {
    test::TempDir fake;
    // This stat fails as soon as one argument equals the target path and hands other calls to the
    // real tool. The absolute path in exec keeps it from finding itself on PATH again.
    fake.write("stat", "#!/bin/sh\nfor a; do [ \"$a\" = " + shellQuote(target) +
                           " ] && { echo \"stat: cannot stat\" >&2; exit 1; }; done\nexec /usr/bin/stat \"$@\"\n",
               true);
    runner.path = fake.path() + ":" + runner.path;
    auto backup = writeRemoteServiceConfig(runner, service, "[Service]\nExecStart=/new\n", now);
    ASSERT_FALSE(backup);
    EXPECT_EQ(test::readFile(target), "[Service]\nExecStart=/old\n");
    // No backup may remain, which shows that the failed install left nothing new beside the unit
    // file.
    EXPECT_FALSE(std::filesystem::exists(unitFileBackupPath(target, backupTimestamp(now))));
}

TEST_F(UnitFixture, MissingUnitPathOrBadNameNeverReachesServer) {
    // With no queued replies this runner answers each call with success, so a failure below can
    // only come from the checks made before sending.
    test::FakeRunner fake;
    service.fragmentPath = "  ";
    EXPECT_FALSE(writeRemoteServiceConfig(fake, service, "x", now));
    service.fragmentPath = target;
    // The path is valid again, leaving the name as the only fault. A leading dash would let a
    // command take it for an option.
    service.name = "-x";
    EXPECT_FALSE(writeRemoteServiceConfig(fake, service, "x", now));
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(UnitFixture, UploadErrorStopsBeforeInstall) {
    test::FakeRunner fake;
    // Only the first call gets this error. A second call would succeed with empty output, and the
    // call count would reveal it.
    fake.replies.push_back(fail(ErrorCode::Remote, "remote command failed: disk full"));
    auto r = writeRemoteServiceConfig(fake, service, "x", now);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "remote command failed: disk full");
    EXPECT_EQ(fake.calls.size(), 1u);
}

}  // namespace
}  // namespace vx
