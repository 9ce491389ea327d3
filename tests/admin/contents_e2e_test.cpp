// Contents read for editing and parsing are the command's standard output
// only: a sudo that warns on standard error (a host name that does not
// resolve) must not leave its warning in a file saved back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "admin/cron/cron_edit.h"
#include "admin/services/service_actions.h"
#include "admin/shared/ssh_runner.h"
#include "remote/pool.h"
#include "support/ssh_test_server.h"

namespace vx {

TEST(ContentsE2E, ReadsAreByteExactWhenSudoWarns) {
    std::string host = "vx-unresolvable-" + std::to_string(::getpid()) + ".invalid";
    auto server = test::SshTestServer::start({.hostName = host});
    ASSERT_TRUE(server) << server.error().what();
    test::TempHome home;
    SshRunner runner((*server)->userServer(1));

    // The premise: sudo does warn on this server.
    auto warned = runner.runElevatedScript("true\n");
    ASSERT_TRUE(warned) << warned.error().what();
    ASSERT_NE(warned->find("unable to resolve host"), std::string::npos) << *warned;

    std::string path = "/tmp/vx-contents-" + std::to_string(::getpid());
    const std::string bytes = "line 1\r\n\tindented  \n\n# no line end at the end";
    std::ofstream(path, std::ios::binary) << bytes;
    auto unit = readRemoteTextFile(runner, path);
    ASSERT_TRUE(unit) << unit.error().what();
    EXPECT_EQ(*unit, bytes);

    auto cron = loadCronSourceContent("file:" + path, runner);
    ASSERT_TRUE(cron) << cron.error().what();
    EXPECT_EQ(*cron, bytes);
    auto crontab = loadCronSourceContent("file:/etc/crontab", runner);
    ASSERT_TRUE(crontab) << crontab.error().what();
    EXPECT_EQ(*crontab, test::readTextFile("/etc/crontab"));

    std::filesystem::remove(path);
    sharedBackgroundSSH().closeAll();
}

}  // namespace vx
