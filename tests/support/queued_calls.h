// Counts the queued calls (QMetaObject::invokeMethod with a queued
// connection) the event loop delivers while the counter lives, so a test
// can tell that a late delivery did happen, or that nothing was posted.
#pragma once

#include <QObject>

namespace vx::test {

class QueuedCallCounter : public QObject {
public:
    QueuedCallCounter();
    ~QueuedCallCounter() override;
    int count() const { return count_; }

protected:
    bool eventFilter(QObject* target, QEvent* event) override;

private:
    int count_ = 0;
};

}  // namespace vx::test
