/*
 * Runs real OpenSSH programs as fixtures and cleans up after them. SshTestServer::start() fills a
 * temporary folder with keys, then launch() writes the configuration, forks sshd and waits until
 * it listens. Stopping and cutting connections both work from the process tree below the listener,
 * which is read from /proc. TempHome and TestAgent change the environment of the whole test
 * process, so their lifetimes decide which home folder and agent later code sees.
 */
#include "support/ssh_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/text.h"

#ifndef VX_TEST_USER_FILE
#error "VX_TEST_USER_FILE must name tests/support/test-user.txt"
#endif

namespace vx::test {
namespace fs = std::filesystem;
namespace {

}  // namespace

std::string readTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Binds to port 0 so that the kernel picks a port, then closes the socket. Nothing reserves the
// port after that, so the caller should use it soon.
int freeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// The socket stays open for the object's lifetime; that alone keeps the port reserved, and without
// listen() the kernel answers a connect with a refusal.
RefusingLoopbackPort::RefusingLoopbackPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
}

RefusingLoopbackPort::~RefusingLoopbackPort() {
    if (fd_ >= 0) ::close(fd_);
}

// Once listen() is called the kernel completes handshakes by itself, so a client connects although
// no code here calls accept().
SilentLoopbackPort::SilentLoopbackPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 64);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
}

SilentLoopbackPort::~SilentLoopbackPort() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

bool acceptsConnections(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// The state letter and parent of a process, from /proc (the command name
// in parentheses may hold spaces, so the fields are read after its ')').
struct ProcStat {
    char state = '?';
    pid_t parent = -1;
};

ProcStat procStat(pid_t pid) {
    ProcStat out;
    std::string stat = readTextFile("/proc/" + std::to_string(pid) + "/stat");
    // The last ')' is the right one because the command name may hold parentheses too. For "12 (a)
    // b) S 7 ..." the rest begins with " S 7", giving state S and parent 7.
    size_t close = stat.rfind(')');
    // A process that has ended has no stat file, so its text is empty and the defaults '?' and -1
    // are returned. Processes may vanish at any moment during a scan.
    if (close == std::string::npos) return out;
    std::istringstream in(stat.substr(close + 1));
    in >> out.state >> out.parent;
    return out;
}

pid_t parentOf(pid_t pid) { return procStat(pid).parent; }

}  // namespace

const TestUser& testUser() {
    static const TestUser user = [] {
        TestUser u;
        std::ifstream in(VX_TEST_USER_FILE);
        std::getline(in, u.name);
        std::getline(in, u.password);
        return u;
    }();
    return user;
}

namespace {
// The further account names follow the test user's two lines.
TestUser extraUser(int index) {
    std::ifstream in(VX_TEST_USER_FILE);
    std::string line;
    // Skips the test user's name and password and the accounts before this one: index 1 skips
    // three lines and reads the fourth.
    for (int i = 0; i < 2 + index; ++i) std::getline(in, line);
    std::getline(in, line);
    return TestUser{line, testUser().password};
}
}  // namespace

const TestUser& nopasswdSudoUser() {
    static const TestUser user = extraUser(0);
    return user;
}

const TestUser& bashSudoUser() {
    static const TestUser user = extraUser(1);
    return user;
}

Result<std::string> runLocal(const std::string& command) {
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return fail("popen failed");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = ::pclose(p);
    // Any status but zero is an error, and the text printed so far goes into the message. Only
    // standard output is captured, so a command whose errors matter has to redirect them itself.
    if (st != 0) return fail(strprintf("%s: exit status %d: %s", command.c_str(), WEXITSTATUS(st), out.c_str()));
    return out;
}

// The order matters: the folder must exist before keys are written, and the host keys and port
// must be known before launch() puts them into the configuration. An early return destroys the
// half-built object, whose destructor removes the folder.
Result<std::unique_ptr<SshTestServer>> SshTestServer::start(SshTestServerOptions options) {
    std::unique_ptr<SshTestServer> s(new SshTestServer());
    s->options_ = std::move(options);
    char tmpl[] = "/tmp/vx-sshd-XXXXXX";
    if (!::mkdtemp(tmpl)) return fail("mkdtemp failed");
    s->dir_ = tmpl;
    // sshd reads authorized_keys as the logging-in user: keep it reachable.
    ::chmod(tmpl, 0755);
    fs::create_directories(s->dir_ + "/authorized_keys");
    ::chmod((s->dir_ + "/authorized_keys").c_str(), 0755);
    ::mkdir("/run/sshd", 0755);
    VX_TRY(runLocal("ssh-keygen -q -t ed25519 -N '' -C vx-test-root -f " + s->dir_ + "/root_key"));
    s->rootKey_ = readTextFile(s->dir_ + "/root_key");
    VX_TRY_VOID(s->authorizeKey("root", readTextFile(s->dir_ + "/root_key.pub")));
    VX_TRY_VOID(s->makeHostKeys());
    s->port_ = freeLoopbackPort();
    VX_TRY_VOID(s->launch());
    return s;
}

