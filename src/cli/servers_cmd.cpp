// vexarinctl servers: list, add, edit and remove the stored servers, with
// the store's own validation. Secrets come in through standard input and
// files only (never the command line, which other users can see in ps),
// and are never printed.
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "cli/cli_store.h"
#include "cli/commands.h"
#include "common/text.h"
#include "store/server_tags.h"
#include "remote/keys.h"
#include "remote/ssh_config_import.h"

namespace vx::cli {
namespace {

constexpr const char* kUsage =
    "usage: vexarinctl servers list [--tag T] [--json]\n"
    "       vexarinctl servers add --host H --user U [--name N] [--password-stdin]\n"
    "                              [--private-key-file F] [--public-key-file F] [--key-file PATH] [--jump HOST]\n"
    "                              [--tag T]...\n"
    "       vexarinctl servers edit ID [--host H] [--user U] [--name N] [--password-stdin]\n"
    "                              [--private-key-file F] [--public-key-file F] [--key-file PATH] [--jump HOST]\n"
    "                              [--tag T]... [--untag T]... [--tags T1,T2]\n"
    "       vexarinctl servers rm ID\n"
    "       vexarinctl servers import-ssh-config [FILE] [--dry-run]\n"
    "--tag adds one tag (repeat it for more), --untag removes one, --tags replaces them all\n"
    "(\"\" removes every tag). Tags: lower-case letters, digits, - _ and .\n";

// In bytes, 1,048,576; readKeyFile still accepts a file of exactly this size.
constexpr size_t kMaxKeyFile = 1 << 20;

// The fields given on the command line; the rest keep their values.
struct ServerOptions {
    // privateKey and publicKey hold a file path while the options are parsed; parseServerOptions
    // then puts the file's contents in their place. A value that is present but empty counts as
    // given: "--name=" hands the store an empty name, while leaving the option out keeps the
    // current one on an edit.
    std::optional<std::string> host, user, name, password, privateKey, publicKey;
    std::optional<std::string> jump;  // the jump host
    std::optional<std::string> keyFile;  // the path itself is stored, not the key
    std::vector<std::string> addTags, removeTags;
    std::optional<std::string> replaceTags;

    bool changesTags() const { return !addTags.empty() || !removeTags.empty() || replaceTags; }
};

// Reads at most one byte more than the limit, which is enough to tell a file that is too large
// from one that just fits, without loading the rest of it.
Result<std::string> readKeyFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(ErrorCode::Io, "read " + path + ": cannot open file");
    std::string text;
    text.resize(kMaxKeyFile + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Reaching the end before the buffer is full sets eofbit and failbit, which is the normal case
    // here, so only badbit is taken as a failure. gcount then gives the real length.
    if (in.bad()) return fail(ErrorCode::Io, "read " + path + ": read failed");
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxKeyFile) return fail(ErrorCode::Validation, "key file " + path + " is too large");
    return text;
}

// The password exactly as given, less the one line end that a pipe, a
// here-string or the Enter key adds. At a terminal, the typing is not
// echoed.
std::string readPasswordFromStdin() {
    termios saved{};
    // Both calls must succeed: `saved` is what gets restored below, so without it the terminal
    // settings are left alone and input is read as from a pipe.
    bool tty = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        std::fputs("password: ", stderr);
    }
    std::string pw;
    for (int c; (c = std::fgetc(stdin)) != EOF;) {
        // At a terminal the first Enter ends the password. Piped input is read to its end instead,
        // so that further lines reach parseServerOptions and are refused there rather than
        // silently dropped.
        if (tty && c == '\n') break;
        pw.push_back(static_cast<char>(c));
    }
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The Enter that ended the typing was not echoed, so the cursor is still on the prompt's
        // line.
        std::fputs("\n", stderr);
    }
    // One line end only: "abc\r\n" becomes "abc", but "abc\n\n" becomes "abc\n" and is refused by
    // the caller.
    if (pw.ends_with("\r\n")) pw.resize(pw.size() - 2);
    else if (pw.ends_with('\n')) pw.pop_back();
    return pw;
}

