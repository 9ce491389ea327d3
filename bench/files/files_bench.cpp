// Transfer throughput of RemoteFSClient against OpenSSH's sftp, both on
// the same throw-away sshd in the same run. Each figure is the median of
// --reps runs and includes connection set-up, as a user would time it.
//
//   files_bench [--size MiB] [--reps N] [--wan RTT_MS] [--wan-size MiB] [--wan-link PATH]
//
// Loopback always; --wan adds a run with the sshd and both clients on
// either side of a link with that round-trip time, made with the wan-link
// tool (needs root).
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/logger.h"
#include "common/text.h"
#include "files/remote_fs.h"
#include "support/ssh_test_server.h"
#include "bench_kit.h"

namespace {

namespace fs = std::filesystem;
using vx::bench::Clock;
using vx::bench::die;
using vx::bench::enterNetns;
using vx::bench::makeRandomFile;
using vx::bench::median;
using vx::bench::seconds;
using vx::test::runLocal;

struct Options {
    int sizeMiB = 256;
    int reps = 3;
    int wanRtt = -1;
    int wanSizeMiB = 64;  // a slow link needs less to be measured
    std::string wanLink;  // empty: the one named at build time
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "files_bench: %s needs a value\n", a.c_str());
                std::exit(64);
            }
            return argv[++i];
        };
        if (a == "--size") o.sizeMiB = std::stoi(value());
        else if (a == "--reps") o.reps = std::stoi(value());
        else if (a == "--wan") o.wanRtt = std::stoi(value());
        else if (a == "--wan-size") o.wanSizeMiB = std::stoi(value());
        else if (a == "--wan-link") o.wanLink = value();
        else {
            std::fprintf(stderr, "usage: files_bench [--size MiB] [--reps N] [--wan RTT_MS] [--wan-size MiB] [--wan-link PATH]\n");
            std::exit(64);
        }
    }
    o.wanLink = vx::bench::locateWanLink(o.wanLink);
    return o;
}

bool sameFiles(const std::string& a, const std::string& b) {
    return runLocal("cmp -s '" + a + "' '" + b + "'").has_value();
}

long peakRssMiB() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss / 1024;
}

struct Medians {
    double upOurs, upSsh, downOurs, downSsh;
};

// One scenario: a fresh sshd (in the server namespace of `link` when
// given), then --reps rounds of put and get by each client, alternating
// so that both see the same machine load.
Medians runScenario(const Options& opt, const std::string& work, const std::string& src, const vx::bench::WanLink* link) {
    std::string host = "127.0.0.1";
    vx::test::SshTestServerOptions serverOptions;
    int rootNs = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (link) {
        host = "10.77.0.2";
        serverOptions.extraConfig.push_back("ListenAddress " + host);
        if (!enterNetns(link->name + "-s")) die("cannot enter " + link->name + "-s");
    }
    auto server = vx::test::SshTestServer::start(serverOptions);
    if (link && !enterNetns(link->name + "-c")) die("cannot enter " + link->name + "-c");
    if (!server) die(server.error().what());
    vx::Server record = (*server)->rootServer(1);
    record.host = host + ":" + std::to_string((*server)->port());
    std::string remoteDir = work + "/remote";
    fs::create_directories(remoteDir);
    std::string key = (*server)->dir() + "/root_key";

    auto sftpBatch = [&](const std::string& command) {
        return vx::bench::timedSftpBatch(work + "/batch", command, vx::bench::sftpKeyOptions(key, (*server)->port()),
                                         "root@" + host);
    };
    auto ours = [&](bool upload, const std::string& remote, const std::string& local) {
        return vx::bench::timedFileTransfer(record, upload, remote, local);
    };

    std::vector<double> upOurs, upSsh, downOurs, downSsh;
    std::string remote = remoteDir + "/file.bin", back = work + "/back.bin";
    for (int r = 0; r < opt.reps; ++r) {
        upSsh.push_back(sftpBatch("put " + src + " " + remote));
        upOurs.push_back(ours(true, remote, src));
        if (!sameFiles(src, remote)) die("upload corrupted the file");
        downSsh.push_back(sftpBatch("get " + remote + " " + back));
        downOurs.push_back(ours(false, remote, back));
        if (!sameFiles(src, back)) die("download corrupted the file");
    }
    fs::remove(remote);
    fs::remove(back);
    if (rootNs >= 0) {
        ::setns(rootNs, CLONE_NEWNET);
        ::close(rootNs);
    }
    (*server)->stop();
    return {median(upOurs), median(upSsh), median(downOurs), median(downSsh)};
}

void printScenario(const std::string& title, const Medians& m, double mb) {
    std::printf("\n%s\n%-9s %13s  %13s  %7s\n", title.c_str(), "", "vexarin", "openssh-sftp", "ratio");
    auto row = [&](const char* what, double oursS, double sshS) {
        std::printf("%-9s %8.1f MB/s  %8.1f MB/s  %6.2fx\n", what, mb / oursS, mb / sshS, sshS / oursS);
    };
    row("upload", m.upOurs, m.upSsh);
    row("download", m.downOurs, m.downSsh);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Options opt = parse(argc, argv);
    vx::test::TempHome home;
    (void)vx::initAppLogger();  // into the temporary data folder, not the terminal
    std::string work = home.home() + "/bench";
    fs::create_directories(work);
    std::string src = work + "/source.bin";

    std::printf("files_bench: median of %d, connection set-up included, MB = 10^6 bytes; ratio = openssh time / ours\n",
                opt.reps);
    uint64_t bytes = static_cast<uint64_t>(opt.sizeMiB) * 1024 * 1024;
    makeRandomFile(src, bytes);
    printScenario(vx::strprintf("loopback, %d MiB", opt.sizeMiB), runScenario(opt, work, src, nullptr),
                  static_cast<double>(bytes) / 1e6);

    if (opt.wanRtt >= 0) {
        vx::bench::WanLink link{.tool = opt.wanLink, .name = "vxfilesbench"};
        std::string rtt = link.bringUp(opt.wanRtt);
        bytes = static_cast<uint64_t>(opt.wanSizeMiB) * 1024 * 1024;
        makeRandomFile(src, bytes);
        printScenario(vx::strprintf("link with %d ms RTT (measured %s ms), %d MiB", opt.wanRtt, rtt.c_str(), opt.wanSizeMiB),
                      runScenario(opt, work, src, &link), static_cast<double>(bytes) / 1e6);
    }
    std::printf("\npeak memory of this process: %ld MiB (files are streamed, never held whole)\n", peakRssMiB());
    return 0;
}
