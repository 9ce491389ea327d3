#include "files/page/files_tasks.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include "ui/app_activity.h"
#include "ui/background_work.h"

namespace vx {
namespace {

QThreadPool& filesPool() {
    // Never destroyed: the exit cancels the remote work and waits for the
    // pool a bounded time (background_work.h), never longer.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(32);
        p->setExpiryTimeout(30000);
        registerBackgroundPool(p);
        return p;
    }();
    return *pool;
}

}  // namespace

void runFilesTask(std::function<void()> work) {
    AppActivityEnd end = beginAppActivity();
    filesPool().start([work = std::move(work), end] {
        work();
        end();
    });
}

void postToGui(const QPointer<QObject>& context, std::function<void()> fn) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [context, fn = std::move(fn)] {
            if (context) fn();
        },
        Qt::QueuedConnection);
}

void postToGui(std::function<void()> fn) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

}  // namespace vx
