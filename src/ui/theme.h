// The application theme: one dark palette, one style sheet and one font,
// all derived from the zoom factor. Installing it again after a zoom
// change re-polishes every widget, so paddings, icon sizes and text grow
// together. Widgets that set their own explicit font (the terminal and log
// areas) keep it: only inherited fonts follow the application font.
#pragma once

#include <QColor>
#include <QString>

class QApplication;
class QFrame;
class QWidget;

namespace vx {

// Colours shared by widgets that paint themselves.
namespace colors {
inline const QColor kWindow{0x0f, 0x17, 0x24};       // page content
inline const QColor kSidebar{0x0b, 0x11, 0x1c};      // side columns
inline const QColor kSurface{0x17, 0x21, 0x33};      // buttons, inputs
inline const QColor kBorder{0x24, 0x30, 0x45};
inline const QColor kText{0xe5, 0xe9, 0xf0};
inline const QColor kMutedText{0x94, 0xa3, 0xb8};
inline const QColor kAccent{0x3b, 0x82, 0xf6};       // importance "high"
inline const QColor kSuccess{0x16, 0xa3, 0x4a};      // importance "success"
inline const QColor kWarning{0xd9, 0x77, 0x06};      // importance "warning"
inline const QColor kError{0xf8, 0x71, 0x71};        // what went wrong, on the dark window
}  // namespace colors

// How prominent a button is drawn: success = green, high = accent,
// warning = amber, low = flat, medium = the normal raised button.
enum class Importance { Medium, High, Success, Low, Warning };
const char* importanceName(Importance importance);

// A 1 px horizontal rule in the theme's border colour.
QFrame* newSeparator();

class ScalableTheme {
public:
    // Point size of ordinary text at zoom 1.0.
    static constexpr double kBaseFontPointSize = 10.0;

    explicit ScalableTheme(float scale = 1.0f) : scale_(scale) {}

    float scale() const { return scale_; }
    void setScale(float scale) { scale_ = scale; }

    // A size of the default theme at this zoom: `base` x scale, or `base`
    // when the scale is 0 or negative.
    double size(double base) const;
    int px(double base) const;

    // Font, palette and style sheet on the whole application.
    void install(QApplication& app) const;

    QString styleSheet() const;

private:
    float scale_;
};

// Re-polishes a widget after a dynamic property used by the style sheet
// (importance, alignment) changed.
void repolish(QWidget* widget);

}  // namespace vx
