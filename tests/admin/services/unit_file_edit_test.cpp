#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "admin/services/unit_file_edit.h"
#include "admin/shared/backup_stamp.h"
#include "admin/support/local_runner.h"

namespace vx {
namespace {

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
    setenv("TZ", "UTC", 1);
    tzset();
    auto t = std::chrono::system_clock::from_time_t(1738367999);  // 2025-01-31 23:59:59 UTC
    EXPECT_EQ(backupTimestamp(t), "20250131_235959");
    EXPECT_EQ(backupTimestamp(std::chrono::system_clock::from_time_t(946688461)), "20000101_010101");
}

struct UnitFixture : ::testing::Test {
    test::TempDir dir;
    test::LocalRunner runner;
    std::string target;
    ServiceInfo service;
    std::chrono::system_clock::time_point now = std::chrono::system_clock::from_time_t(1738367999);

    void SetUp() override {
        runner.env["VX_SYSTEMCTL_STATE"] = dir.file("state");
        target = dir.file("it's x.service");
        test::writeFile(target, "[Service]\nExecStart=/old\n");
        chmod(target.c_str(), 0640);
        // A unique unit name keeps the fixed /tmp temporary name apart
        // between parallel test runs.
        service = {"vx-test-" + std::to_string(getpid()) + ".service", "active", "running", "enabled", target, "x"};
        test::writeFile(dir.file("state"), service.name + "|active|running|enabled|" + target + "|enabled|Test unit\n");
    }
    std::string tmpPath() const { return unitFileTempPath(service.name, backupTimestamp(now)); }
    void TearDown() override { std::filesystem::remove(tmpPath()); }
};

TEST_F(UnitFixture, InstallsContentKeepsModeAndBacksUp) {
    auto backup = writeRemoteServiceConfig(runner, service, "[Service]\nExecStart=/new 'quoted' $HOME\n", now);
    ASSERT_TRUE(backup) << backup.error().message;
    EXPECT_EQ(*backup, target + ".bak." + backupTimestamp(now));
    EXPECT_EQ(test::readFile(target), "[Service]\nExecStart=/new 'quoted' $HOME\n");
    EXPECT_EQ(test::readFile(*backup), "[Service]\nExecStart=/old\n");
    struct stat st{};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_FALSE(std::filesystem::exists(tmpPath()));
    ASSERT_EQ(runner.calls.size(), 2u);
    EXPECT_EQ(runner.calls[0].kind, "input");
    EXPECT_EQ(runner.calls[1].kind, "elevated");
    std::string log = test::readFile(dir.file("state.log"));
    EXPECT_NE(log.find("daemon-reload"), std::string::npos);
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
    EXPECT_EQ(runner.calls.size(), 1u);
}

TEST_F(UnitFixture, InstallRefusesTemporaryFileOfAnotherUser) {
    test::writeFile(tmpPath(), "[Service]\nExecStart=/evil\n");
    ASSERT_EQ(chown(tmpPath().c_str(), 65534, 65534), 0);
    auto r = runner.runElevatedScript(buildUnitInstallScript(target, tmpPath(), target + ".bak", service.name));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("not the uploaded file"), std::string::npos);
    EXPECT_EQ(test::readFile(target), "[Service]\nExecStart=/old\n");
}

TEST_F(UnitFixture, MissingUnitPathOrBadNameNeverReachesServer) {
    test::FakeRunner fake;
    service.fragmentPath = "  ";
    EXPECT_FALSE(writeRemoteServiceConfig(fake, service, "x", now));
    service.fragmentPath = target;
    service.name = "-x";
    EXPECT_FALSE(writeRemoteServiceConfig(fake, service, "x", now));
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(UnitFixture, UploadErrorStopsBeforeInstall) {
    test::FakeRunner fake;
    fake.replies.push_back(fail(ErrorCode::Remote, "remote command failed: disk full"));
    auto r = writeRemoteServiceConfig(fake, service, "x", now);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "remote command failed: disk full");
    EXPECT_EQ(fake.calls.size(), 1u);
}

}  // namespace
}  // namespace vx
