// The application's icons: 24 x 24 single-path SVGs compiled in as Qt
// resources (":/icons/..."). The coloured ones mark pages and actions; the
// neutral "theme" ones stand for the generic toolkit icons (add, refresh,
// edit, ...) so every icon shares one drawing style on every desktop.
#pragma once

#include <QIcon>
#include <QString>

namespace vx {

enum class AppIcon {
    OrangeSSH,
    YellowFolder,
    YellowFolderOpen,
    LightBlueFirewall,
    GreenServices,
    PurpleLog,
    TealFleet,
    YellowSettings,
    RedTrash,
    RedPackageRemove,  // uninstall a package, unlike Delete/Close on a record
    // Neutral theme icons.
    Storage,
    Download,
    Computer,
    History,
    Account,
    Info,
    ContentAdd,
    ContentCopy,
    ViewRefresh,
    DocumentCreate,
    Search,
    File,
    MediaPause,
    MediaPlay,
    Delete,
    CheckBoxChecked,
    CheckBoxBlank,
    Close,
    // Message boxes, in place of the platform's own.
    Question,
    Warning,
    ErrorSign,
};

// Resource path of an icon, e.g. ":/icons/orange-ssh.svg".
QString iconResource(AppIcon icon);
QIcon appIcon(AppIcon icon);

inline QIcon orangeSSHIcon() { return appIcon(AppIcon::OrangeSSH); }
inline QIcon yellowFolderIcon() { return appIcon(AppIcon::YellowFolder); }
inline QIcon yellowFolderOpenIcon() { return appIcon(AppIcon::YellowFolderOpen); }
inline QIcon lightBlueFirewallIcon() { return appIcon(AppIcon::LightBlueFirewall); }
inline QIcon greenServicesIcon() { return appIcon(AppIcon::GreenServices); }
inline QIcon purpleLogIcon() { return appIcon(AppIcon::PurpleLog); }
inline QIcon yellowSettingsIcon() { return appIcon(AppIcon::YellowSettings); }
inline QIcon redTrashIcon() { return appIcon(AppIcon::RedTrash); }

}  // namespace vx
