// Folder transfers of many small files: RemoteFSClient's transfer queue
// (several files in flight, each on a channel of its own) against
// OpenSSH's `sftp -r`, both on the same throw-away sshd in the same run,
// upload and download. Times include connection set-up and, for ours,
// planning (walking the source tree), as a user would time them.
//
//   folders_bench [--files N] [--min-kib K] [--max-kib K] [--channels C] [--wan RTT_MS] [--wan-link PATH]
//
// Without --wan the sshd is on loopback; with it the sshd and both
// clients sit on either side of a link with that round-trip time, made
// with the wan-link tool (needs root).
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "common/logger.h"
#include "common/text.h"
#include "files/folder_transfer.h"
#include "support/ssh_test_server.h"
#include "bench_kit.h"

namespace {

namespace fs = std::filesystem;
using vx::bench::Clock;
using vx::bench::die;
using vx::bench::enterNetns;
using vx::bench::seconds;
using vx::test::runLocal;

// Everything the command line can set. The size bounds are inclusive, and minKiB must not exceed
// maxKiB, because makeTree hands both to a uniform distribution that requires it.
struct Options {
    int files = 5000;
    int minKiB = 1, maxKiB = 64;
    int channels = 6;
    // Negative means loopback. 0 still builds a link, one with no added delay.
    int wanRtt = -1;
    std::string wanLink;  // empty: the one named at build time
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Steps `i` past the option it belongs to, so the loop does not read the value as an
        // option of its own.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) die(a + " needs a value");
            return argv[++i];
        };
        if (a == "--files") o.files = std::stoi(value());
        else if (a == "--min-kib") o.minKiB = std::stoi(value());
        else if (a == "--max-kib") o.maxKiB = std::stoi(value());
        else if (a == "--channels") o.channels = std::stoi(value());
        else if (a == "--wan") o.wanRtt = std::stoi(value());
        else if (a == "--wan-link") o.wanLink = value();
        else {
            std::fprintf(stderr, "usage: folders_bench [--files N] [--min-kib K] [--max-kib K] [--channels C] "
                                 "[--wan RTT_MS] [--wan-link PATH]\n");
            std::exit(64);
        }
    }
    o.wanLink = vx::bench::locateWanLink(o.wanLink);
    return o;
}

// N files of random sizes in [min, max] KiB, 250 to a subfolder.
uint64_t makeTree(const std::string& root, const Options& o) {
    // The fixed seed makes sizes and contents repeat from run to run for the same options, so
    // results can be compared.
    std::mt19937_64 rng(42);
    // The bounds are in bytes, so sizes are not whole KiB: the defaults draw from 1024 to 65536.
    std::uniform_int_distribution<int> kib(o.minKiB * 1024, o.maxKiB * 1024);
    std::string block;
    uint64_t total = 0;
    for (int i = 0; i < o.files; ++i) {
        // File 0 to 249 go to d0, 250 to 499 to d1; the default 5000 files fill d0 to d19.
        std::string dir = root + "/d" + std::to_string(i / 250);
        fs::create_directories(dir);
        size_t n = static_cast<size_t>(kib(rng));
        block.resize(n);
        // Fills eight bytes per step; the last step copies only what is left. With n = 1027 the
        // step at k = 1024 copies 3 bytes, which keeps memcpy inside the block.
        for (size_t k = 0; k < n; k += 8) {
            uint64_t v = rng();
            std::memcpy(&block[k], &v, std::min<size_t>(8, n - k));
        }
        std::ofstream(dir + "/f" + std::to_string(i) + ".bin", std::ios::binary).write(block.data(), static_cast<std::streamsize>(n));
        total += n;
    }
    return total;
}

// diff exits with non-zero when a file differs or exists on one side only, so names and contents
// are both checked, but not times or modes.
bool sameTrees(const std::string& a, const std::string& b) {
    return runLocal("diff -r -q '" + a + "' '" + b + "' >/dev/null").has_value();
}

}  // namespace