// `from` is the index of the first option: 1 for add, 2 for edit, where args[1] is the id. Options
// are parsed in full before key files are read, and the password comes last, so a mistyped option
// or an unreadable key file is reported before the user is asked to type. A single-valued option
// given twice keeps its last value.
Result<ServerOptions> parseServerOptions(const Args& args, size_t from) {
    ServerOptions o;
    bool passwordFromStdin = false;
    for (size_t i = from; i < args.size(); ++i) {
        std::string opt = args[i], value;
        bool hasInlineValue = false;
        // Both "--host H" and "--host=H" are accepted. The split is at the first '=', so
        // "--name=a=b" gives the value "a=b".
        if (auto eq = opt.find('='); opt.starts_with("--") && eq != std::string::npos) {
            value = opt.substr(eq + 1);
            opt.resize(eq);
            hasInlineValue = true;
        }
        // With an inline value this does not match, and "--password-stdin=x" ends up as an unknown
        // option below, so a password cannot be passed that way.
        if (opt == "--password-stdin" && !hasInlineValue) {
            passwordFromStdin = true;
            continue;
        }
        if (opt == "--tag" || opt == "--untag") {
            if (!hasInlineValue) {
                if (i + 1 >= args.size()) return fail(ErrorCode::Validation, "missing value after " + opt);
                value = args[++i];
            }
            (opt == "--tag" ? o.addTags : o.removeTags).push_back(VX_TRY(normaliseTag(value)));
            continue;
        }
        std::optional<std::string>* target = opt == "--host"               ? &o.host
                                             : opt == "--user"             ? &o.user
                                             : opt == "--name"             ? &o.name
                                             : opt == "--private-key-file" ? &o.privateKey
                                             : opt == "--public-key-file"  ? &o.publicKey
                                             : opt == "--key-file"         ? &o.keyFile
                                             : opt == "--tags"             ? &o.replaceTags
                                             : opt == "--jump"             ? &o.jump
                                                                           : nullptr;
        if (!target) return fail(ErrorCode::Validation, "unknown option " + args[i]);
        if (!hasInlineValue) {
            if (i + 1 >= args.size()) return fail(ErrorCode::Validation, "missing value after " + opt);
            // The next argument is taken whatever it looks like: "--name --host" sets the name to
            // "--host".
            value = args[++i];
        }
        *target = value;
    }
    if (o.replaceTags) VX_TRY(parseTagList(*o.replaceTags));  // refuse before anything is read or stored
    if (o.privateKey) o.privateKey = VX_TRY(readKeyFile(*o.privateKey));
    if (o.publicKey) o.publicKey = VX_TRY(readKeyFile(*o.publicKey));
    if (passwordFromStdin) {
        o.password = readPasswordFromStdin();
        // sudo would take the first line as the password and the elevated
        // shell would run the rest.
        if (o.password->find_first_of("\r\n") != std::string::npos)
            return fail(ErrorCode::Validation, "the password must be one line: it contains a line break");
    }
    return o;
}

Result<int64_t> parseId(const Args& args) {
    if (args.size() < 2) return fail(ErrorCode::Validation, "server id is required");
    const std::string& a = args[1];
    // The checks run left to right, so std::stoll only sees digits. Eighteen of them reach at most
    // 999,999,999,999,999,999, below the int64_t limit of about 9.22e18, so it cannot throw for
    // range. Zero is refused, and "007" reads as 7.
    if (a.empty() || a.size() > 18 || a.find_first_not_of("0123456789") != std::string::npos || std::stoll(a) == 0)
        return fail(ErrorCode::Validation, "invalid server id " + quoted(a));
    return std::stoll(a);
}

