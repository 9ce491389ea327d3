#include "ui/app_identity.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace vx {

void configureApplicationIdentity() {
    QCoreApplication::setOrganizationName("com.morlenby");
    QCoreApplication::setOrganizationDomain("morlenby.com");
    QCoreApplication::setApplicationName("tarnvelle");
    // Wayland compositors and task bars match windows by this id.
    QGuiApplication::setDesktopFileName(kAppIdentifier);
}

}  // namespace vx
