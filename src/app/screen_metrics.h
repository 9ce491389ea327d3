// Platform layer for the few calls that differ by desktop system. On
// Windows the console window is hidden and the screen is measured with the
// system metrics; on Linux there is no console to hide and the screen comes
// from Qt's primary screen.
#pragma once

#include <QSizeF>

namespace vx {

// Hides a console window the process was started with (no-op on Linux).
void hideConsoleWindow();

// Initial window size for a primary screen of the given pixels: half the
// width and 70% of the height, or 1440 x 900 when either is unknown (0).
QSizeF windowSizeForScreen(unsigned width, unsigned height);

// windowSizeForScreen() for the primary screen (needs a QGuiApplication).
QSizeF defaultWindowSize();

}  // namespace vx
