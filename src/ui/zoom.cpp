/*
 * Requests from the wheel and the inline setters meet in applyScale, which limits the factor,
 * drops changes too small to matter, saves the rest and then calls the change handler. The
 * starting factor is taken as given: the constructor neither limits, saves nor reports it.
 */
#include "ui/zoom.h"

#include <QSettings>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "ui/app_identity.h"

namespace vx {

float clampScale(float scale) {
    double s = static_cast<double>(scale);
    return static_cast<float>(std::clamp(s, kMinScale, kMaxScale));
}

float scaleFromPreference(const QVariant& stored) {
    bool ok = false;
    double s = stored.toDouble(&ok);
    if (!ok || !std::isfinite(s)) return 1.0f;
    float f = static_cast<float>(s);
    // Compared in single precision like the stored factor, so a stored 0.8
    // (0.800000011920929 as a float) counts as inside the range.
    if (f < static_cast<float>(kMinScale) || f > static_cast<float>(kMaxScale)) return 1.0f;
    return f;
}

ZoomContainer::ZoomContainer(QWidget* content, float initialScale, ChangeHandler onChanged, QWidget* parent)
    : QWidget(parent), content_(content), scale_(initialScale), onChanged_(std::move(onChanged)) {
    setObjectName("zoomRoot");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content_);
}

void ZoomContainer::applyScale(float wanted) {
    float next = clampScale(wanted);
    // At 2.0, zoomIn asks for 2.1, gets 2.0 back from clampScale and ends here, so nothing is
    // saved or reported.
    if (std::fabs(next - scale_) < 0.001f) return;
    scale_ = next;
    QSettings().setValue(kPrefUiScale, static_cast<double>(next));
    if (onChanged_) onChanged_(next);
}

void ZoomContainer::wheelEvent(QWheelEvent* event) {
    if (!(event->modifiers() & Qt::ShiftModifier)) {
        event->ignore();
        return;
    }
    // Some systems turn Shift + wheel into a horizontal scroll.
    const QPoint d = event->angleDelta();
    // One event is one step, however large its delta: -120 and -240 both add 0.1.
    const int delta = d.y() != 0 ? d.y() : d.x();
    if (delta < 0) zoomIn();
    else if (delta > 0) zoomOut();
    event->accept();
}

}  // namespace vx
