/*
 * Tests reading an OpenSSH client config and planning an import from it. The first part feeds
 * config trees held in a map through an SshConfigSource whose read and glob functions look only at
 * that map, and compares a one-line summary per host or the error text. Host pattern matching is
 * tested on its own table. The last part starts from parsed hosts and checks which records the
 * import would add or skip, and the words used to say so.
 */
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "remote/ssh_config.h"
#include "remote/ssh_config_import.h"

namespace vx {
namespace {

using Files = std::map<std::string, std::string>;

// A config tree in memory: ~ is /home/me, ~/.ssh is /home/me/.ssh.
SshConfigSource source(const Files& files, const std::string& path = "/home/me/.ssh/config") {
    SshConfigSource src;
    src.path = path;
    src.sshDir = "/home/me/.ssh";
    src.home = "/home/me";
    // Both lambdas hold their own copy of the map, so the source stays usable after the caller's
    // argument is gone. A missing file gives nullopt, which differs from an empty file: the first
    // is an error for the main config, the second a config without hosts.
    src.read = [files](const std::string& p) -> std::optional<std::string> {
        auto it = files.find(p);
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
    src.glob = [files](const std::string& pattern) {
        std::vector<std::string> out;
        // The map is walked in key order, so matches come out sorted: a.conf before b.conf,
        // although the test lists them the other way round. FNM_PATHNAME keeps a star from
        // matching across a slash.
        for (const auto& [p, text] : files)
            if (::fnmatch(pattern.c_str(), p.c_str(), FNM_PATHNAME) == 0) out.push_back(p);
        return out;
    };
    return src;
}

// "alias: user@hostname:port key=F jump=J" per host, "-" for unset fields.
std::string summary(const std::vector<SshConfigHost>& hosts) {
    std::string out;
    // The underscore is needed because "or" is an operator word in C++.
    auto or_ = [](const std::string& s) { return s.empty() ? std::string("-") : s; };
    for (const auto& h : hosts) {
        // A host without a HostName prints as "-", so the summary shows that the parser leaves the
        // field empty and does not fill in the alias.
        out += h.alias + ": " + or_(h.user) + "@" + or_(h.hostName) + ":" + or_(h.port);
        if (!h.identityFile.empty()) out += " key=" + h.identityFile;
        if (!h.proxyJump.empty()) out += " jump=" + h.proxyJump;
        if (h.proxyCommand) out += " proxycommand";
        out += "\n";
    }
    return out;
}

}  // namespace

// Config texts and the hosts they give, as ssh -G would resolve them.
TEST(SshConfig, ResolvesConcreteAliases) {
    // The same path that source() uses by default, so a case without this key is the one with a
    // missing main file.
    const std::string cfg = "/home/me/.ssh/config";
    // The rule behind most rows is that the first value found for a keyword stays. With "Host *,
    // Port 2200" ahead of "Host web, Port 22", web gets 2200; with the wildcard block last, it
    // only fills what web left unset.
    struct Case {
        const char* name;
        Files files;
        std::string want;  // summary(), or "error: ..."
    } cases[] = {
        {"empty file", {{cfg, ""}}, ""},
        {"one alias, every field",
         {{cfg, "Host web\n  HostName 10.0.0.5\n  Port 2222\n  User deploy\n  IdentityFile ~/.ssh/web_key\n"
                "  ProxyJump bastion\n"}},
         "web: deploy@10.0.0.5:2222 key=/home/me/.ssh/web_key jump=bastion\n"},
        {"keyword=value, case-insensitive keywords, quotes, comments",
         {{cfg, "# mine\nHOST=web\n\tHostname = \"10.0.0.5\"  # the box\n\tuser=deploy\n"
                "\tIdentityFile \"/keys/with space\"\n"}},
         "web: deploy@10.0.0.5:- key=/keys/with space\n"},
        {"several names on one Host line",
         {{cfg, "Host a b\n  User ops\n"}}, "a: ops@-:-\nb: ops@-:-\n"},
        {"first value wins across blocks, wildcard defaults last",
         {{cfg, "Host web\n  User deploy\nHost *\n  User root\n  Port 2200\n  User nobody\n"}},
         "web: deploy@-:2200\n"},
        {"a default before the alias wins over the alias's own value",
         {{cfg, "Host *\n  Port 2200\nHost web\n  Port 22\n  HostName w\n"}}, "web: -@w:2200\n"},
        {"options before any Host apply to all",
         {{cfg, "User early\nHost web\n  User late\n"}}, "web: early@-:-\n"},
        {"wildcard-only blocks are not hosts",
         {{cfg, "Host *.example ?db\n  User x\nHost *\n  Port 1\n"}}, ""},
        {"negation excludes a host from a block",
         {{cfg, "Host web db\n  HostName %h.lan\nHost * !db\n  User ops\n"}},
         "web: ops@web.lan:-\ndb: -@db.lan:-\n"},
        {"a negated name is not an alias",
         {{cfg, "Host web !db\n  User ops\n"}}, "web: ops@-:-\n"},
        {"%h and %% in HostName", {{cfg, "Host web\n  HostName %h.%%.x\n"}}, "web: -@web.%.x:-\n"},
        {"ProxyJump none, ProxyCommand noted",
         {{cfg, "Host a\n  ProxyJump none\nHost b\n  ProxyCommand nc %h %p\nHost *\n  ProxyJump j\n"}},
         "a: -@-:-\nb: -@-:- jump=j proxycommand\n"},
        {"Match blocks are skipped",
         {{cfg, "Host web\n  HostName w\nMatch user root\n  User never\nHost *\n  User ops\n"}},
         "web: ops@w:-\n"},
        {"Include relative to ~/.ssh, with a glob, in lexical order",
         {{cfg, "Include conf.d/*.conf\nHost *\n  User ops\n"},
          {"/home/me/.ssh/conf.d/b.conf", "Host b\n  HostName bee\n"},
          {"/home/me/.ssh/conf.d/a.conf", "Host a\n  HostName ay\n  User ann\n"},
          {"/home/me/.ssh/conf.d/a.txt", "Host nope\n"}},
         "a: ann@ay:-\nb: ops@bee:-\n"},
        {"Include with ~ and an absolute path; a missing file is skipped",
         {{cfg, "Include ~/extra /etc/vx/none\n"}, {"/home/me/extra", "Host x\n  Port 7\n"}}, "x: -@-:7\n"},
        {"an included file's Host lines do not leak out of it",
         {{cfg, "Host web\n  Include inc\n  User after\n"}, {"/home/me/.ssh/inc", "Port 9\nHost other\n  User o\n"}},
         "web: after@-:9\nother: -@-:-\n"},
        {"Include inside a block applies to that block's hosts only",
         {{cfg, "Host web\n  HostName w\nHost db\n  Include inc\n"}, {"/home/me/.ssh/inc", "User dbonly\n"}},
         "web: -@w:-\ndb: dbonly@-:-\n"},
        {"an alias seen twice is one host", {{cfg, "Host a\n  Port 1\nHost a b\n  Port 2\n"}},
         "a: -@-:1\nb: -@-:2\n"},
        {"unbalanced quote", {{cfg, "Host web\n  HostName \"w\n"}}, "error: /home/me/.ssh/config line 2: unbalanced quote"},
        {"missing file", {}, "error: /home/me/.ssh/config: cannot read file"},
        {"include loop", {{cfg, "Include config\n"}}, "error: Include nested too deeply"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto hosts = readSshConfig(source(c.files));
        // Errors are compared as whole texts, file and line included. The config that includes
        // itself has to end with the nesting error, since nothing else would stop the recursion.
        EXPECT_EQ(hosts ? summary(*hosts) : "error: " + hosts.error().message, c.want);
    }
}

// A host needs at least one plain pattern that matches and no negated one that does, in either
// order. For "*.example" with "!*.lan.example", a.lan.example matches both and is refused. Letter
// case does not count.
TEST(SshConfig, HostPatternMatching) {
    struct Case {
        std::vector<std::string> patterns;
        const char* name;
        bool want;
    } cases[] = {
        {{"web"}, "web", true},
        {{"WEB"}, "web", true},
        {{"web"}, "web2", false},
        {{"web*"}, "web2", true},
        {{"?eb"}, "web", true},
        {{"*", "!db"}, "db", false},
        {{"!db", "*"}, "web", true},
        {{"!db"}, "web", false},  // only negations never match
        {{"*.example", "!*.lan.example"}, "a.lan.example", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sshConfigHostMatches(c.patterns, c.name), c.want) << ::testing::PrintToString(c.patterns) << " " << c.name;
}

// From parsed hosts to the records an import adds or skips.
TEST(SshConfigImport, PlansOneRecordPerAliasWithoutDuplicates) {
    std::vector<SshConfigHost> hosts = {
        {"bastion", "bastion.example", "2201", "ops", "/home/me/.ssh/b", "", false},
        {"web", "10.0.0.5", "", "", "", "bastion", false},
        {"v6", "fd00::7", "2222", "root", "", "", false},
        {"stored", "db.example", "22", "root", "", "", false},
        {"web-again", "10.0.0.5", "22", "me", "", "", false},
        {"legacy", "old", "", "", "", "", true},
    };
    Server existing;
    existing.id = 4;
    // Differs from the "stored" host in letter case and has no port. It must still count as the
    // same server as db.example:22, or the import would add it twice.
    existing.host = "DB.example";
    existing.username = "root";
    auto steps = planSshConfigImport(hosts, {existing}, "me");
    std::vector<std::string> lines;
    // There is one step per host in the order given, skipped ones included. The order matters for
    // duplicates: web comes first and is added, web-again has the same user, address and port and
    // is skipped.
    for (const auto& s : steps) lines.push_back(describeImportStep(s));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "add bastion: ops@bastion.example:2201 (key file /home/me/.ssh/b)",
                         "add web: me@10.0.0.5:22 (jump host bastion)",
                         "add v6: root@[fd00::7]:2222",
                         "skip stored: root@db.example:22 is already stored (server 4)",
                         "skip web-again: me@10.0.0.5:22 is the same as web",
                         "skip legacy: me@old:22 uses ProxyCommand, which is not imported",
                     }));
    EXPECT_EQ(steps[0].record.friendlyName, "bastion");
    // The port is kept inside the host field. An IPv6 address therefore needs its brackets, or the
    // port could not be told from the address.
    EXPECT_EQ(steps[0].record.host, "bastion.example:2201");
    EXPECT_EQ(steps[0].record.keyFile, "/home/me/.ssh/b");
    EXPECT_TRUE(steps[0].record.password.empty());
    EXPECT_EQ(steps[2].record.host, "[fd00::7]:2222");
}

}  // namespace vx
