/*
 * Maps AppIcon values to SVG paths in the compiled-in resources and hands out icons built from
 * them. Both public functions register the resources first, so callers need no set-up step and may
 * start with either.
 */
#include "app/icons.h"

#include <QHash>

// The icons live in a static library, whose resource initialiser the linker
// would drop as unreferenced; register them explicitly on first use.
static void initIconResources() {
    // A function-local static is initialised once, even under concurrent first calls. The function
    // stays outside namespace vx because Q_INIT_RESOURCE declares an external function and does
    // not link from inside a namespace.
    static const bool done = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    (void)done;
}

namespace vx {

QString iconResource(AppIcon icon) {
    // Stays empty for a value no case matches, which yields the bare prefix ":/icons/";
    // AppIcon::Search yields ":/icons/theme-search.svg".
    const char* file = "";
    switch (icon) {
    case AppIcon::OrangeSSH: file = "orange-ssh.svg"; break;
    case AppIcon::YellowFolder: file = "yellow-folder.svg"; break;
    case AppIcon::YellowFolderOpen: file = "yellow-folder-open.svg"; break;
    case AppIcon::LightBlueFirewall: file = "lightblue-firewall.svg"; break;
    case AppIcon::GreenServices: file = "green-services.svg"; break;
    case AppIcon::PurpleLog: file = "purple-log.svg"; break;
    case AppIcon::YellowSettings: file = "yellow-settings.svg"; break;
    case AppIcon::RedTrash: file = "red-trash.svg"; break;
    case AppIcon::Storage: file = "theme-storage.svg"; break;
    case AppIcon::Download: file = "theme-download.svg"; break;
    case AppIcon::Computer: file = "theme-computer.svg"; break;
    case AppIcon::History: file = "theme-history.svg"; break;
    case AppIcon::Account: file = "theme-account.svg"; break;
    case AppIcon::Info: file = "theme-info.svg"; break;
    case AppIcon::ContentAdd: file = "theme-content-add.svg"; break;
    case AppIcon::ViewRefresh: file = "theme-view-refresh.svg"; break;
    case AppIcon::DocumentCreate: file = "theme-document-create.svg"; break;
    case AppIcon::Search: file = "theme-search.svg"; break;
    }
    initIconResources();
    return QStringLiteral(":/icons/") + QString::fromLatin1(file);
}

QIcon appIcon(AppIcon icon) {
    initIconResources();
    // QIcon shares its rendered pixmaps between copies; keep one per icon.
    static QHash<int, QIcon> cache;
    auto it = cache.find(static_cast<int>(icon));
    if (it == cache.end()) it = cache.insert(static_cast<int>(icon), QIcon(iconResource(icon)));
    // Returned by value, so a later insert that rehashes the table cannot invalidate what a caller
    // holds.
    return *it;
}

}  // namespace vx
