/*
 * Turns an escaped exception into a log entry and an exit with status 1. Faults arrive by two
 * routes: the notify override catches what event handlers throw, and the terminate handler takes
 * what nothing else caught, on any thread. That handler sends only the main thread to crash(), so
 * install() must have recorded the thread id first.
 */
#include "app/crash_guard.h"

#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

#include "common/logger.h"

namespace vx {
namespace {

struct GuardState {
    std::mutex mu;
    std::function<void()> closeStore;
    std::thread::id mainThread;
};

GuardState& guard() {
    static GuardState g;
    return g;
}

std::string describe(std::exception_ptr fault) {
    try {
        std::rethrow_exception(fault);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

[[noreturn]] void onTerminate() {
    std::exception_ptr fault = std::current_exception();
    // The pointer is null when terminate runs without an exception, for example when a joinable
    // std::thread is destroyed.
    std::string what = fault ? describe(fault) : "terminate called without an active exception";
    if (std::this_thread::get_id() == guard().mainThread) CrashGuard::crash(what);
    // A background task's fault ends the process without the main thread's
    // clean-up, but still leaves its trace in the log.
    logRecoveredPanic("background task", what);
    std::_Exit(1);
}

}  // namespace

void CrashGuard::install() {
    guard().mainThread = std::this_thread::get_id();
    std::set_terminate(onTerminate);
}

void CrashGuard::setCloseStore(std::function<void()> closeStore) {
    std::lock_guard lock(guard().mu);
    guard().closeStore = std::move(closeStore);
}

void CrashGuard::closeStore() {
    std::function<void()> close;
    {
        std::lock_guard lock(guard().mu);
        close = std::move(guard().closeStore);
        // A moved-from std::function has an unspecified value, so this explicit null is what makes
        // a second call find nothing.
        guard().closeStore = nullptr;
    }
    // Runs after the lock is released, so the step may itself call setCloseStore without
    // deadlocking on the non-recursive mutex.
    if (close) close();
}

void CrashGuard::crash(const std::string& what) {
    closeStore();
    logRecoveredPanic("main", what);
    stderrLogf("tarnvelle crashed, see log file: %s", appLogPath().c_str());
    // No static destructors: widgets and threads are in an unknown state.
    std::_Exit(1);
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        CrashGuard::crash(e.what());
    } catch (...) {
        CrashGuard::crash("unknown exception");
    }
}

}  // namespace vx
