// The gear in the page sidebar's title row: a menu of what applies to the
// whole app (zoom, where the log and data live, about), so the icon that
// looks like a button is one.
#pragma once

#include <QString>

#include <functional>

class QToolButton;
class QWidget;

namespace vx {

struct SettingsMenuInfo {
    QString dataFolder;  // the app's data folder, empty when unknown
    QString logFile;     // the log file, empty when it is not open
    std::function<void()> zoomIn, zoomOut, resetZoom;  // the window's zoom
};

// A flat tool button named "settingsIcon" with the gear and the menu.
QToolButton* newSettingsButton(QWidget* window, SettingsMenuInfo info);

// The "About" text: version, data folder and log file.
QString aboutText(const SettingsMenuInfo& info);

}  // namespace vx
