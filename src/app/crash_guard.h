// The main thread's last-resort crash handler. An exception that escapes
// an event handler or the start-up sequence closes the store first, then is
// logged as "panic in main" with its stack, then "tarnvelle crashed, see log
// file: %s" goes to standard error and the process exits with status 1.
#pragma once

#include <QApplication>

#include <functional>
#include <string>

namespace vx {

class CrashGuard {
public:
    // Installs the terminate handler; call on the main thread.
    static void install();
    // How to close the store before the crash entry is written (may be
    // empty until the store is open).
    static void setCloseStore(std::function<void()> closeStore);
    // Runs the store-closing step once; later calls do nothing.
    static void closeStore();
    // Closes the store, logs the fault and ends the process with status 1.
    [[noreturn]] static void crash(const std::string& what);
};

// A QApplication whose event delivery hands escaping exceptions to the
// crash handler: Qt does not let exceptions unwind through its event loop.
class GuardedApplication : public QApplication {
    Q_OBJECT
public:
    GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace vx
