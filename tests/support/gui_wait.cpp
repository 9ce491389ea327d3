/*
 * Keeps the Qt event loop turning while a test waits: settleBackgroundWork() builds on waitFor()
 * to drain the activity count, then the thread pools, then the events they posted.
 */
#include "support/gui_wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>

#include "ui/app_activity.h"
#include "ui/background_work.h"

namespace vx::test {

bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void settleBackgroundWork(int ms) {
    QElapsedTimer t;
    t.start();
    do {
        // What is left of the time limit, kept at 1 or more because a negative wait would mean no
        // limit to waitForDone().
        const int left = std::max<int>(1, ms - static_cast<int>(t.elapsed()));
        if (!waitFor([] { return appActivityCount() == 0; }, left)) {
            ADD_FAILURE() << "background work still running after " << ms << " ms";
            return;
        }
        QThreadPool::globalInstance()->waitForDone(left);
        for (WorkLane lane : {WorkLane::Load, WorkLane::Long}) backgroundPool(lane).waitForDone(left);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    } while (appActivityCount() != 0);
}

}  // namespace vx::test
