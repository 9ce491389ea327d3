// Zoom: the main window's root container keeps the zoom factor (0.8 to
// 2.0), stores every accepted change in the "ui.scale" preference and tells
// the window, which re-installs the theme at the new scale.
#pragma once

#include <QWidget>

#include <functional>

namespace vx {

inline constexpr double kMinScale = 0.8;
inline constexpr double kMaxScale = 2.0;
inline constexpr double kScaleStep = 0.1;

// The factor limited to [0.8, 2.0] (computed in double precision).
float clampScale(float scale);

// The factor read from the "ui.scale" preference value: 1.0 when it is
// missing, not a number, or outside [0.8, 2.0].
float scaleFromPreference(const QVariant& stored);

class ZoomContainer : public QWidget {
    Q_OBJECT

public:
    using ChangeHandler = std::function<void(float)>;

    ZoomContainer(QWidget* content, float initialScale, ChangeHandler onChanged, QWidget* parent = nullptr);

    float scale() const { return scale_; }
    QWidget* content() const { return content_; }

    void setScale(float scale) { applyScale(scale); }
    void zoomIn() { applyScale(scale_ + kScaleStep); }
    void zoomOut() { applyScale(scale_ - kScaleStep); }
    void resetZoom() { applyScale(1.0f); }

protected:
    // Shift + wheel zooms; the container only sees wheel events that no
    // scrollable child took.
    void wheelEvent(QWheelEvent* event) override;

private:
    void applyScale(float wanted);

    QWidget* content_;
    float scale_;
    ChangeHandler onChanged_;
};

}  // namespace vx
