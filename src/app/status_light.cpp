/*
 * Draws one lamp per widget and lets a shared LampBlinker time the blinking of them all. State
 * changes and clicks set a lamp's nextFlip_ and then call reschedule(), which arms a single-shot
 * timer for the earliest one. When it fires, onTimeout() flips the lamps that are due and arms it
 * again. The blinker holds plain pointers, so a lamp must take itself out before it is destroyed.
 */
#include "app/status_light.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <limits>
#include <optional>

#include "app/server_row_text.h"

namespace vx {
namespace {

const QColor kStroke(51, 65, 85, 255);
const QColor kGreen(34, 197, 94, 255);
const QColor kAmber(245, 158, 11, 255);
constexpr int kDiameter = 14;
constexpr int kPad = 4;

}  // namespace

StatusLight::StatusLight(LampBlinker* blinker, QWidget* parent) : QWidget(parent), blinker_(blinker) {
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Click to pause or resume blinking."));
    if (blinker_) blinker_->add(this);
}

StatusLight::~StatusLight() {
    if (blinker_) blinker_->remove(this);
}

// 14 + 2 * 4 = 22 pixels a side; paintEvent() takes the padding off again, leaving a 14-pixel
// circle.
QSize StatusLight::sizeHint() const { return {kDiameter + 2 * kPad, kDiameter + 2 * kPad}; }

QColor StatusLight::fill() const { return connected_ ? kGreen : kAmber; }

void StatusLight::updateState(bool connected, const QString& ping) {
    if (closed_) return;
    // Read before connected_ changes, so that only a lamp that begins to blink gets a new
    // nextFlip_. Restarting the phase at each refresh would push the flip back: with a 1000 ms
    // interval and a refresh every 600 ms, it would never come.
    const bool wasBlinking = blinking();
    connected_ = connected;
    interval_ = blinkIntervalFromPing(ping.toStdString());
    if (blinking() && !wasBlinking) {
        // Start a fresh rhythm: shown first, hidden after one phase.
        visible_ = true;
        nextFlip_ = Clock::now() + interval_;
    }
    // A lamp that stops in its hidden phase would otherwise stay blank.
    if (!blinking()) visible_ = true;
    QWidget::update();
    if (blinker_) blinker_->reschedule();
}

void StatusLight::tapped() {
    if (closed_) return;
    // The choice is kept while disconnected and takes effect once the lamp connects.
    animated_ = !animated_;
    visible_ = true;
    if (blinking()) nextFlip_ = Clock::now() + interval_;
    QWidget::update();
    if (blinker_) blinker_->reschedule();
}

void StatusLight::close() {
    if (closed_) return;
    closed_ = true;
    visible_ = true;
    if (blinker_) blinker_->remove(this);
    blinker_ = nullptr;
}

void StatusLight::flip(Clock::time_point now) {
    visible_ = !visible_;
    // The interval is read afresh at every phase, as a new ping arrives.
    nextFlip_ = now + interval_;
    QWidget::update();
}

void StatusLight::paintEvent(QPaintEvent*) {
    if (!visible_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kStroke, 1));
    p.setBrush(fill());
    const qreal side = std::min(width(), height()) - 2 * kPad;
    p.drawEllipse(QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side));
}

void StatusLight::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        tapped();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

LampBlinker::LampBlinker(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &LampBlinker::onTimeout);
}

void LampBlinker::add(StatusLight* lamp) {
    lamps_.insert(lamp);
    reschedule();
}

void LampBlinker::remove(StatusLight* lamp) {
    lamps_.erase(lamp);
    reschedule();
}

void LampBlinker::reschedule() {
    using namespace std::chrono;
    std::optional<StatusLight::Clock::time_point> due;
    for (StatusLight* lamp : lamps_)
        if (lamp->blinking() && (!due || lamp->nextFlip_ < *due)) due = lamp->nextFlip_;
    if (!due) {
        timer_.stop();
        return;
    }
    // The cast drops fractions, so the timer can be set slightly early: 499.7 ms becomes 499. The
    // 2 ms horizon in onTimeout() still counts that lamp as due. An overdue lamp gives a negative
    // wait, which the clamp turns into 0.
    auto wait = duration_cast<milliseconds>(*due - StatusLight::Clock::now()).count();
    wait = std::clamp<long long>(wait, 0, std::numeric_limits<int>::max());
    timer_.start(static_cast<int>(wait));
}

void LampBlinker::onTimeout() {
    const auto now = StatusLight::Clock::now();
    // A lamp whose phase ends within a millisecond or two flips now, so
    // lamps with the same rhythm stay in step with one wake-up.
    const auto horizon = now + std::chrono::milliseconds(2);
    for (StatusLight* lamp : lamps_)
        if (lamp->blinking() && lamp->nextFlip_ <= horizon) lamp->flip(now);
    reschedule();
}

}  // namespace vx