Status SshTestServer::makeHostKeys() {
    for (const auto& type : options_.hostKeyTypes) {
        // Old files go first because ssh-keygen asks before it overwrites an existing key, which
        // would stall a restart with new keys.
        std::string path = dir_ + "/host_" + type;
        ::unlink(path.c_str());
        ::unlink((path + ".pub").c_str());
        VX_TRY(runLocal("ssh-keygen -q -t " + type + " -N '' -f " + path));
    }
    return {};
}

Status SshTestServer::launch() {
    // Commands must not run the accounts' own ~/.bashrc: bash reads it for
    // sshd only at shell level 1, so SHLVL=1 from sshd makes them level 2.
    // A machine's root account may start a version manager there that
    // rehashes under a lock file; a run cut short leaves the lock behind
    // and every later root command waits a minute and prints a warning.
    // sshd keeps only the first SetEnv line, so the level joins a test's own.
    std::string cfg;
    bool setEnv = false;
    for (const auto& line : options_.extraConfig) {
        // A test's "SetEnv LANG=C" becomes "SetEnv LANG=C SHLVL=1"; a second SetEnv line of our
        // own would be ignored.
        const bool isSetEnv = startsWith(line, "SetEnv ");
        cfg += line + (isSetEnv ? " SHLVL=1\n" : "\n");
        setEnv = setEnv || isSetEnv;
    }
    if (!setEnv) cfg += "SetEnv SHLVL=1\n";
    cfg += strprintf("Port %d\nListenAddress %s\n", port_, options_.listenAddress.c_str());
    for (const auto& type : options_.hostKeyTypes) cfg += "HostKey " + dir_ + "/host_" + type + "\n";
    // These come after the test's lines and act as defaults. If a test gave "MaxStartups 200", the
    // 100 here has no effect. AuthorizedKeysFile has one file per account name, the layout
    // authorizeKey() writes.
    cfg += "PidFile none\nUsePAM yes\nPasswordAuthentication yes\nKbdInteractiveAuthentication yes\n"
           "PubkeyAuthentication yes\nPermitRootLogin yes\nStrictModes no\nLogLevel VERBOSE\n"
           "MaxStartups 100\nAuthorizedKeysFile " + dir_ + "/authorized_keys/%u\n"
           "Subsystem sftp internal-sftp\nAcceptEnv LANG LC_*\n";
    std::string cfgPath = dir_ + "/sshd_config";
    std::ofstream(cfgPath) << cfg;
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Without this offset, a "Server listening" line from an earlier run on the same port
        // would make the new process look ready at once.
        const size_t logStart = log().size();  // a restart's log goes on in the same file
        pid_t pid = ::fork();
        if (pid < 0) return fail("fork failed");
        if (pid == 0) {
            // From here to execl() the code runs in the child only. Standard error goes to the log
            // file in append mode, which is what log() reads, and a failed step leaves through
            // _exit() so that the parent's exit handlers and buffers are not run twice.
            int logFd = ::open((dir_ + "/sshd.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            ::dup2(logFd, 2);
            int nul = ::open("/dev/null", O_RDWR);
            ::dup2(nul, 0);
            ::dup2(nul, 1);
            if (!options_.netns.empty()) {
                // The namespaces are changed in the child before sshd starts, so the test process
                // keeps its own network and host name.
                int ns = ::open(("/run/netns/" + options_.netns).c_str(), O_RDONLY | O_CLOEXEC);
                if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) ::_exit(125);
            }
            if (!options_.hostName.empty() &&
                (::unshare(CLONE_NEWUTS) != 0 || ::sethostname(options_.hostName.data(), options_.hostName.size()) != 0))
                ::_exit(126);
            ::execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", cfgPath.c_str(), (char*)nullptr);
            ::_exit(127);
        }
        pid_ = pid;
        // Up to 200 checks 25 ms apart, about five seconds. A child that exits early, such as one
        // that failed to enter its namespace, ends the wait at once.
        for (int i = 0; i < 200; ++i) {
            if (options_.netns.empty() ? acceptsConnections(port_)
                                       : log().find(strprintf("Server listening on %s port %d.",
                                                              options_.listenAddress.c_str(), port_),
                                                    logStart) != std::string::npos)
                return {};
            int st;
            if (::waitpid(pid_, &st, WNOHANG) == pid_) break;  // died: port taken?
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        stop();
        port_ = freeLoopbackPort();
    }
    return fail("sshd did not start: " + log());
}

// Walks the tree from the listener down, scanning /proc once for each process found. The listener
// itself is not in the result, and a parent comes before its children.
std::vector<pid_t> SshTestServer::descendants() const {
    std::vector<pid_t> out;
    if (pid_ <= 0) return out;
    std::vector<pid_t> frontier{pid_};
    while (!frontier.empty()) {
        pid_t parent = frontier.back();
        frontier.pop_back();
        for (const auto& e : fs::directory_iterator("/proc")) {
            std::string name = e.path().filename().string();
            // Only all-digit names in /proc are processes; this also keeps std::stoi from throwing
            // on names such as "meminfo".
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            pid_t pid = std::stoi(name);
            if (parentOf(pid) == parent) {
                out.push_back(pid);
                frontier.push_back(pid);
            }
        }
    }
    return out;
}

namespace {

bool isSshd(pid_t pid) {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    return !ec && exe.filename() == "sshd";
}

// A zombie has finished; only its parent's wait is missing.
bool alive(pid_t pid) { return ::kill(pid, 0) == 0 && procStat(pid).state != 'Z'; }

}  // namespace

// The connections end as a network failure ends them: the sshd processes
// die at once, the shells and commands they served get a hang-up and can
// run their exit traps (SIGKILL would leave their lock files behind).
std::vector<pid_t> SshTestServer::hangUpConnections() {
    std::vector<pid_t> served = descendants();
    // The list is complete before the first signal goes out. Killing an sshd gives its children a
    // new parent, and a later walk from the listener would no longer find them.
    for (pid_t p : served) ::kill(p, isSshd(p) ? SIGKILL : SIGHUP);
    return served;
}

void SshTestServer::freezeConnections() {
    for (pid_t p : descendants())
        if (isSshd(p)) ::kill(p, SIGSTOP);
}

void SshTestServer::thawConnections() {
    for (pid_t p : descendants())
        if (isSshd(p)) ::kill(p, SIGCONT);
}

void SshTestServer::killConnections() {
    hangUpConnections();
    // Waits at most 40 times 25 ms, one second. An empty tree means that nothing hangs below the
    // listener any more; a shell that outlived its sshd has left the tree and may still be running
    // its exit trap.
    for (int i = 0; i < 40 && !descendants().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

void SshTestServer::stop() {
    if (pid_ <= 0) return;
    thawConnections();
    // Keeps the PIDs, because once the connections' sshd processes are gone the remaining shells
    // can only be reached through this list.
    std::vector<pid_t> served = hangUpConnections();
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    // Marks the server as stopped, so a second stop(), such as the destructor's after an explicit
    // one, returns at once.
    pid_ = -1;
    // Whatever ignores the hang-up is killed after a grace period, so no
    // test leaves processes behind.
    auto anyAlive = [&] {
        for (pid_t p : served)
            if (alive(p)) return true;
        return false;
    };
    // The grace period is 80 times 25 ms, two seconds at most, and ends early when everything has
    // finished.
    for (int i = 0; i < 80 && anyAlive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    for (pid_t p : served)
        if (alive(p)) ::kill(p, SIGKILL);
}

Status SshTestServer::restartWithNewHostKeys() {
    // The old process must be gone first, since the new one binds the same port_.
    stop();
    VX_TRY_VOID(makeHostKeys());
    return launch();
}

SshTestServer::~SshTestServer() {
    stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

std::string SshTestServer::address() const {
    return strprintf("%s:%d", options_.listenAddress.c_str(), port_);
}

Server SshTestServer::userServer(int64_t id) const { return accountServer(testUser(), id); }

Server SshTestServer::accountServer(const TestUser& user, int64_t id) const {
    Server s;
    // The id serves only as the record's id and in its friendly name; it does not select an
    // account.
    s.id = id;
    s.friendlyName = "test-user-" + std::to_string(id);
    s.host = address();
    s.username = user.name;
    s.password = user.password;
    return s;
}

Server SshTestServer::rootServer(int64_t id) const {
    Server s;
    s.id = id;
    s.friendlyName = "test-root-" + std::to_string(id);
    s.host = address();
    s.username = "root";
    // The record carries the private key's text, not a path, so it needs no file from the
    // fixture's folder.
    s.privateKey = rootKey_;
    s.keyEnabled = true;
    return s;
}

Status SshTestServer::authorizeKey(const std::string& user, const std::string& publicKeyLine) {
    std::string path = dir_ + "/authorized_keys/" + user;
    std::ofstream out(path, std::ios::app);
    // Trimming first and adding one newline keeps one key per line, whether or not the caller's
    // text ended with a newline.
    out << trim(publicKeyLine) << "\n";
    // Closing flushes the buffer, so the check of the stream below also catches a write that
    // failed only then.
    out.close();
    ::chmod(path.c_str(), 0644);
    if (!out) return fail("write " + path);
    return {};
}

std::string SshTestServer::log() const {
    return readTextFile(dir_ + "/sshd.log");
}

TempHome::TempHome() {
    char tmpl[] = "/tmp/vx-home-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    home_ = root_ + "/home";
    config_ = root_ + "/config";
    fs::create_directories(home_);
    fs::create_directories(config_);
    // The flags tell a variable that was unset from one that was empty, so the destructor can
    // restore either state exactly.
    if (const char* h = std::getenv("HOME")) hadHome_ = true, oldHome_ = h;
    if (const char* c = std::getenv("XDG_CONFIG_HOME")) hadConfig_ = true, oldConfig_ = c;
    if (const char* a = std::getenv("SSH_AUTH_SOCK")) hadAgent_ = true, oldAgent_ = a;
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    ::unsetenv("SSH_AUTH_SOCK");
}

TempHome::~TempHome() {
    if (hadHome_) ::setenv("HOME", oldHome_.c_str(), 1);
    else ::unsetenv("HOME");
    if (hadConfig_) ::setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    // No else branch is needed: the constructor already unset the variable, and without an old
    // value it should stay unset.
    if (hadAgent_) ::setenv("SSH_AUTH_SOCK", oldAgent_.c_str(), 1);
    std::error_code ec;
    fs::remove_all(root_, ec);
}

Result<std::unique_ptr<TestAgent>> TestAgent::start() {
    std::unique_ptr<TestAgent> a(new TestAgent());
    char tmpl[] = "/tmp/vx-agent-XXXXXX";
    if (!::mkdtemp(tmpl)) return fail("mkdtemp failed");
    a->dir_ = tmpl;
    a->socket_ = a->dir_ + "/agent.sock";
    // -s prints "SSH_AGENT_PID=N; export SSH_AGENT_PID;" among its lines.
    auto out = VX_TRY(runLocal("ssh-agent -s -a " + a->socket_));
    const std::string tag = "SSH_AGENT_PID=";
    size_t at = out.find(tag);
    if (at == std::string::npos) return fail("ssh-agent printed no PID: " + out);
    // std::stol stops at the first character that is not a digit, so "1234; export ..." gives
    // 1234.
    a->pid_ = static_cast<pid_t>(std::stol(out.substr(at + tag.size())));
    ::setenv("SSH_AUTH_SOCK", a->socket_.c_str(), 1);
    return a;
}

TestAgent::~TestAgent() {
    // pid_ is still -1 if start() failed before reading it. The check matters, as kill() with -1
    // would signal every process it may reach.
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    ::unsetenv("SSH_AUTH_SOCK");
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

Status TestAgent::add(const std::string& privateKeyPath) {
    // The variable is set for this one command, so the key goes to this agent whatever the
    // environment says. Standard error is merged in so that ssh-add's message reaches the error
    // text.
    VX_TRY(runLocal("SSH_AUTH_SOCK=" + socket_ + " ssh-add -q " + privateKeyPath + " 2>&1"));
    return {};
}

CommandRun runCapturing(const std::string& commandLine) {
    // A fresh UUID in the name keeps runs at the same time from sharing an error file.
    const std::string errPath = "/tmp/vx-run-err-" + trim(readTextFile("/proc/sys/kernel/random/uuid"));
    CommandRun r;
    // The braces make the redirection cover the whole line: in "a; b" the errors of both commands
    // are captured, not just those of b.
    FILE* p = ::popen(("{ " + commandLine + "; } 2>" + errPath).c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int st = ::pclose(p);
    // A shell ended by a signal has no exit status and gives -1, the same value as when popen()
    // failed.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.err = readTextFile(errPath);
    std::remove(errPath.c_str());
    return r;
}

}  // namespace vx::test
