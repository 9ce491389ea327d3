/*
 * Paints a round lamp that blinks while activity is reported and stays steady otherwise. Reports
 * from any thread go into a mutex-guarded block, which records the state at once and queues
 * applyActive() to the GUI thread. The widget and its receiver closures own that block jointly, so
 * it lasts until the last of them is gone. A repeating timer flips the visibility, and painting
 * reads only the GUI-side fields.
 */
#include "ui/activity_indicator.h"

#include <QPainter>
#include <QPointer>

#include <mutex>

namespace vx {

// State shared with receivers that may run on other threads. The widget
// pointer is cleared under the lock by the destructor, so a receiver never
// posts to a deleted widget.
struct ActivityLight::Shared {
    mutable std::mutex mu;
    bool active = false;
    bool closed = false;
    ActivityLight* widget = nullptr;

    void setActive(bool value) {
        std::lock_guard lock(mu);
        active = value;
        if (!widget) return;
        // Queued even when the caller is on the GUI thread, so applyActive() never runs under this
        // lock. The widget is the context object, so Qt drops the call if the widget dies first.
        QMetaObject::invokeMethod(widget, [w = widget, value] { w->applyActive(value); }, Qt::QueuedConnection);
    }
};

ActivityLight::ActivityLight(QWidget* parent) : QWidget(parent), shared_(std::make_shared<Shared>()) {
    shared_->widget = this;
    setObjectName("activityLight");
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    blink_.setInterval(kBlinkMs);
    connect(&blink_, &QTimer::timeout, this, &ActivityLight::blinkTick);
    blink_.start();
}

ActivityLight::~ActivityLight() {
    // close() takes the same non-recursive mutex, so it has to return before the lock below is
    // taken.
    close();
    std::lock_guard lock(shared_->mu);
    shared_->widget = nullptr;
}

void ActivityLight::setActive(bool active) { shared_->setActive(active); }

std::function<void(bool)> ActivityLight::activityReceiver() const {
    return [shared = shared_](bool active) { shared->setActive(active); };
}

void ActivityLight::close() {
    {
        std::lock_guard lock(shared_->mu);
        if (shared_->closed) return;
        shared_->closed = true;
    }
    blink_.stop();
}

bool ActivityLight::isActive() const {
    std::lock_guard lock(shared_->mu);
    return shared_->active;
}

bool ActivityLight::isClosed() const {
    std::lock_guard lock(shared_->mu);
    return shared_->closed;
}

void ActivityLight::applyActive(bool active) {
    fill_ = active ? kActiveFill : kIdleFill;
    // Shown at once on either change, so going idle during a dark phase cannot leave the lamp
    // hidden.
    circleVisible_ = true;
    update();
}

void ActivityLight::blinkTick() {
    bool active, closed;
    {
        std::lock_guard lock(shared_->mu);
        active = shared_->active;
        closed = shared_->closed;
    }
    if (closed) {
        blink_.stop();
        return;
    }
    if (!active) {
        // setActive(false) already showed the idle circle.
        visiblePhase_ = true;
        return;
    }
    visiblePhase_ = !visiblePhase_;
    circleVisible_ = visiblePhase_;
    update();
}

QSize ActivityLight::sizeHint() const { return QSize(22, 22); }

void ActivityLight::paintEvent(QPaintEvent*) {
    if (!circleVisible_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kStroke, 1));
    p.setBrush(fill_);
    // A 14 x 14 lamp centred in its padded cell.
    const QRectF lamp(QPointF(width() / 2.0 - 7, height() / 2.0 - 7), QSizeF(14, 14));
    // Half a pixel off each side leaves a 13 x 13 outline, so the 1 px pen stays within the 14 x
    // 14 lamp.
    p.drawEllipse(lamp.adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace vx
