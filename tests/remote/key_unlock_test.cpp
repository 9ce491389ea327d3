// Passphrase-protected keys: asked of the installed source, a limited
// number of times, once per run and per key however many dials need it.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "remote/key_unlock.h"
#include "remote/passphrase_source.h"
#include "support/ssh_test_server.h"

namespace vx {
namespace {

// Answers from a script of replies (nullopt: the user cancels) and keeps
// every question it was asked.
class ScriptedSource : public PassphraseSource {
public:
    explicit ScriptedSource(std::vector<std::optional<std::string>> replies) : replies_(std::move(replies)) {}
    std::optional<std::string> ask(const PassphraseRequest& r) override {
        std::lock_guard lock(mu_);
        asked_.push_back(r);
        if (asked_.size() > replies_.size()) return std::nullopt;
        return replies_[asked_.size() - 1];
    }
    std::vector<PassphraseRequest> asked() {
        std::lock_guard lock(mu_);
        return asked_;
    }

private:
    std::mutex mu_;
    std::vector<std::optional<std::string>> replies_;
    std::vector<PassphraseRequest> asked_;
};

class KeyUnlock : public ::testing::Test {
protected:
    void SetUp() override { forgetAllPassphrases(); }
    void TearDown() override {
        setPassphraseSource(nullptr);
        forgetAllPassphrases();
    }
    // A new key with `passphrase` in the given ssh-keygen format options.
    std::string makeKey(const std::string& options, const std::string& passphrase) {
        std::string path = home_.home() + "/k" + std::to_string(++made_);
        EXPECT_TRUE(test::runLocal("ssh-keygen -q " + options + " -N '" + passphrase + "' -f " + path));
        return test::readTextFile(path);
    }
    std::shared_ptr<ScriptedSource> install(std::vector<std::optional<std::string>> replies) {
        auto source = std::make_shared<ScriptedSource>(std::move(replies));
        setPassphraseSource(source);
        return source;
    }

    test::TempHome home_;
    int made_ = 0;
};

TEST_F(KeyUnlock, AnswersAttemptsAndOutcomes) {
    using Replies = std::vector<std::optional<std::string>>;
    struct Case {
        const char* name;
        const char* format;
        Replies replies;
        const char* error;  // nullptr: unlocked
        int questions;
    } cases[] = {
        {"ed25519 right at once", "-t ed25519", {"good pass"}, nullptr, 1},
        {"rsa openssh wrong then right", "-t rsa -b 2048", {"bad", "good pass"}, nullptr, 2},
        {"rsa pem right at once", "-t rsa -b 2048 -m PEM", {"good pass"}, nullptr, 1},
        {"ecdsa wrong three times", "-t ecdsa", {"a", "b", "c", "good pass"}, "wrong passphrase", 3},
        {"cancelled", "-t ed25519", {std::nullopt}, "no passphrase given", 1},
        {"wrong then cancelled", "-t ed25519", {"bad", std::nullopt}, "no passphrase given", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = makeKey(c.format, "good pass");
        auto source = install(c.replies);
        auto r = unlockPrivateKeyText(text, "/keys/id_test");
        if (c.error) {
            ASSERT_FALSE(r);
            EXPECT_TRUE(r.error().is(ErrorCode::Passphrase)) << r.error().what();
            EXPECT_EQ(r.error().what(), c.error);
        } else {
            ASSERT_TRUE(r) << r.error().what();
        }
        auto asked = source->asked();
        ASSERT_EQ(static_cast<int>(asked.size()), c.questions);
        for (size_t i = 0; i < asked.size(); ++i) {
            EXPECT_EQ(asked[i].keyName, "/keys/id_test");
            EXPECT_EQ(asked[i].attempt, static_cast<int>(i) + 1);
            EXPECT_EQ(asked[i].previousWrong, i > 0);
        }
        // Either outcome holds for the rest of the run: nobody is asked again.
        auto again = unlockPrivateKeyText(text, "/keys/id_test");
        EXPECT_EQ(again.has_value(), r.has_value());
        EXPECT_EQ(source->asked().size(), asked.size());
    }
}

TEST_F(KeyUnlock, ParallelDialsAskOnce) {
    std::string text = makeKey("-t ed25519", "pw");
    auto source = install({"pw"});
    std::atomic<int> unlocked{0};
    std::vector<std::thread> dials;
    for (int i = 0; i < 8; ++i)
        dials.emplace_back([&] { unlocked += unlockPrivateKeyText(text, "k").has_value(); });
    for (auto& t : dials) t.join();
    EXPECT_EQ(unlocked, 8);
    EXPECT_EQ(source->asked().size(), 1u);
}

TEST_F(KeyUnlock, DeclinedKeyIsAskedAgainAfterForgetting) {
    std::string text = makeKey("-t ed25519", "pw");
    auto source = install({std::nullopt, "pw"});
    EXPECT_FALSE(unlockPrivateKeyText(text, "k"));
    EXPECT_FALSE(unlockPrivateKeyText(text, "k"));
    EXPECT_EQ(source->asked().size(), 1u);
    forgetDeclinedPassphrases();
    EXPECT_TRUE(unlockPrivateKeyText(text, "k"));
    EXPECT_EQ(source->asked().size(), 2u);
}

TEST_F(KeyUnlock, PlainKeysNeverAskAndNoSourceSaysProtected) {
    auto source = install({"x"});
    EXPECT_TRUE(unlockPrivateKeyText(makeKey("-t ed25519", ""), "k"));
    EXPECT_TRUE(source->asked().empty());
    setPassphraseSource(nullptr);
    auto r = unlockPrivateKeyText(makeKey("-t ed25519", "pw"), "k");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().what(), "key is protected by a passphrase");
    EXPECT_TRUE(r.error().is(ErrorCode::Passphrase));
}

}  // namespace
}  // namespace vx
