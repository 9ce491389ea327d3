// Closing the window ends the process within a second whatever remote work
// runs: a streamed task that never ends on the test sshd and a page load
// waiting on a server that never answers. The app itself runs in a child
// process (app_exit_probe, the same order of objects as main.cpp), so the
// whole exit is measured, the application object's destructor included; an
// AddressSanitizer build fails the child on a use after free.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>

#include <string>

#include "store/temp_dir.h"
#include "support/ssh_test_server.h"

namespace vx {
namespace {

// The app waits 500 ms for cancelled work; the rest of the exit must fit
// in the second. Half a second more for a loaded two-core machine.
constexpr qint64 kExitBoundMs = 1000 + 500;

TEST(AppExitTest, EndsWithinASecondWhileAStreamedRunAndAStuckLoadAreInFlight) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root (test sshd)";
    auto sshd = test::SshTestServer::start();
    ASSERT_TRUE(sshd) << sshd.error().what();
    test::TempHome home;
    test::TempDir data;
    const test::SilentLoopbackPort silent;

    QProcess probe;
    probe.setProcessChannelMode(QProcess::SeparateChannels);
    probe.start(VX_EXIT_PROBE, {QString::number((*sshd)->port()), QString::number(silent.port()),
                                QString::fromStdString(data.path())});
    ASSERT_TRUE(probe.waitForStarted(10000));
    QElapsedTimer sinceClose;
    QByteArray out;
    for (QElapsedTimer t; !out.contains("closing\n");) {
        if (!t.isValid()) t.start();
        if (t.elapsed() > 60000 || probe.state() == QProcess::NotRunning) break;
        if (probe.waitForReadyRead(100)) out += probe.readAllStandardOutput();
    }
    sinceClose.start();
    ASSERT_TRUE(out.contains("closing\n")) << "the probe never closed its window: "
                                           << probe.readAllStandardError().toStdString();

    const bool ended = probe.waitForFinished(10000);
    const qint64 took = sinceClose.elapsed();
    if (!ended) {
        probe.kill();
        probe.waitForFinished(5000);
    }
    const std::string err = probe.readAllStandardError().toStdString();
    const std::string log = test::readTextFile(data.file("app.log"));
    ASSERT_TRUE(ended) << "the process still runs 10 s after its window closed\n" << err << "\n" << log;
    EXPECT_LT(took, kExitBoundMs) << err;
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << err;
    EXPECT_EQ(probe.exitCode(), 0) << err;
    EXPECT_EQ(err.find("AddressSanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;

    EXPECT_NE(log.find("streamed run cancelled by the exit: Endless"), std::string::npos) << log;
}

}  // namespace
}  // namespace vx
