#include "app/screen_metrics.h"

#include <QGuiApplication>
#include <QScreen>

namespace vx {

void hideConsoleWindow() {
    // A Linux desktop starts GUI programs without a console window of their
    // own; a terminal the user started us from is theirs and stays.
}

QSizeF windowSizeForScreen(unsigned width, unsigned height) {
    if (width == 0 || height == 0) return QSizeF(1440, 900);
    // Computed in single precision, unclamped.
    return QSizeF(static_cast<float>(width) * 0.5f, static_cast<float>(height) * 0.7f);
}

QSizeF defaultWindowSize() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return windowSizeForScreen(0, 0);
    const QRect g = screen->geometry();
    return windowSizeForScreen(static_cast<unsigned>(std::max(0, g.width())),
                               static_cast<unsigned>(std::max(0, g.height())));
}

}  // namespace vx
