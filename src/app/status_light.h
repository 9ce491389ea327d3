// StatusLight: the connection lamp of one server row, a 14 x 14 circle
// (green when the server answered over SSH, amber otherwise) that blinks
// while connected, with half-periods derived from the ping time. A click
// freezes or resumes the blinking of that lamp.
//
// All lamps are driven by one LampBlinker: a single GUI-thread timer that
// wakes at the next due phase change of any lamp, so fifty lamps cost one
// timer and no threads. Lamps live and change on the GUI thread only.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <set>

namespace vx {

class LampBlinker;

class StatusLight : public QWidget {
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;

    explicit StatusLight(LampBlinker* blinker, QWidget* parent = nullptr);
    ~StatusLight() override;

    // New state from a refresh; the blink interval follows `ping`.
    void updateState(bool connected, const QString& ping);
    // A click: freeze or resume blinking.
    void tapped();
    // Stops blinking for good. Idempotent.
    void close();

    bool connected() const { return connected_; }
    bool animated() const { return animated_; }
    bool closed() const { return closed_; }
    bool circleVisible() const { return visible_; }
    std::chrono::milliseconds interval() const { return interval_; }
    QColor fill() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    friend class LampBlinker;
    bool blinking() const { return connected_ && animated_ && !closed_; }
    // Called by the blinker when the lamp's phase is due.
    void flip(Clock::time_point now);

    QPointer<LampBlinker> blinker_;
    bool connected_ = false;
    bool animated_ = true;
    bool closed_ = false;
    bool visible_ = true;
    std::chrono::milliseconds interval_{1000};
    Clock::time_point nextFlip_{};
};

class LampBlinker : public QObject {
    Q_OBJECT

public:
    explicit LampBlinker(QObject* parent = nullptr);

    void add(StatusLight* lamp);
    void remove(StatusLight* lamp);
    // A lamp's blinking state or interval changed: plan the next wake-up.
    void reschedule();

    int lampCount() const { return static_cast<int>(lamps_.size()); }
    bool timerActive() const { return timer_.isActive(); }

private:
    void onTimeout();

    std::set<StatusLight*> lamps_;
    QTimer timer_;
};

}  // namespace vx
