/*
 * Turns a server's jump host text into the ordered list of hops to dial. jumpChainFor fetches the
 * stored servers through the registered directory and hands them to resolveJumpChain, which starts
 * a ChainBuilder with the target itself already marked as seen. The builder looks each name up
 * among the stored servers, falls back to parsing it as free text, and recurses into the first
 * entry's own jump host. The directory sits in one process-wide slot behind a mutex, so it has to
 * be registered before the first dial that should find stored names.
 */
#include "remote/jump_chain.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "common/text.h"
#include "remote/address.h"
#include "remote/login_identity.h"

namespace vx {
namespace {

// The stored server `name` means, if any; most specific rule first, as
// the command line names servers.
Result<const Server*> findStored(const std::vector<Server>& stored, const std::string& name) {
    // Collects every match, so the loop below can tell a unique hit from an ambiguous one. The
    // pointers refer into `stored`, which must outlive them.
    auto byRule = [&](auto&& pred) {
        std::vector<const Server*> out;
        for (const auto& s : stored)
            if (pred(s)) out.push_back(&s);
        return out;
    };
    const std::vector<std::vector<const Server*>> rules = {
        byRule([&](const Server& s) { return !trim(s.friendlyName).empty() && trim(s.friendlyName) == name; }),
        byRule([&](const Server& s) { return s.userLabel() == name; }),
        byRule([&](const Server& s) { return jumpHopLabel(s) == name; }),
        byRule([&](const Server& s) { return trim(s.host) == name || s.networkAddress() == name; }),
    };
    for (const auto& found : rules) {
        // The first rule with a match decides: two servers sharing a friendly name are an error
        // even if a later rule would match just one.
        if (found.size() == 1) return found.front();
        if (found.size() > 1) {
            std::string labels;
            for (const Server* s : found) labels += (labels.empty() ? "" : ", ") + s->userLabel();
            return fail(ErrorCode::Validation, "jump host " + quoted(name) + " is ambiguous: " + labels);
        }
    }
    // Null is not an error: expand() then parses the name as free text.
    return nullptr;
}

struct ChainBuilder {
    const std::vector<Server>& stored;
    std::vector<Server> hops;
    std::vector<std::string> path;  // labels from the target inwards, for the loop message

    Status visit(const Server& hop, std::vector<std::string>& seen) {
        std::string key = loginIdentity(hop);
        // Pushed before the loop test, so that the message ends with the repeated host.
        path.push_back(jumpHopLabel(hop));
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
            std::string chain;
            for (const auto& p : path) chain += (chain.empty() ? "" : " -> ") + p;
            return fail(ErrorCode::Validation, "jump host loop: " + chain);
        }
        seen.push_back(key);
        return {};
    }

    // Adds the hops of `jumpText` (and the first one's own) before those
    // already collected for the hosts further in.
    Status expand(const std::string& jumpText, std::vector<std::string>& seen) {
        std::vector<Server> list;
        for (const auto& part : splitOn(jumpText, ',')) {
            std::string name = trim(part);
            if (name.empty()) continue;
            const Server* found = VX_TRY(findStored(stored, name));
            list.push_back(found ? *found : VX_TRY(jumpHostFromText(name)));
        }
        for (size_t i = 0; i < list.size(); ++i) {
            VX_TRY_VOID(visit(list[i], seen));
            // With jump text "b,c" and a stored b that goes through a, expanding b puts a into
            // `hops` first, and the insert after the loop makes it a, b, c. The recursion ends
            // because visit() refuses a host met before.
            if (i == 0 && !trim(list[i].jumpHost).empty()) VX_TRY_VOID(expand(list[i].jumpHost, seen));
            // `hops` holds only the deeper hops here, since this list joins it after the loop; the
            // sum is the chain length so far.
            if (hops.size() + list.size() > kMaxJumpHops)
                return fail(ErrorCode::Validation, strprintf("jump host chain is longer than %zu hops", kMaxJumpHops));
        }
        // The first entry's own hops were appended while expanding it: put
        // this list after them, keeping them outermost.
        hops.insert(hops.end(), list.begin(), list.end());
        return {};
    }
};

struct DirectorySlot {
    std::mutex mu;
    std::shared_ptr<const ServerDirectory> directory;
};

DirectorySlot& directorySlot() {
    // Never destroyed: dials still running at exit may look it up.
    static DirectorySlot* slot = new DirectorySlot;
    return *slot;
}

}  // namespace

std::string jumpHopLabel(const Server& hop) { return trim(hop.username) + "@" + hop.networkAddress(); }

Result<Server> jumpHostFromText(const std::string& text) {
    std::string t = trim(text);
    Server s;
    // The last '@' splits, so "me@corp@gw" gives the user "me@corp" and the host "gw".
    size_t at = t.rfind('@');
    s.username = at == std::string::npos ? localLoginName() : t.substr(0, at);
    s.host = at == std::string::npos ? t : t.substr(at + 1);
    if (s.username.empty() || s.host.empty() || s.host.find_first_of(" \t/") != std::string::npos ||
        !splitHostPort(s.networkAddress()))
        return fail(ErrorCode::Validation, "invalid jump host " + quoted(t));
    return s;
}

Result<std::vector<Server>> resolveJumpChain(const Server& target, const std::vector<Server>& stored) {
    if (trim(target.jumpHost).empty()) return std::vector<Server>{};
    ChainBuilder b{stored, {}, {jumpHopLabel(target)}};
    std::vector<std::string> seen{loginIdentity(target)};
    VX_TRY_VOID(b.expand(target.jumpHost, seen));
    return std::move(b.hops);
}

void setServerDirectory(ServerDirectory directory) {
    auto& slot = directorySlot();
    auto next = directory ? std::make_shared<const ServerDirectory>(std::move(directory)) : nullptr;
    std::lock_guard lock(slot.mu);
    slot.directory = std::move(next);
}

Result<std::vector<Server>> jumpChainFor(const Server& target) {
    if (trim(target.jumpHost).empty()) return std::vector<Server>{};
    std::shared_ptr<const ServerDirectory> directory;
    {
        auto& slot = directorySlot();
        std::lock_guard lock(slot.mu);
        // Only the pointer is copied under the lock. The directory then runs unlocked, and the
        // copy keeps it alive if another thread registers a new one meanwhile.
        directory = slot.directory;
    }
    std::vector<Server> stored;
    if (directory) stored = VX_TRY((*directory)());
    return resolveJumpChain(target, stored);
}

}  // namespace vx
