// SFTP throughput through one jump host against a direct connection, for
// our client and for OpenSSH's sftp (with -J for the jump), all in the same
// run on two throw-away sshds on loopback. Each figure is the median of
// --reps runs and includes connection set-up (through the jump: both
// logins and the channel).
//
//   jump_bench [--size MiB] [--reps N]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/logger.h"
#include "common/text.h"
#include "files/remote_fs.h"
#include "remote/jump_chain.h"
#include "support/ssh_test_server.h"
#include "bench_kit.h"

namespace {

namespace fs = std::filesystem;
using vx::bench::Clock;
using vx::bench::die;
using vx::bench::makeRandomFile;
using vx::bench::median;
using vx::bench::seconds;
using vx::test::runLocal;

void sameOrDie(const std::string& a, const std::string& b, const char* what) {
    if (!runLocal("cmp -s '" + a + "' '" + b + "'")) die(std::string(what) + " corrupted the file");
}

struct Setup {
    std::unique_ptr<vx::test::SshTestServer> bastion, target;
    vx::Server direct, jumped;
    std::string key, sshConfig;
};

Setup makeSetup(const std::string& work) {
    Setup s;
    auto b = vx::test::SshTestServer::start();
    auto t = vx::test::SshTestServer::start();
    if (!b || !t) die("sshd did not start");
    s.bastion = std::move(*b);
    s.target = std::move(*t);
    // One key for both hosts, as a user with one key has.
    s.key = s.bastion->dir() + "/root_key";
    if (!s.target->authorizeKey("root", vx::test::readTextFile(s.key + ".pub"))) die("authorize key");
    vx::Server bastion = s.bastion->rootServer(1);
    bastion.friendlyName = "bastion";
    s.direct = s.target->rootServer(2);
    s.direct.privateKey = bastion.privateKey;
    s.jumped = s.direct;
    s.jumped.jumpHost = "bastion";
    vx::setServerDirectory([bastion] { return vx::Result<std::vector<vx::Server>>(std::vector{bastion}); });
    // sftp -J hands only -F on to the jump's ssh, so the options live there.
    s.sshConfig = work + "/ssh_config";
    std::ofstream(s.sshConfig) << "Host *\n  BatchMode yes\n  StrictHostKeyChecking no\n"
                                  "  UserKnownHostsFile /dev/null\n  LogLevel ERROR\n  IdentityFile "
                               << s.key << "\n";
    return s;
}

double openssh(const Setup& s, const std::string& work, bool viaJump, const std::string& command) {
    std::string jump = viaJump ? vx::strprintf(" -J root@127.0.0.1:%d", s.bastion->port()) : "";
    return vx::bench::timedSftpBatch(work + "/batch", command,
                                     vx::strprintf("-F '%s'%s -P %d", s.sshConfig.c_str(), jump.c_str(), s.target->port()),
                                     "root@127.0.0.1");
}

}  // namespace

int main(int argc, char** argv) {
    int sizeMiB = 64, reps = 3;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--size" && i + 1 < argc) sizeMiB = std::atoi(argv[++i]);
        else if (a == "--reps" && i + 1 < argc) reps = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: jump_bench [--size MiB] [--reps N]\n");
            return 64;
        }
    }
    vx::test::TempHome home;
    (void)vx::initAppLogger();
    std::string work = home.home() + "/bench";
    fs::create_directories(work);
    Setup s = makeSetup(work);
    const std::string src = work + "/source.bin", back = work + "/back.bin", remote = work + "/remote.bin";
    const uint64_t bytes = static_cast<uint64_t>(sizeMiB) * 1024 * 1024;
    makeRandomFile(src, bytes);

    // Rows: upload/download x direct/jump; columns: ours, OpenSSH. Rounds
    // alternate all eight so that each sees the same machine load.
    std::vector<double> t[2][2][2];  // [upload][jump][openssh]
    for (int r = 0; r < reps; ++r)
        for (int jump = 0; jump < 2; ++jump) {
            const vx::Server& record = jump ? s.jumped : s.direct;
            t[1][jump][1].push_back(openssh(s, work, jump, "put " + src + " " + remote));
            sameOrDie(src, remote, "upload");
            t[1][jump][0].push_back(vx::bench::timedFileTransfer(record, true, remote, src));
            sameOrDie(src, remote, "upload");
            t[0][jump][1].push_back(openssh(s, work, jump, "get " + remote + " " + back));
            sameOrDie(src, back, "download");
            t[0][jump][0].push_back(vx::bench::timedFileTransfer(record, false, remote, back));
            sameOrDie(src, back, "download");
        }
    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("jump_bench: %d MiB, median of %d, connection set-up included, MB = 10^6 bytes\n", sizeMiB, reps);
    std::printf("%-18s %12s  %12s  %s\n", "", "vexarin", "openssh-sftp", "openssh time / ours");
    for (int up = 1; up >= 0; --up)
        for (int jump = 0; jump < 2; ++jump) {
            double o = median(t[up][jump][0]), x = median(t[up][jump][1]);
            std::printf("%-18s %7.1f MB/s  %7.1f MB/s  %5.2fx\n",
                        vx::strprintf("%s, %s", up ? "upload" : "download", jump ? "one jump" : "direct").c_str(),
                        mb / o, mb / x, x / o);
        }
    vx::setServerDirectory(nullptr);
    return 0;
}
