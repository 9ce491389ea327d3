#include <gtest/gtest.h>

#include "store/validate.h"

namespace vx {

TEST(Validate, ServerInputTrimsAllButPassword) {
    auto s = validateServerInput(" name ", "\tssh-ed25519 AAA\n", " -----BEGIN KEY-----\n", " 10.0.0.5 ", " root ",
                                 "  pw with blanks  ");
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(s->id, 0);
    EXPECT_FALSE(s->keyEnabled);
    EXPECT_EQ(s->friendlyName, "name");
    EXPECT_EQ(s->publicKey, "ssh-ed25519 AAA");
    EXPECT_EQ(s->privateKey, "-----BEGIN KEY-----");
    EXPECT_EQ(s->host, "10.0.0.5");
    EXPECT_EQ(s->username, "root");
    EXPECT_EQ(s->password, "  pw with blanks  ");
    EXPECT_EQ(s->networkAddress(), "10.0.0.5:22");
}

// Drops the value, keeping success or the error.
template <class T>
Result<bool> outcome(const Result<T>& r) {
    if (r) return true;
    return std::unexpected(r.error());
}

TEST(Validate, Failures) {
    struct Case {
        const char* what;
        Result<bool> got;
        const char* want;
    };
    auto server = [](const char* host, const char* user) {
        return outcome(validateServerInput("", "", "", host, user, "pw"));
    };
    auto task = [](const char* n, const char* s) { return outcome(validateTaskScript(n, s)); };
    auto pkg = [](const char* n, const char* p) {
        return outcome(validateSoftwarePackage(n, p));
    };
    auto bm = [](int64_t id, const char* n, const char* p) {
        return outcome(validateBookmark(id, n, p));
    };
    Case cases[] = {
        {"empty host and user", server("", ""), "host or IP is required"},
        {"blank host", server(" \t\n", "root"), "host or IP is required"},
        {"unicode blank user", server("h", "\xC2\xA0"), "username is required"},
        {"server ok", server("h", "u"), nullptr},
        {"task no name", task(" ", "echo"), "task name is required"},
        {"task blank lines only", task("n", "\n\n  \n"), "task script is required"},
        {"task both empty", task("", ""), "task name is required"},
        {"task ok", task("n", "echo hi"), nullptr},
        {"pkg no name", pkg("", "htop"), "software name is required"},
        {"pkg no package", pkg("HTop", "  "), "package name is required"},
        {"pkg ok", pkg("HTop", "htop"), nullptr},
        {"bookmark no server", bm(0, "", ""), "server is required"},
        {"bookmark no name", bm(1, " ", "/"), "bookmark name is required"},
        {"bookmark no path", bm(1, "n", " "), "bookmark path is required"},
        {"bookmark ok", bm(1, "n", "/var"), nullptr},
    };
    for (const auto& c : cases) {
        if (!c.want) {
            EXPECT_TRUE(c.got) << c.what;
            continue;
        }
        ASSERT_FALSE(c.got) << c.what;
        EXPECT_EQ(c.got.error().message, c.want) << c.what;
        EXPECT_EQ(c.got.error().code, ErrorCode::Validation) << c.what;
    }
}

TEST(Validate, TaskScriptAndPackageAreTrimmed) {
    auto t = validateTaskScript("  backup ", "\n  tar czf x.tgz /etc  \n\n");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->name, "backup");
    EXPECT_EQ(t->script, "tar czf x.tgz /etc");
    auto p = validateSoftwarePackage(" Git ", " git\t");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, "Git");
    EXPECT_EQ(p->packageName, "git");
}

}  // namespace vx