// Says which secrets exist, never what they are. secretError is tested first, so it yields
// "unreadable" even when one of the secrets is present.
std::string secretsText(const Server& s) {
    if (!s.secretError.empty()) return "unreadable";
    if (!s.password.empty() && !s.privateKey.empty()) return "password, private key";
    if (!s.password.empty()) return "password";
    if (!s.privateKey.empty()) return "private key";
    return "-";
}

void printTable(const std::vector<Server>& servers) {
    // The jump host column appears once some server has one.
    const bool jumps = std::any_of(servers.begin(), servers.end(), [](const Server& s) { return !s.jumpHost.empty(); });
    std::vector<std::vector<std::string>> rows = {
        {"ID", "NAME", "USER@HOST", "ADDRESS", "KEY LOGIN", "SECRETS", "TAGS"}};
    // The header and each row must gain this cell together: `width` is sized from the header row
    // and indexed by the cells of every row.
    if (jumps) rows[0].push_back("JUMP HOST");
    for (const auto& s : servers) {
        rows.push_back({std::to_string(s.id), fallbackString(s.friendlyName, "-"), s.userLabel(), s.networkAddress(),
                        s.keyEnabled ? "yes" : "no", secretsText(s), fallbackString(tagsColumnText(s.tags), "-")});
        if (jumps) rows.back().push_back(fallbackString(s.jumpHost, "-"));
    }
    std::vector<size_t> width(rows[0].size(), 0);
    for (const auto& r : rows)
        for (size_t c = 0; c < r.size(); ++c) width[c] = std::max(width[c], r[c].size());
    for (const auto& r : rows) {
        std::string line;
        // Each cell but the last is padded to its column width plus two spaces: "web" in a column
        // of width 5 gets 5 - 3 + 2 = 4. The last cell gets none.
        for (size_t c = 0; c < r.size(); ++c)
            line += c + 1 < r.size() ? r[c] + std::string(width[c] - r[c].size() + 2, ' ') : r[c];
        std::printf("%s\n", line.c_str());
    }
}

// Gives the items without brackets, which the format string in printJson adds; a server with no
// tags thus shows [].
std::string jsonTags(const std::vector<std::string>& tags) {
    std::string out;
    for (const auto& t : tags) out += (out.empty() ? "" : ", ") + jsonQuoted(t);
    return out;
}

// Passwords and private keys appear only as booleans, which stay true for a secret that is marked
// unreadable. The public key is printed in full.
void printJson(const std::vector<Server>& servers) {
    std::string out = "[";
    for (size_t i = 0; i < servers.size(); ++i) {
        const Server& s = servers[i];
        out += i ? ",\n " : "\n ";
        out += strprintf(
            "{\"id\": %lld, \"name\": %s, \"host\": %s, \"username\": %s, \"userLabel\": %s, \"address\": %s, "
            "\"keyEnabled\": %s, \"hasPassword\": %s, \"hasPrivateKey\": %s, \"publicKey\": %s, \"keyFile\": %s, "
            "\"secretError\": %s, \"tags\": [%s], \"jumpHost\": %s}",
            static_cast<long long>(s.id), jsonQuoted(s.friendlyName).c_str(), jsonQuoted(s.host).c_str(),
            jsonQuoted(s.username).c_str(), jsonQuoted(s.userLabel()).c_str(), jsonQuoted(s.networkAddress()).c_str(),
            boolText(s.keyEnabled), boolText(!s.password.empty() || s.passwordUnreadable),
            boolText(!s.privateKey.empty() || s.privateKeyUnreadable), jsonQuoted(s.publicKey).c_str(),
            jsonQuoted(s.keyFile).c_str(), jsonQuoted(s.secretError).c_str(), jsonTags(s.tags).c_str(),
            jsonQuoted(s.jumpHost).c_str());
    }
    out += servers.empty() ? "]\n" : "\n]\n";
    std::fputs(out.c_str(), stdout);
}

