// The passphrase dialog on the offscreen platform, asked from a background
// thread as a dial asks, answered by the test as a user would; and a real
// login with a protected key file through it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <future>
#include <thread>

#include "app/passphrase_prompt.h"
#include "common/logger.h"
#include "common/text.h"
#include "remote/key_unlock.h"
#include "remote/pool.h"
#include "remote/remote_cancel.h"
#include "remote/runners.h"
#include "support/ssh_test_server.h"

namespace vx {
namespace {

// Runs the event loop until `done` holds or `ms` pass.
bool pumpUntil(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

PassphraseDialog* openDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<PassphraseDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

PassphraseDialog* waitForDialog() {
    pumpUntil([] { return openDialog() != nullptr; });
    return openDialog();
}

class PassphrasePrompt : public ::testing::Test {
protected:
    void SetUp() override {
        source_ = makeGuiPassphraseSource();
        forgetAllPassphrases();
    }
    void TearDown() override {
        setPassphraseSource(nullptr);
        forgetAllPassphrases();
        resumeRemoteWork();
        pumpUntil([] { return openDialog() == nullptr; }, 2000);
    }
    // Asks on a thread of its own, as a dial does.
    std::future<std::optional<std::string>> askInBackground(PassphraseRequest request) {
        return std::async(std::launch::async, [this, request] { return source_->ask(request); });
    }
    static bool ready(const std::future<std::optional<std::string>>& f) {
        return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
    std::shared_ptr<PassphraseSource> source_;
};

TEST_F(PassphrasePrompt, AnswersAndSkipsReachTheAskingThread) {
    struct Case {
        const char* name;
        bool previousWrong;
        const char* typed;
        bool unlock;  // else skipped
        std::optional<std::string> want;
    } cases[] = {
        {"typed and unlocked", false, "pass phrase 1", true, "pass phrase 1"},
        {"after a wrong answer", true, "second try", true, "second try"},
        {"skipped", false, "typed but skipped", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = askInBackground({"/home/u/.ssh/id_ed25519", c.previousWrong ? 2 : 1, c.previousWrong});
        PassphraseDialog* d = waitForDialog();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->question()->text(), "Enter the passphrase for the key /home/u/.ssh/id_ed25519");
        EXPECT_EQ(d->wrongNotice()->isVisible(), c.previousWrong);
        EXPECT_EQ(d->passphrase()->echoMode(), QLineEdit::Password);
        EXPECT_FALSE(ready(answer));  // the dial waits for the user
        d->passphrase()->setText(c.typed);
        (c.unlock ? d->unlockButton() : d->skipButton())->click();
        ASSERT_TRUE(pumpUntil([&] { return ready(answer); }));
        EXPECT_EQ(answer.get(), c.want);
        EXPECT_TRUE(pumpUntil([] { return openDialog() == nullptr; }));
    }
}

// Closing the app while a dial waits for a passphrase: the dial gives up
// at once and the dialog goes away, so the exit waits for nobody.
TEST_F(PassphrasePrompt, ClosingTheAppEndsTheWait) {
    auto answer = askInBackground({"/k", 1, false});
    ASSERT_NE(waitForDialog(), nullptr);
    cancelAllRemoteWork();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(answer.get(), std::nullopt);
    EXPECT_TRUE(pumpUntil([] { return openDialog() == nullptr; }, 2000));
    // Once closing, nobody is asked at all.
    EXPECT_EQ(source_->ask({"/k", 1, false}), std::nullopt);
    EXPECT_EQ(openDialog(), nullptr);
}

// A server whose key file has a passphrase: the first dial asks (a wrong
// answer is asked again, saying so), later dials of the run do not.
TEST_F(PassphrasePrompt, ProtectedKeyFileLogsInThroughTheDialog) {
    test::TempHome home;
    const std::string log = home.home() + "/test.log";
    resetAppLoggerForTest(log);
    auto srv = test::SshTestServer::start({.extraConfig = {"PasswordAuthentication no", "KbdInteractiveAuthentication no"}});
    ASSERT_TRUE(srv) << srv.error().what();
    const std::string key = home.home() + "/id_work";
    ASSERT_TRUE(test::runLocal("ssh-keygen -q -t ed25519 -N 'Dialog-Marker 9' -f " + key));
    ASSERT_TRUE((*srv)->authorizeKey(test::testUser().name, trim(test::readTextFile(key + ".pub"))));
    Server s = (*srv)->userServer(7100);
    s.password.clear();
    s.keyFile = key;
    setPassphraseSource(source_);

    auto run = [&] { return std::async(std::launch::async, [s] { return runRemoteCommand(s, "id -un"); }); };
    auto first = run();
    for (const char* typed : {"not it", "Dialog-Marker 9"}) {
        PassphraseDialog* d = waitForDialog();
        ASSERT_NE(d, nullptr) << typed;
        EXPECT_EQ(d->question()->text().toStdString(), "Enter the passphrase for the key " + key);
        EXPECT_EQ(d->wrongNotice()->isVisible(), std::string(typed) == "Dialog-Marker 9");
        d->passphrase()->setText(typed);
        d->unlockButton()->click();
        pumpUntil([] { return openDialog() == nullptr; }, 2000);
    }
    ASSERT_TRUE(pumpUntil([&] { return first.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    auto r = first.get();
    ASSERT_TRUE(r.ok()) << r.error().what();
    EXPECT_EQ(r.output, test::testUser().name + "\n");

    sharedBackgroundSSH().closeAll();
    auto second = run();
    ASSERT_TRUE(pumpUntil([&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(second.get().ok());
    EXPECT_EQ(openDialog(), nullptr);
    sharedBackgroundSSH().closeAll();

    std::string logged = test::readTextFile(log);
    resetAppLoggerForTest("");
    EXPECT_NE(logged.find("keyUnlock: wrong passphrase key=" + key + " attempt=1"), std::string::npos) << logged;
    EXPECT_NE(logged.find("keyUnlock: unlocked key=" + key), std::string::npos) << logged;
    EXPECT_EQ(logged.find("Dialog-Marker"), std::string::npos);
    EXPECT_EQ(logged.find("not it"), std::string::npos);
}

}  // namespace
}  // namespace vx
