// The rule scripts against the ufw and firewall-cmd test doubles: what the
// scripts do must be what the probe then reads back.
#include <gtest/gtest.h>

#include <filesystem>

#include "admin/firewall/firewall_probe.h"
#include "admin/firewall/firewall_rules.h"
#include "admin/support/local_runner.h"
#include "admin/support/local_shell.h"

namespace vx {
namespace {

class FirewallScripts : public ::testing::TestWithParam<FirewallBackend> {
protected:
    void SetUp() override {
        const char* tool = GetParam() == FirewallBackend::Ufw ? "ufw" : "firewall-cmd";
        bin_.write(tool, "#!/bin/sh\nexec '" + test::doublesPath() + "/" + tool + "' \"$@\"\n", true);
        if (GetParam() == FirewallBackend::Ufw) {
            ASSERT_EQ(run("ufw --force enable\n").exitCode, 0);
        }
    }
    test::ShellRun run(const std::string& script) {
        return test::runLocalScript(script, bin_.path(), {"VX_DOUBLE_STATE_DIR=" + state_.path()});
    }
    // The rules the probe reports, as "tcp/22" keys (test ports are above
    // 65000, clear of this machine's listeners and ephemeral ports).
    std::vector<std::string> listedRules() {
        auto out = run(firewallProbeScript());
        std::vector<std::string> keys;
        for (const auto& p : parseFirewallSnapshot(out.output).ports)
            if (p.port >= 65000) keys.push_back(firewallRuleKey(p.protocol, p.portSpec));
        return keys;
    }
    Status apply(bool add, const char* spec, const char* protocol) {
        auto rule = normalizeFirewallRuleSpec({spec, protocol});
        if (!rule) return std::unexpected(rule.error());
        auto r = run(add ? firewallAddRuleScript(GetParam(), *rule) : firewallRemoveRuleScript(GetParam(), *rule));
        if (r.exitCode != 0) return fail(ErrorCode::Remote, r.output);
        return {};
    }
    test::TempDir bin_, state_;
};

TEST_P(FirewallScripts, DetectScriptNamesTheTool) {
    auto out = run(firewallDetectScript());
    EXPECT_EQ(firewallBackendFromText(out.output), GetParam()) << out.output;
}

TEST_P(FirewallScripts, AddAndRemovePortsAndRanges) {
    ASSERT_TRUE(apply(true, "65001", "tcp"));
    ASSERT_TRUE(apply(true, " 65010 - 65020 ", "UDP"));
    EXPECT_EQ(listedRules(), (std::vector<std::string>{"tcp/65001", "udp/65010-65020"}));

    ASSERT_TRUE(apply(false, "65010-65020", "udp"));
    EXPECT_EQ(listedRules(), (std::vector<std::string>{"tcp/65001"}));
    ASSERT_TRUE(apply(false, "65001", "tcp"));
    EXPECT_TRUE(listedRules().empty());
}

TEST_P(FirewallScripts, AddingTwiceKeepsOneRule) {
    ASSERT_TRUE(apply(true, "65001", "tcp"));
    ASSERT_TRUE(apply(true, "65001", "tcp"));
    EXPECT_EQ(listedRules(), (std::vector<std::string>{"tcp/65001"}));
}

TEST_P(FirewallScripts, RemovingAMissingRule) {
    auto removed = apply(false, "65002", "tcp");
    // ufw's script ignores a missing rule; firewalld only warns.
    EXPECT_TRUE(removed) << removed.error().what();
}

// A change that fails is a failure, even though the script goes on to
// list the rules (ufw status) or reload (firewall-cmd --reload).
TEST_P(FirewallScripts, FailedChangeIsAFailure) {
    const bool ufw = GetParam() == FirewallBackend::Ufw;
    const char* tool = ufw ? "ufw" : "firewall-cmd";
    // The tool refuses every change and answers everything else.
    bin_.write(tool,
               std::string("#!/bin/sh\ncase \"$*\" in *allow* | *-port=*) echo 'ERROR: Could not update "
                           "running firewall' >&2; exit 1 ;; esac\nexec '") +
                   test::doublesPath() + "/" + tool + "' \"$@\"\n",
               true);
    for (bool add : {true, false}) {
        auto r = apply(add, "65004", "tcp");
        ASSERT_FALSE(r) << (add ? "add" : "remove");
        EXPECT_NE(r.error().what().find("Could not update running firewall"), std::string::npos) << r.error().what();
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, FirewallScripts, ::testing::Values(FirewallBackend::Ufw, FirewallBackend::Firewalld),
                         [](const auto& info) { return std::string(firewallBackendName(info.param)); });

// A ufw rule limited to a source lists under the same port but is not
// removed by "delete allow PORT/PROTO": the removal says it is still there.
TEST(FirewallRemoveScript, RuleLeftInAnotherFormIsReported) {
    test::TempDir bin, state;
    bin.write("ufw", "#!/bin/sh\nexec '" + test::doublesPath() + "/ufw' \"$@\"\n", true);
    state.write("ufw.active", "");
    state.write("ufw.rules", "65006/tcp\n65006/tcp from 10.0.0.0/8\n");
    auto rule = normalizeFirewallRuleSpec({"65006", "tcp"});
    ASSERT_TRUE(rule);
    auto out = test::runLocalScript(firewallRemoveRuleScript(FirewallBackend::Ufw, *rule), bin.path(),
                                    {"VX_DOUBLE_STATE_DIR=" + state.path()});
    EXPECT_NE(out.exitCode, 0) << out.output;
    EXPECT_NE(out.output.find("rule 65006/tcp is still listed after the removal"), std::string::npos) << out.output;
    EXPECT_NE(out.output.find("10.0.0.0/8"), std::string::npos) << out.output;
    EXPECT_EQ(test::readFile(state.file("ufw.rules")), "65006/tcp from 10.0.0.0/8\n");
}

// Debian's sshd gives logins other than root no /usr/sbin on PATH, where
// ufw lives: detection must still find it.
TEST(FirewallDetectScript, FindsToolsInSbinOutsideThePath) {
    test::TempDir root;
    std::filesystem::create_directories(root.file("usr/sbin"));
    root.write("usr/sbin/ufw", "#!/bin/sh\nexit 0\n", true);
    // The script's own sbin folders, moved under a private root so the
    // machine's /usr/sbin is not touched.
    std::string script = firewallDetectScript();
    for (std::string sbin : {"/usr/sbin", "/sbin"}) {
        size_t at = script.find(":" + sbin);
        ASSERT_NE(at, std::string::npos) << sbin;
        script.replace(at + 1, sbin.size(), root.path() + sbin);
    }
    auto out = test::runLocalScript("PATH=/usr/local/bin:/usr/bin:/bin:/usr/games\n" + script);
    EXPECT_EQ(firewallBackendFromText(out.output), FirewallBackend::Ufw) << out.output;
}

TEST(FirewallDetectScript, NoToolIsUnknown) {
    test::TempDir empty;
    auto out = test::runLocalScript("PATH='" + empty.path() + "'\n" + firewallDetectScript());
    EXPECT_EQ(firewallBackendFromText(out.output), FirewallBackend::Unknown);
}

TEST(FirewallDetectScript, StoppedFirewalldIsUnknown) {
    test::TempDir bin, state;
    bin.write("firewall-cmd", "#!/bin/sh\nexec '" + test::doublesPath() + "/firewall-cmd' \"$@\"\n", true);
    state.write("firewalld.stopped", "");
    auto out = test::runLocalScript(firewallDetectScript(), bin.path(), {"VX_DOUBLE_STATE_DIR=" + state.path()});
    EXPECT_EQ(firewallBackendFromText(out.output), FirewallBackend::Unknown);
}

}  // namespace
}  // namespace vx
