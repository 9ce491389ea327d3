/*
 * Watches all events through a filter on the application object and counts those that carry queued
 * calls.
 */
#include "support/queued_calls.h"

#include <QCoreApplication>
#include <QEvent>

namespace vx::test {

QueuedCallCounter::QueuedCallCounter() {
    QCoreApplication::processEvents();  // what was queued before is not ours
    QCoreApplication::instance()->installEventFilter(this);
}

QueuedCallCounter::~QueuedCallCounter() { QCoreApplication::instance()->removeEventFilter(this); }

bool QueuedCallCounter::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::MetaCall) ++count_;
    // False lets the event go on to its receiver, so counting changes nothing.
    return false;
}

}  // namespace vx::test
