// The window's one-line status, which pages reach without knowing the
// window: the main window names its status label kWindowStatusName, and
// work that outlives its page reports there.
#pragma once

#include <QString>

class QWidget;

namespace vx {

inline constexpr const char* kWindowStatusName = "statusText";

// Sets the status line of the window that holds `widget`; nothing when
// that window has none.
void showWindowStatus(QWidget* widget, const QString& text);

}  // namespace vx
