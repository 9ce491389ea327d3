// Runs a callback after a widget received events of one type, for classes
// that are not QObjects themselves (page views). The watcher is owned by
// the watched widget and goes with it.
#pragma once

#include <QEvent>
#include <QObject>
#include <QWidget>

#include <functional>
#include <utility>

namespace vx {

class EventWatcher : public QObject {
public:
    EventWatcher(QWidget* watched, QEvent::Type type, std::function<void()> onEvent)
        : QObject(watched), type_(type), onEvent_(std::move(onEvent)) {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == type_) onEvent_();
        return false;  // the widget still handles it
    }

private:
    QEvent::Type type_;
    std::function<void()> onEvent_;
};

// Calls `onEvent` whenever `watched` gets an event of `type`.
inline void watchEvent(QWidget* watched, QEvent::Type type, std::function<void()> onEvent) {
    new EventWatcher(watched, type, std::move(onEvent));
}

}  // namespace vx
