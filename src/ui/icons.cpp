/*
 * Turns an AppIcon into the path of its SVG resource or into a QIcon that draws it. Both ways
 * register the compiled-in resources first. appIcon() builds a QIcon from the path, wraps it in an
 * engine that fades disabled icons, and keeps the result in a static table. Direct painting and
 * pixmap requests in that engine end in the same paint(), so a button looks the same by either
 * route.
 */
#include "ui/icons.h"

#include <QHash>
#include <QIconEngine>
#include <QPainter>

// The icons live in a static library, whose resource initialiser the linker
// would drop as unreferenced; register them explicitly on first use.
static void initIconResources() {
    // The static's initialiser runs once, however often this is called. Q_INIT_RESOURCE cannot be
    // used inside a namespace, so this function has to stay outside vx.
    static const bool done = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    (void)done;
}

namespace vx {

namespace {

// The style's own disabled look greys an icon, which leaves the light
// theme icons as bright as before: a disabled button looked enabled.
// Drawn faded instead, every icon shows its state.
class FadedWhenDisabled : public QIconEngine {
public:
    explicit FadedWhenDisabled(QIcon base) : base_(std::move(base)) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // The painter may be the caller's own, so the lowered opacity must not outlast this call.
        painter->save();
        // Multiplied, not set: a painter already at 0.5 draws a disabled icon at 0.175.
        if (mode == QIcon::Disabled) painter->setOpacity(painter->opacity() * 0.35);
        // Disabled is passed on as Normal; otherwise the base icon would add the style's grey to
        // the fading.
        base_.paint(painter, rect, Qt::AlignCenter, mode == QIcon::Disabled ? QIcon::Normal : mode, state);
        painter->restore();
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return base_.actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        // A 24 x 24 request at scale 2 gives 48 x 48 real pixels; marked with ratio 2 below, they
        // still show as 24 x 24.
        QPixmap pm(size * scale);
        pm.fill(Qt::transparent);
        {
            // The painter must end before the pixmap is returned, hence the inner block.
            QPainter p(&pm);
            paint(&p, QRect(QPoint(0, 0), pm.size()), mode, state);
        }
        // Set only after painting: earlier, the painter would work in logical units and the
        // 48-pixel rect would overflow the pixmap.
        pm.setDevicePixelRatio(scale);
        return pm;
    }
    QIconEngine* clone() const override { return new FadedWhenDisabled(base_); }

private:
    QIcon base_;
};

}  // namespace

QString iconResource(AppIcon icon) {
    const char* file = "";
    switch (icon) {
    case AppIcon::OrangeSSH: file = "orange-ssh.svg"; break;
    case AppIcon::YellowFolder: file = "yellow-folder.svg"; break;
    case AppIcon::YellowFolderOpen: file = "yellow-folder-open.svg"; break;
    case AppIcon::LightBlueFirewall: file = "lightblue-firewall.svg"; break;
    case AppIcon::GreenServices: file = "green-services.svg"; break;
    case AppIcon::PurpleLog: file = "purple-log.svg"; break;
    case AppIcon::TealFleet: file = "teal-fleet.svg"; break;
    case AppIcon::YellowSettings: file = "yellow-settings.svg"; break;
    case AppIcon::RedTrash: file = "red-trash.svg"; break;
    case AppIcon::Storage: file = "theme-storage.svg"; break;
    case AppIcon::Download: file = "theme-download.svg"; break;
    case AppIcon::Computer: file = "theme-computer.svg"; break;
    case AppIcon::History: file = "theme-history.svg"; break;
    case AppIcon::Account: file = "theme-account.svg"; break;
    case AppIcon::Info: file = "theme-info.svg"; break;
    case AppIcon::ContentAdd: file = "theme-content-add.svg"; break;
    case AppIcon::ContentCopy: file = "theme-content-copy.svg"; break;
    case AppIcon::ViewRefresh: file = "theme-view-refresh.svg"; break;
    case AppIcon::DocumentCreate: file = "theme-document-create.svg"; break;
    case AppIcon::Search: file = "theme-search.svg"; break;
    case AppIcon::File: file = "theme-file.svg"; break;
    case AppIcon::MediaPause: file = "theme-media-pause.svg"; break;
    case AppIcon::MediaPlay: file = "theme-media-play.svg"; break;
    case AppIcon::Delete: file = "theme-delete.svg"; break;
    case AppIcon::CheckBoxChecked: file = "theme-checkbox-checked.svg"; break;
    case AppIcon::CheckBoxBlank: file = "theme-checkbox-blank.svg"; break;
    case AppIcon::RedPackageRemove: file = "red-package-remove.svg"; break;
    case AppIcon::Close: file = "theme-close.svg"; break;
    case AppIcon::Question: file = "theme-question.svg"; break;
    case AppIcon::Warning: file = "theme-warning.svg"; break;
    case AppIcon::ErrorSign: file = "theme-error.svg"; break;
    }
    initIconResources();
    return QStringLiteral(":/icons/") + QString::fromLatin1(file);
}

QIcon appIcon(AppIcon icon) {
    initIconResources();
    // QIcon shares its rendered pixmaps between copies; keep one per icon.
    static QHash<int, QIcon> cache;
    auto it = cache.find(static_cast<int>(icon));
    // The outer QIcon owns the engine; later calls for the same icon return a copy of the kept
    // one.
    if (it == cache.end()) it = cache.insert(static_cast<int>(icon), QIcon(new FadedWhenDisabled(QIcon(iconResource(icon)))));
    return *it;
}

}  // namespace vx