Status listCmd(Store& store, const Args& args) {
    bool json = false;
    std::optional<std::string> tag;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--json") json = true;
        else if (args[i] == "--tag" && i + 1 < args.size()) tag = VX_TRY(normaliseTag(args[++i]));
        else if (args[i].starts_with("--tag=")) tag = VX_TRY(normaliseTag(args[i].substr(6)));
        else return fail(ErrorCode::Validation, args[i] == "--tag" ? "missing value after --tag" : "unknown option " + args[i]);
    }
    auto servers = VX_TRY(store.listServers());
    // No match leaves an empty list and is no error here, unlike in resolveServerSet.
    if (tag) servers = serversWithTag(servers, *tag);
    if (json) {
        printJson(servers);
    } else {
        printTable(servers);
        // Goes to stderr so that the table on stdout can be piped on; the JSON form carries the
        // same text in its secretError field.
        for (const auto& s : servers)
            if (!s.secretError.empty()) std::fprintf(stderr, "warning: %s\n", s.secretError.c_str());
    }
    return {};
}

// The tags after the edit: --tags replaces, then --tag adds and --untag
// removes.
Result<std::vector<std::string>> editedTags(std::vector<std::string> tags, const ServerOptions& o) {
    // For stored tags a and b, "--tags c,d --tag e --untag c" gives d and e. Without --tags, the
    // additions and removals work on the stored tags.
    if (o.replaceTags) tags = VX_TRY(parseTagList(*o.replaceTags));
    tags.insert(tags.end(), o.addTags.begin(), o.addTags.end());
    // Removal comes after adding, so a tag given to both --tag and --untag ends up removed. Plain
    // comparison is enough for the added tags, because parseServerOptions has normalised both
    // lists.
    std::erase_if(tags, [&](const std::string& t) { return std::ranges::count(o.removeTags, t) > 0; });
    return normaliseTags(tags);
}

Status addCmd(Store& store, const Args& args) {
    ServerOptions o = VX_TRY(parseServerOptions(args, 1));
    if (!o.removeTags.empty()) return fail(ErrorCode::Validation, "--untag is for servers edit");
    // Worked out before the server is created, so that a bad tag stops the command with nothing
    // stored.
    std::vector<std::string> tags = VX_TRY(editedTags({}, o));
    Server s = VX_TRY(store.addServer(o.name.value_or(""), o.publicKey.value_or(""), o.privateKey.value_or(""),
                                      o.host.value_or(""), o.user.value_or(""), o.password.value_or(""),
                                      o.keyFile.value_or(""), o.jump.value_or("")));
    if (!tags.empty()) VX_TRY(store.updateServerTags(s.id, tags));
    std::printf("added server %lld: %s\n", static_cast<long long>(s.id), s.userLabel().c_str());
    return {};
}

Status editCmd(Store& store, const Args& args) {
    int64_t id = VX_TRY(parseId(args));
    ServerOptions o = VX_TRY(parseServerOptions(args, 2));
    auto servers = VX_TRY(store.listServers());
    auto it = std::find_if(servers.begin(), servers.end(), [&](const Server& s) { return s.id == id; });
    if (it == servers.end()) return fail(ErrorCode::NotFound, "server not found");
    const Server& cur = *it;
    std::vector<std::string> tags = VX_TRY(editedTags(cur.tags, o));
    // Tags alone leave the record, and with it the key-login flag, as it is.
    if (o.changesTags() && !o.host && !o.user && !o.name && !o.password && !o.privateKey && !o.publicKey) {
        VX_TRY(store.updateServerTags(id, tags));
        std::printf("updated server %lld: %s\n", static_cast<long long>(id), cur.userLabel().c_str());
        return {};
    }
    // Saving would overwrite an undecryptable secret with nothing; only a
    // replacement given here may take its place.
    if ((cur.passwordUnreadable && !o.password) || (cur.privateKeyUnreadable && !o.privateKey))
        return fail(ErrorCode::Crypto, cur.secretError + "; give " +
                                           (cur.passwordUnreadable && !o.password ? "--password-stdin" : "--private-key-file") +
                                           " to replace it");
    // updateServer takes the whole record, so each field not given is filled from the stored one.
    // The jump host travels as an optional instead, which keeps "not given" apart from "given as
    // empty".
    Server s = VX_TRY(store.updateServer(id, o.name.value_or(cur.friendlyName), o.publicKey.value_or(cur.publicKey),
                                         o.privateKey.value_or(cur.privateKey), o.host.value_or(cur.host),
                                         o.user.value_or(cur.username), o.password.value_or(cur.password),
                                         o.keyFile.value_or(cur.keyFile),
                                         o.jump ? std::optional<std::string_view>(*o.jump) : std::nullopt));
    if (o.changesTags()) VX_TRY(store.updateServerTags(id, tags));
    std::printf("updated server %lld: %s\n", static_cast<long long>(s.id), s.userLabel().c_str());
    return {};
}

