/*
 * Checks how the jump host setting of a server is turned into the list of hosts a dial passes
 * through, outermost first. resolveJumpChain gets the target and the stored servers, matches each
 * entry against the records, follows the jump hosts those records name, and treats what matches
 * none as a free-text address. Both tests build their records with stored(); the first compares
 * whole chains or error texts through labels(), the second looks at the credentials each hop
 * carries. Nothing is dialled.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "remote/jump_chain.h"

namespace vx {
namespace {

Server stored(int64_t id, const std::string& name, const std::string& user, const std::string& host,
              const std::string& jump = "") {
    Server s;
    s.id = id;
    s.friendlyName = name;
    s.username = user;
    s.host = host;
    // The password contains the name, so a test can tell from which record a hop took its login.
    s.password = "pw-" + name;
    s.jumpHost = jump;
    return s;
}

std::string labels(const std::vector<Server>& hops) {
    std::string out;
    // Only stored hops get "#id"; a free-text hop has id 0, so the suffix shows whether an entry
    // was matched to a record.
    for (const auto& h : hops) out += (out.empty() ? "" : " | ") + jumpHopLabel(h) + (h.id ? "#" + std::to_string(h.id) : "");
    return out;
}

std::string localUser() { return ::getpwuid(::getuid())->pw_name; }

}  // namespace

// Which hosts a dial passes, for the ways a jump host can be written.
TEST(JumpChain, ResolvesStoredAndFreeTextHops) {
    // Record 3 has no friendly name and can be found only by its label or host. Records 4 and 5
    // share a host and differ in user, which makes "twin" ambiguous. Records 6 and 7 name each
    // other as jump host.
    const std::vector<Server> servers = {
        stored(1, "bastion", "ops", "bastion.example:2201"),
        stored(2, "inner", "ops", "10.0.0.5", "bastion"),
        stored(3, "", "deploy", "web"),
        stored(4, "twin-a", "root", "twin"),
        stored(5, "twin-b", "admin", "twin"),
        stored(6, "loop-a", "root", "a", "loop-b"),
        stored(7, "loop-b", "root", "b", "loop-a"),
        stored(8, "self", "root", "self", "self"),
    };
    struct Case {
        const char* name;
        std::string jump;
        std::string want;  // hop labels, outermost first, "#id" for stored ones; or the error
    } cases[] = {
        {"none", "", ""},
        {"blank", "  ", ""},
        {"friendly name", "bastion", "ops@bastion.example:2201#1"},
        {"user@host label", "deploy@web", "deploy@web:22#3"},
        {"user@host:port label", "ops@bastion.example:2201", "ops@bastion.example:2201#1"},
        {"host alone", "web", "deploy@web:22#3"},
        {"stored hop brings its own jump host", "inner", "ops@bastion.example:2201#1 | ops@10.0.0.5:22#2"},
        {"free text with user and port", "jump@gw.example:2222", "jump@gw.example:2222"},
        {"free text, local user by default", "gw.example", localUser() + "@gw.example:22"},
        {"free-text IPv6 with port", "jump@[fd00::7]:2200", "jump@[fd00::7]:2200"},
        {"list, outermost first", "jump@gw:22, inner",
         "jump@gw:22 | ops@10.0.0.5:22#2"},
        {"first list entry's own chain comes first", "inner,deploy@web",
         "ops@bastion.example:2201#1 | ops@10.0.0.5:22#2 | deploy@web:22#3"},
        {"ambiguous host", "twin", "error: jump host \"twin\" is ambiguous: root@twin, admin@twin"},
        {"loop through stored records", "loop-a",
         "error: jump host loop: root@target:22 -> root@a:22 -> root@b:22 -> root@a:22"},
        {"the target itself", "root@target", "error: jump host loop: root@target:22 -> root@target:22"},
        {"a hop named twice", "jump@gw,jump@gw:22", "error: jump host loop: root@target:22 -> jump@gw:22 -> jump@gw:22"},
        {"unusable free text", "jump@", "error: invalid jump host \"jump@\""},
        {"too long", "a1,a2,a3,a4,a5,a6,a7,a8,a9", "error: jump host chain is longer than 8 hops"},
    };
    // For "inner,deploy@web", record 2 brings in its own jump host first, so the chain is bastion,
    // inner, web. "jump@gw" and "jump@gw:22" count as the same hop, because the default port is
    // filled in before hops are compared. Nine entries break the limit of 8.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The target is not among the stored records, yet naming it as its own jump host must
        // still be found to be a loop.
        Server target = stored(99, "target", "root", "target", c.jump);
        auto hops = resolveJumpChain(target, servers);
        EXPECT_EQ(hops ? labels(*hops) : "error: " + hops.error().message, c.want);
    }
}

// A stored hop logs in with its own record; a free-text one has no secret.
TEST(JumpChain, HopsCarryTheirOwnCredentials) {
    const std::vector<Server> servers = {stored(1, "bastion", "ops", "bastion.example:2201")};
    // One stored and one free-text hop in the same list, so that credentials leaking from one to
    // the other, or from the target, would show.
    Server target = stored(99, "target", "root", "target", "bastion,jump@gw");
    auto hops = resolveJumpChain(target, servers);
    ASSERT_TRUE(hops);
    ASSERT_EQ(hops->size(), 2u);
    EXPECT_EQ(hops->at(0).password, "pw-bastion");
    EXPECT_TRUE(hops->at(1).password.empty());
    EXPECT_TRUE(hops->at(1).privateKey.empty());
    EXPECT_EQ(hops->at(1).id, 0);
}

}  // namespace vx
