#include "common/logger.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <memory>
#include <mutex>

#include "common/data_dir.h"
#include "common/text.h"
#include "common/throw_trace.h"

namespace vx {
namespace {

// A log past this size is renamed to "<name>.1", replacing the one
// before, and a fresh file begins: a server that stays down for days must
// not fill the disk.
constexpr off_t kDefaultRotateBytes = 4 * 1024 * 1024;

struct LoggerState {
    std::mutex mu;
    int fd = -1;              // -1: standard-error logger
    std::string path;
    off_t rotateBytes = kDefaultRotateBytes;
    std::once_flag once;
    Result<std::string> initResult = fail("not initialised");
};

LoggerState& state() {
    static LoggerState s;
    return s;
}

std::string timestamp(bool micros) {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    tm local{};
    localtime_r(&tv.tv_sec, &local);
    char buf[64];
    size_t n = std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &local);
    std::string out(buf, n);
    if (micros) out += strprintf(".%06ld", static_cast<long>(tv.tv_usec));
    return out;
}

void writeAll(int fd, const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
        ssize_t n = ::write(fd, s.data() + off, s.size() - off);
        if (n <= 0) return;
        off += static_cast<size_t>(n);
    }
}

int openLogFile(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

// Caller holds s.mu. The app and vexarinctl append to the same file: a
// process whose file was already renamed by the other only reopens the
// name, so the previous file is never rotated away twice.
void rotateIfFull(LoggerState& s) {
    struct stat open {};
    if (s.fd < 0 || s.path.empty() || ::fstat(s.fd, &open) != 0 || open.st_size < s.rotateBytes) return;
    struct stat named {};
    const bool stillNamed = ::stat(s.path.c_str(), &named) == 0 && named.st_ino == open.st_ino && named.st_dev == open.st_dev;
    if (stillNamed && ::rename(s.path.c_str(), (s.path + ".1").c_str()) != 0) return;
    int fd = openLogFile(s.path);
    if (fd < 0) return;  // keep writing to the renamed file rather than lose entries
    ::close(s.fd);
    s.fd = fd;
}

void emit(const std::string& msg, bool forceStderr = false) {
    auto& s = state();
    std::lock_guard lock(s.mu);
    bool toFile = s.fd >= 0 && !forceStderr;
    std::string entry = timestamp(toFile) + " " + msg;
    if (entry.empty() || entry.back() != '\n') entry += '\n';
    writeAll(toFile ? s.fd : STDERR_FILENO, entry);
    if (toFile) rotateIfFull(s);
}

}  // namespace

std::string demangleBacktraceFrame(const char* frame) {
    // glibc frames look like "binary(mangled+0x1f) [0x...]".
    std::string f(frame);
    auto open = f.find('(');
    auto plus = f.find('+', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return f;
    std::string mangled = f.substr(open + 1, plus - open - 1);
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), std::free);
    if (status != 0 || !name) return f;
    return f.substr(0, open + 1) + name.get() + f.substr(plus);
}

namespace {

std::string stackTrace() {
    void* frames[64];
    int n = backtrace(frames, 64);
    std::unique_ptr<char*, void (*)(void*)> syms(backtrace_symbols(frames, n), std::free);
    std::string out;
    for (int i = 1; i < n; ++i) {  // skip stackTrace itself
        out += "\t";
        out += syms ? demangleBacktraceFrame(syms.get()[i]) : strprintf("%p", frames[i]);
        out += "\n";
    }
    return out;
}

}  // namespace

Result<std::string> initAppLogger() {
    auto& s = state();
    bool first = false;
    std::call_once(s.once, [&] {
        first = true;
        auto dir = appDataDir();
        if (!dir) {
            s.initResult = std::unexpected(dir.error());
            return;
        }
        std::string path = *dir + "/tarnvelle.log";
        {
            std::lock_guard lock(s.mu);
            s.path = path;  // recorded before the open, so a failed open still names it
        }
        int fd = openLogFile(path);
        if (fd < 0) {
            s.initResult = fail(ErrorCode::Io, "open " + path + ": " + std::strerror(errno));
            return;
        }
        std::lock_guard lock(s.mu);
        s.fd = fd;
        s.initResult = path;
    });
    if (first) return s.initResult;
    // Later calls do nothing: they report the recorded path (empty when the
    // data folder was unavailable) and no error.
    return appLogPath();
}

void appLogf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string msg = vstrprintf(fmt, ap);
    va_end(ap);
    emit(msg);
}

void stderrLogf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string msg = vstrprintf(fmt, ap);
    va_end(ap);
    emit(msg, true);
}

std::string appLogPath() {
    auto& s = state();
    std::lock_guard lock(s.mu);
    return s.path;
}

void logRecoveredPanic(const std::string& scope, const std::string& what) {
    // Inside a catch block the stack has already unwound; the frames
    // recorded at the throw show where the fault happened.
    std::string trace = lastThrowTrace();
    clearLastThrowTrace();
    if (trace.empty()) trace = stackTrace();
    emit("panic in " + scope + ": " + what + "\n" + trace);
}

Error panicError(const std::string& scope) {
    std::string path = appLogPath();
    if (!path.empty()) return Error(strprintf("application error in %s; see log file: %s", scope.c_str(), path.c_str()));
    return Error(strprintf("application error in %s; see the application log for details", scope.c_str()));
}

void resetAppLoggerForTest(const std::string& path) {
    auto& s = state();
    std::lock_guard lock(s.mu);
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
    s.path = path;
    if (!path.empty()) s.fd = openLogFile(path);
}

void setAppLogRotateSizeForTest(long long bytes) {
    auto& s = state();
    std::lock_guard lock(s.mu);
    s.rotateBytes = bytes > 0 ? static_cast<off_t>(bytes) : kDefaultRotateBytes;
}

}  // namespace vx
