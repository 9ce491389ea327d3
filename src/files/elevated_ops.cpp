/*
 * Builds sh scripts that create, move, count, delete and chmod remote paths, and turns what they
 * print into results. Each operation of ElevatedFileOps cleans its paths, builds a script with one
 * of the public functions and hands it to the private run with a text naming the step. A failed
 * check ends the script with an ERROR line, a reported number comes on a COUNT line, and run
 * searches the output for either. The class keeps just the server and its label, so nothing
 * carries over between operations.
 */
#include "files/elevated_ops.h"

#include "common/text.h"
#include "remote/runners.h"

namespace vx {
namespace {

// Shared head of every script. `exists` holds for dangling links too.
// Counting prints one "x" per name find passes to printf, whatever bytes
// the names hold (a name may contain a line break).
constexpr const char* kPrelude =
    "fail() { printf 'ERROR:%s\\n' \"$1\"; exit 1; }\n"
    "exists() { [ -e \"$1\" ] || [ -L \"$1\" ]; }\n"
    "isdir() { [ -d \"$1\" ] && [ ! -L \"$1\" ]; }\n"
    "tally() { wc -c | tr -d ' '; }\n";

// The shell defines functions as it reads, so the helpers must stand before the body that calls
// them.
std::string script(const std::string& body) { return std::string(kPrelude) + body; }

// Tool complaints ("mkdir: cannot create directory ...: Permission
// denied") end in the cause; keep the tool's text whole but lower-case it
// so a permission refusal reads like the SFTP one.
constexpr const char* kRun = "run() { out=$(\"$@\" 2>&1) || fail \"$(printf '%s' \"$out\" | tail -n 1)\"; }\n";

}  // namespace

// mkdir runs without -p, so one call makes one folder. The parent is tested first to give the
// plain cause instead of the tool's wording; -d follows links, so a link to a folder will do.
std::string makeFolderScript(const std::string& path) {
    const std::string p = cleanRemotePath(path);
    return script(std::string(kRun) + "p=" + shellQuote(p) + "\nparent=" + shellQuote(remoteDirName(p)) +
                  "\n"
                  "exists \"$p\" && fail 'already exists'\n"
                  "[ -d \"$parent\" ] || fail 'file does not exist'\n"
                  "run mkdir -- \"$p\"\n");
}

// The target must be free before mv runs: mv would move the source into an existing folder and
// replace an existing file.
std::string renameScript(const std::string& from, const std::string& to) {
    return script(std::string(kRun) + "f=" + shellQuote(cleanRemotePath(from)) + "\nt=" + shellQuote(cleanRemotePath(to)) +
                  "\n"
                  "exists \"$f\" || fail 'file does not exist'\n"
                  "exists \"$t\" && fail 'already exists'\n"
                  "run mv -- \"$f\" \"$t\"\n");
}

// "%.0s" takes a name without printing it. The path itself is counted too: a folder with one
// subfolder and two files gives COUNT|2|2, a single file or link COUNT|0|1.
std::string countScript(const std::string& path) {
    return script("p=" + shellQuote(cleanRemotePath(path)) +
                  "\n"
                  "exists \"$p\" || fail 'file does not exist'\n"
                  "d=$(find \"$p\" -type d -exec printf '%.0sx' {} + | tally)\n"
                  "o=$(find \"$p\" ! -type d -exec printf '%.0sx' {} + | tally)\n"
                  "echo \"COUNT|$d|$o\"\n");
}

// The count is taken before rm, as nothing is left to count afterwards; a folder with three files
// gives COUNT|4. A link to a folder fails isdir, so the else branch removes the link alone.
std::string removeScript(const std::string& path, bool recursive) {
    std::string body = std::string(kRun) + "p=" + shellQuote(cleanRemotePath(path)) +
                       "\n"
                       "exists \"$p\" || fail 'file does not exist'\n"
                       "if isdir \"$p\"; then\n";
    // rm -rf below would delete the contents unasked. ls -A lists hidden names too, so a folder
    // holding only those is still refused.
    if (!recursive) body += "  [ -z \"$(ls -A -- \"$p\")\" ] || fail 'folder is not empty'\n";
    body +=
        "  n=$(find \"$p\" -exec printf '%.0sx' {} + | tally)\n"
        "  run rm -rf -- \"$p\"\n"
        "else\n"
        "  n=1\n"
        "  run rm -f -- \"$p\"\n"
        "fi\n"
        "echo \"COUNT|$n\"\n";
    return script(body);
}

std::string changeModeScript(const std::string& path, uint32_t mode, bool recursive) {
    // The mask drops the file type but keeps setuid, setgid and sticky: 0100644 becomes 0644.
    const std::string m = shellQuote(strprintf("%04o", mode & 07777));
    std::string body = std::string(kRun) + "p=" + shellQuote(cleanRemotePath(path)) +
                       "\n"
                       "exists \"$p\" || fail 'file does not exist'\n"
                       "[ -L \"$p\" ] && fail 'a symbolic link has no permissions of its own'\n";
    // find does not follow links, and "! -type l" keeps chmod from
    // following one to a file outside the folder.
    if (recursive)
        body += "run find \"$p\" ! -type l -exec chmod " + m +
                " {} +\n"
                "echo \"COUNT|$(find \"$p\" ! -type l -exec printf '%.0sx' {} + | tally)\"\n";
    else
        body += "run chmod " + m + " -- \"$p\"\necho 'COUNT|1'\n";
    return script(body);
}

namespace {

// Empty text is what run returns when a script succeeds without a COUNT line; it counts as 0.
int64_t toCount(std::string_view s) {
    std::string t = trim(s);
    return t.empty() ? 0 : std::stoll(t);
}

class ElevatedFileOps : public RemoteFileOps {
public:
    explicit ElevatedFileOps(Server server) : server_(std::move(server)), label_(server_.userLabel()) {}