Status rmCmd(Store& store, const Args& args) {
    int64_t id = VX_TRY(parseId(args));
    // Extra arguments are refused before the delete, so "rm 3 4" removes nothing instead of only
    // server 3.
    if (args.size() > 2) return fail(ErrorCode::Validation, "unexpected argument " + args[2]);
    VX_TRY_VOID(store.deleteServer(id));
    std::printf("removed server %lld\n", static_cast<long long>(id));
    return {};
}

// Creates servers from an OpenSSH client config (~/.ssh/config by default);
// with --dry-run only says what it would do.
Status importSshConfigCmd(Store& store, const Args& args) {
    bool dryRun = false;
    std::optional<std::string> file;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--dry-run") dryRun = true;
        else if (!startsWith(args[i], "--") && !file) file = args[i];
        else return fail(ErrorCode::Validation, "unexpected argument " + args[i]);
    }
    auto sshDir = VX_TRY(localSSHDir());
    const char* home = std::getenv("HOME");
    // sshDir is passed along even when FILE names a config elsewhere. An unset HOME is passed as
    // an empty string, not as a null pointer.
    auto steps = VX_TRY(importSshConfig(store, file.value_or(sshDir + "/config"), sshDir, home ? home : "", dryRun));
    int added = 0;
    for (const auto& step : steps) {
        std::printf("%s%s\n", dryRun ? "would " : "", describeImportStep(step).c_str());
        added += step.add ? 1 : 0;
    }
    // The steps include hosts that are not added: with five steps, three of them marked add, this
    // prints "added 3 of 5 hosts".
    std::printf("%s %d of %zu hosts\n", dryRun ? "would add" : "added", added, steps.size());
    return {};
}

}  // namespace

// Usage that was asked for goes to stdout with exit code 0; a missing subcommand gets the same
// text on stderr with 1. The subcommands return a Status and leave printing errors and closing the
// store to this function.
int serversCommand(const Args& args) {
    if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 1 : 0;
    }
    Status (*run)(Store&, const Args&) = args[0] == "list"   ? listCmd
                                         : args[0] == "add"  ? addCmd
                                         : args[0] == "edit" ? editCmd
                                         : args[0] == "rm"   ? rmCmd
                                         : args[0] == "import-ssh-config" ? importSshConfigCmd
                                                             : nullptr;
    if (!run) {
        std::fprintf(stderr, "unknown servers command %s\n%s", args[0].c_str(), kUsage);
        return 1;
    }
    auto store = openCliStore();
    if (!store) {
        std::fprintf(stderr, "%s\n", store.error().message.c_str());
        return 1;
    }
    // The store is closed whether or not the command succeeded, and before its error is printed;
    // `st` still holds the message. The result of closing does not affect the exit code.
    Status st = run(**store, args);
    (void)(*store)->close();
    if (!st) {
        std::fprintf(stderr, "%s\n", st.error().message.c_str());
        return 1;
    }
    return 0;
}

}  // namespace vx::cli
