// ActivityLight: the small lamp in the sidebar's title row. Steady dark
// grey while idle; blinks green (350 ms on, 350 ms off) while any app
// activity runs. setActive() may be called from any thread (it is the
// activity receiver); drawing always happens on the GUI thread.
#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace vx {

class ActivityLight : public QWidget {
    Q_OBJECT

public:
    static inline const QColor kStroke{15, 23, 42, 255};
    static inline const QColor kIdleFill{55, 65, 81, 255};
    static inline const QColor kActiveFill{34, 197, 94, 255};
    static constexpr int kBlinkMs = 350;

    explicit ActivityLight(QWidget* parent = nullptr);
    ~ActivityLight() override;

    // Thread-safe; the repaint is queued onto the GUI thread.
    void setActive(bool active);
    // Stops blinking for good; idempotent.
    void close();

    // A receiver for setAppActivityHandler() that stays safe to call after
    // this widget is gone.
    std::function<void(bool)> activityReceiver() const;

    bool isActive() const;
    bool isClosed() const;
    bool circleVisible() const { return circleVisible_; }
    QColor fill() const { return fill_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Shared;
    void applyActive(bool active);
    void blinkTick();

    std::shared_ptr<Shared> shared_;
    QTimer blink_;
    bool visiblePhase_ = true;
    bool circleVisible_ = true;
    QColor fill_ = kIdleFill;
};

}  // namespace vx