    bool elevated() const override { return true; }

    Status makeFolder(const std::string& raw) override {
        const std::string path = cleanRemotePath(raw);
        VX_TRY(run(makeFolderScript(path), makeFolderStep(path, label_)));
        return {};
    }

    Status rename(const std::string& rawFrom, const std::string& rawTo) override {
        const std::string from = cleanRemotePath(rawFrom), to = cleanRemotePath(rawTo);
        VX_TRY_VOID(checkRenamable(from, to, label_));
        VX_TRY(run(renameScript(from, to), renameStep(from, to, label_)));
        return {};
    }

    Result<TreeCount> count(const std::string& raw) override {
        const std::string path = cleanRemotePath(raw);
        auto fields = splitOn(VX_TRY(run(countScript(path), "read " + path + " on " + label_)), '|');
        TreeCount n;
        if (fields.size() == 2) {
            n.folders = toCount(fields[0]);
            n.others = toCount(fields[1]);
        }
        return n;
    }

    Result<int64_t> remove(const std::string& raw, bool recursive) override {
        const std::string path = cleanRemotePath(raw);
        VX_TRY_VOID(checkRemovable(path, label_));
        return toCount(VX_TRY(run(removeScript(path, recursive), removeStep(path, label_))));
    }

    Result<int64_t> changeMode(const std::string& raw, uint32_t mode, bool recursive) override {
        const std::string path = cleanRemotePath(raw);
        return toCount(VX_TRY(run(changeModeScript(path, mode, recursive), changeModeStep(path, label_))));
    }

private:
    // The text after "COUNT|", or the cause of an "ERROR:" line (else the
    // runner's own error) under `step`.
    Result<std::string> run(const std::string& text, const std::string& step) {
        // fail exits with 1 after printing, so an ERROR line is used whatever out.ok() says, while
        // a COUNT line needs a successful run.
        RemoteOutput out = runRemoteElevatedScript(server_, text);
        for (const auto& line : splitLines(out.stdoutText)) {
            if (line.starts_with("ERROR:")) {
                std::string cause = toLower(trim(line.substr(6)));
                // "mkdir: cannot create directory '/x': Permission denied"
                if (cause.ends_with("permission denied")) cause = "permission denied";
                // Only this exact text becomes NotFound; "already exists" and a tool's own message
                // are Validation.
                ErrorCode code = cause == "file does not exist" ? ErrorCode::NotFound : ErrorCode::Validation;
                return std::unexpected(Error(code, cause).wrap(step));
            }
            if (line.starts_with("COUNT|") && out.ok()) return line.substr(6);
        }
        if (!out.ok()) return std::unexpected(out.error().wrap(step));
        return std::string();
    }

    // Must stay declared before label_: members are initialised in this order, and label_ is read
    // from server_.
    Server server_;
    std::string label_;
};

}  // namespace

std::unique_ptr<RemoteFileOps> elevatedFileOps(const Server& server) { return std::make_unique<ElevatedFileOps>(server); }

}  // namespace vx
