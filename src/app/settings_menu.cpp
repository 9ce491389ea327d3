/*
 * Builds the gear button and its menu once, from a SettingsMenuInfo whose empty members leave
 * their entries out. The menu is a child of the button, and the button is also the context object
 * of the actions' callbacks, so all of it goes away together. The About entry builds its text
 * through aboutText() only when chosen, from a copy of the same info.
 */
#include "app/settings_menu.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QToolButton>
#include <QUrl>

#include "ui/dialogs.h"
#include "ui/icons.h"

namespace vx {

QString aboutText(const SettingsMenuInfo& info) {
    QString text = QStringLiteral("Vexarin %1\nAdministers Linux servers over SSH.").arg(QCoreApplication::applicationVersion());
    if (!info.dataFolder.isEmpty()) text += QStringLiteral("\n\nData folder: %1").arg(info.dataFolder);
    if (!info.logFile.isEmpty()) text += QStringLiteral("\nLog file: %1").arg(info.logFile);
    return text;
}

QToolButton* newSettingsButton(QWidget* window, SettingsMenuInfo info) {
    auto* button = new QToolButton;
    button->setObjectName("settingsIcon");
    button->setIcon(yellowSettingsIcon());
    button->setToolTip("Zoom, data folder and log file, about Vexarin");
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setStyleSheet("QToolButton::menu-indicator { image: none; width: 0; }");

    // setMenu() does not take ownership, so the parent given here is what deletes the menu.
    auto* menu = new QMenu(button);
    menu->setObjectName("settingsMenu");
    // The shortcuts themselves are the window's; the menu only shows them.
    const struct {
        const char* label;
        QKeySequence keys;
        std::function<void()> run;
    } zoom[] = {
        {"Zoom In", QKeySequence(Qt::CTRL | Qt::Key_Plus), info.zoomIn},
        {"Zoom Out", QKeySequence(Qt::CTRL | Qt::Key_Minus), info.zoomOut},
        {"Actual Size", QKeySequence(Qt::CTRL | Qt::Key_0), info.resetZoom},
    };
    for (const auto& z : zoom) {
        // Calling an empty std::function throws, so a zoom step without a callback gets no entry.
        if (!z.run) continue;
        QAction* action = menu->addAction(z.label, button, z.run);
        action->setShortcut(z.keys);
        action->setShortcutContext(Qt::WidgetShortcut);  // the window owns the real shortcuts
    }
    if (!menu->actions().isEmpty()) menu->addSeparator();
    if (!info.dataFolder.isEmpty()) {
        // The path is copied into the lambda because info is gone by the time the entry is chosen.
        menu->addAction("Open Data Folder", button, [folder = info.dataFolder] {
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        });
    }
    if (!info.logFile.isEmpty()) {
        menu->addAction("Open Log File", button, [file = info.logFile] {
            QDesktopServices::openUrl(QUrl::fromLocalFile(file));
        });
    }
    // window is held as a plain pointer and must outlive the button.
    menu->addAction("About Vexarin", button, [window, info] { showInfoDialog(window, "About Vexarin", aboutText(info)); });
    button->setMenu(menu);
    return button;
}

}  // namespace vx