int main(int argc, char** argv) {
    Options opt = parse(argc, argv);
    vx::test::TempHome home;
    (void)vx::initAppLogger();
    std::string work = home.home() + "/bench";
    std::string src = work + "/src";
    fs::create_directories(src);
    uint64_t bytes = makeTree(src, opt);

    // Kept from before any namespace switch, as the way back at the end.
    int rootNs = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    // Declared before the server, so it is destroyed after it. Until bringUp sets `up`, its
    // destructor does nothing.
    vx::bench::WanLink link{.tool = opt.wanLink, .name = "vxfoldbench"};
    std::string host = "127.0.0.1", rtt = "0";
    vx::test::SshTestServerOptions serverOptions;
    if (opt.wanRtt >= 0) {
        rtt = link.bringUp(opt.wanRtt);
        host = "10.77.0.2";
        serverOptions.extraConfig.push_back("ListenAddress " + host);
        // The sshd inherits the namespace of the thread that starts it, so this must come before
        // start().
        if (!enterNetns(link.name + "-s")) die("cannot enter " + link.name + "-s");
    }
    auto server = vx::test::SshTestServer::start(serverOptions);
    // Moves this thread to the client side, so the sftp runs and our connections cross the link to
    // reach the sshd.
    if (link.up && !enterNetns(link.name + "-c")) die("cannot enter " + link.name + "-c");
    if (!server) die(server.error().what());
    vx::Server record = (*server)->rootServer(1);
    record.host = host + ":" + std::to_string((*server)->port());
    std::string key = (*server)->dir() + "/root_key";

    auto sftp = [&](const std::string& command) {
        return vx::bench::timedSftpBatch(work + "/batch", command, vx::bench::sftpKeyOptions(key, (*server)->port()),
                                         "root@" + host);
    };
    // One timed folder transfer by our client: connect, plan, create the folders, then run the
    // queue. The folders come first because the queued files are written into them.
    auto ours = [&](bool upload, const std::string& from, const std::string& to) {
        auto t0 = Clock::now();
        auto client = vx::RemoteFSClient::open(record);
        if (!client) die(client.error().what());
        auto plan = upload ? vx::planFolderUpload(**client, from, to) : vx::planFolderDownload(**client, from, to);
        if (!plan) die(plan.error().what());
        if (auto st = vx::createPlanFolders(**client, *plan); !st) die(st.error().what());
        vx::TransferQueue queue;
        vx::enqueuePlan(*plan, queue);
        vx::runTransferQueue(**client, queue, {.channels = opt.channels});
        (*client)->close();
        auto t = queue.totals();
        // A run counts only if every planned file arrived; a partial one would look faster than it
        // was.
        if (t.failed || t.done != plan->files.size()) die("transfer incomplete: " + vx::transferSummaryText(t));
        return seconds(Clock::now() - t0);
    };

    std::printf("folders_bench: %d files of %d-%d KiB (%.1f MB), %s; connection set-up included; "
                "ratio = sftp -r time / ours\n",
                opt.files, opt.minKiB, opt.maxKiB, static_cast<double>(bytes) / 1e6,
                link.up ? vx::strprintf("link with %d ms RTT (measured %s ms)", opt.wanRtt, rtt.c_str()).c_str()
                        : "loopback");
    std::fflush(stdout);
    // Namespaces split the network but not the file system, so the "remote" tree is a local path
    // that diff can read directly.
    std::string remote = work + "/remote";
    fs::create_directories(remote);
    // Each client writes to a target that does not exist yet, so neither gains from the other's
    // files. Both downloads then read by-us, already checked against the source.
    double upSsh = sftp("put -r " + src + " " + remote + "/by-sftp");
    if (!sameTrees(src, remote + "/by-sftp")) die("sftp upload differs");
    double upOurs = ours(true, src, remote + "/by-us");
    if (!sameTrees(src, remote + "/by-us")) die("our upload differs");
    double downSsh = sftp("get -r " + remote + "/by-us " + work + "/back-sftp");
    if (!sameTrees(src, work + "/back-sftp")) die("sftp download differs");
    double downOurs = ours(false, remote + "/by-us", work + "/back-us");
    if (!sameTrees(src, work + "/back-us")) die("our download differs");

    std::printf("%-9s %10s  %10s  %7s  %12s\n", "", "vexarin", "sftp -r", "ratio", "files/s ours");
    auto row = [&](const char* what, double o, double s) {
        // Above 1 the ratio favours ours: 20 s against 30 s for sftp prints 1.50x, and 5000 files
        // in 20 s give 250 files/s.
        std::printf("%-9s %9.1fs  %9.1fs  %6.2fx  %12.0f\n", what, o, s, s / o, opt.files / o);
    };
    row("upload", upOurs, upSsh);
    row("download", downOurs, downSsh);
    // Back to the starting namespace before `link` is destroyed, so its down command does not run
    // inside the client namespace it removes.
    if (rootNs >= 0) {
        ::setns(rootNs, CLONE_NEWNET);
        ::close(rootNs);
    }
    (*server)->stop();
    return 0;
}
