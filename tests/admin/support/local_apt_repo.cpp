/*
 * Gives apt a working one-package source, or one that cannot be read, for the lifetime of an
 * object. The build script gets its folder, package name and source file through the environment
 * and fails unless apt ends up offering version 1.0. The destructors undo the changes to the
 * system.
 */
#include "admin/support/local_apt_repo.h"

#include <sys/stat.h>
#include <unistd.h>

#include "common/text.h"

namespace vx::test {
namespace {

// apt downloads as the _apt user, which must be able to read the folder.
constexpr const char* kBuildScript = R"SH(set -e
cd "$REPO"
mkdir -p pkg/DEBIAN "pkg/usr/share/doc/$PKG" repo
cat > pkg/DEBIAN/control <<CONTROL
Package: $PKG
Version: 1.0
Architecture: all
Maintainer: Vexarin tests <tests@localhost>
Description: tiny package for the end-to-end tests
CONTROL
echo "installed by the Vexarin end-to-end tests" > "pkg/usr/share/doc/$PKG/README"
dpkg-deb --root-owner-group --build pkg "repo/${PKG}_1.0_all.deb" >/dev/null
cd repo
f="${PKG}_1.0_all.deb"
{ cat ../pkg/DEBIAN/control; echo "Filename: ./$f"; echo "Size: $(stat -c %s "$f")";
  echo "SHA256: $(sha256sum "$f" | cut -d' ' -f1)"; } > Packages
chmod -R a+rX "$REPO"
echo "deb [trusted=yes] file:$REPO/repo ./" > "$SOURCE"
apt-get update -o Dir::Etc::sourcelist="$SOURCE" -o Dir::Etc::sourceparts=- -o APT::Get::List-Cleanup=0 2>&1
apt-cache policy "$PKG" | grep -q "Candidate: 1.0"
)SH";

// The index files apt keeps for a source, named after its URI.
std::string listFilePattern(const std::string& dir) {
    // For "/tmp/ab" this yields "/var/lib/apt/lists/_tmp_ab_repo_._*". The first slash is dropped
    // because the prefix already ends in its underscore, so `dir` must be an absolute path.
    std::string name = dir.substr(1);
    for (char& c : name)
        if (c == '/') c = '_';
    return "/var/lib/apt/lists/_" + name + "_repo_._*";
}

}  // namespace

Result<std::unique_ptr<LocalAptRepo>> LocalAptRepo::create(const std::string& package) {
    // The object exists before the script runs, and a failed build therefore still goes through
    // the destructor and its cleanup.
    std::unique_ptr<LocalAptRepo> repo(new LocalAptRepo);
    repo->package_ = package;
    chmod(repo->dir_.path().c_str(), 0755);
    repo->sourceFile_ = "/etc/apt/sources.list.d/vexarin-e2e-" + std::to_string(getpid()) + ".list";
    auto run = runLocalScript(kBuildScript, "",
                              {"REPO=" + repo->dir_.path(), "PKG=" + package, "SOURCE=" + repo->sourceFile_});
    if (run.exitCode != 0) return fail("local apt repository: " + run.output);
    return repo;
}

LocalAptRepo::~LocalAptRepo() {
    // The body runs before `dir_` is destroyed. The list pattern stays unquoted for the shell to
    // expand, and the files are removed even when the purge fails.
    runLocalScript("if dpkg-query -W " + shellQuote(package_) +
                   " >/dev/null 2>&1; then DEBIAN_FRONTEND=noninteractive apt-get purge -y " + shellQuote(package_) +
                   " >/dev/null 2>&1; fi\nrm -f " + shellQuote(sourceFile_) + " " + listFilePattern(dir_.path()) +
                   "\n");
}

bool LocalAptRepo::installed() const {
    auto run = runLocalScript("dpkg-query -W -f='${Status}' " + shellQuote(package_) + "\n");
    // dpkg-query can also succeed for a removed package whose configuration remains, hence the
    // comparison of the whole status.
    return run.exitCode == 0 && run.output == "install ok installed";
}

BrokenAptSource::BrokenAptSource()
    : sourceFile_("/etc/apt/sources.list.d/vexarin-e2e-broken-" + std::to_string(getpid()) + ".list") {
    runLocalScript("echo 'deb [trusted=yes] file:/nonexistent/vexarin-e2e ./' > " + shellQuote(sourceFile_) + "\n");
}

BrokenAptSource::~BrokenAptSource() { runLocalScript("rm -f " + shellQuote(sourceFile_) + "\n"); }

}  // namespace vx::test
