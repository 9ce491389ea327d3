/*
 * Builds the system page's cards from painted backdrops, labels and a ring chart. systemUsageCard
 * turns used and total bytes into a ratio for the ring and into three amounts beside it. The ring
 * paints its arc itself, while the percentage is a child label that Qt draws on top. The card
 * functions return widgets without a parent, so the caller has to place them in a layout or
 * otherwise own them.
 */
#include "admin/system/system_cards.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "admin/system/system_probe.h"
#include "admin/system/system_usage.h"
#include "ui/placeholder.h"
#include "ui/qt_text.h"
#include "ui/theme.h"

namespace vx {
namespace {
const QColor kInfoCardFill{24, 28, 35, 255};
const QColor kUsageCardFill{18, 22, 29, 255};
// A share of the outer radius; ringPixel uses the same 0.52, so the two must change together.
constexpr double kHoleRatio = 0.52;
constexpr int kRingSide = 140;


}  // namespace

CardFrame::CardFrame(QColor fill, int radius, QWidget* parent) : QWidget(parent), fill_(fill), radius_(radius) {}

void CardFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Without this the default pen would draw an outline around the fill.
    p.setPen(Qt::NoPen);
    p.setBrush(fill_);
    p.drawRoundedRect(QRectF(rect()), radius_, radius_);
}

// The ratio is fixed for the widget's life, so the label's text is set once here. The clamp keeps
// both the arc and the percentage within 0 to 100 %.
RingChart::RingChart(double ratio, QColor usedColor, QWidget* parent)
    : QWidget(parent), ratio_(std::clamp(ratio, 0.0, 1.0)), usedColor_(usedColor) {
    setObjectName("ringChart");
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    fitToFont();
    percent_ = new QLabel(percentText());
    percent_->setObjectName("ringPercent");
    percent_->setAlignment(Qt::AlignCenter);
    QFont f = percent_->font();
    f.setBold(true);
    percent_->setFont(f);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(percent_, 0, Qt::AlignCenter);
}

// A font 1.5 times the base size gives a side of 210. Smaller fonts keep 140, and so does a font
// sized in pixels, for which Qt reports a point size of -1.
void RingChart::fitToFont() {
    const double scale = std::max(1.0, font().pointSizeF() / ScalableTheme::kBaseFontPointSize);
    const int side = static_cast<int>(std::lround(kRingSide * scale));
    setMinimumSize(side, side);
}

void RingChart::changeEvent(QEvent* event) {
    // A changed minimum size makes the surrounding layout run again, so the ring follows the zoom
    // without further calls.
    if (event->type() == QEvent::FontChange) fitToFont();
    QWidget::changeEvent(event);
}

QString RingChart::percentText() const { return q(usagePercentText(ratio_)); }

void RingChart::paintEvent(QPaintEvent*) {
    // The ring's geometry is the pixel rule of usage charts: centre at
    // ((w-1)/2, (h-1)/2), outer radius min(cx, cy) - 1, hole 52 %; drawn
    // as antialiased paths instead of per pixel.
    const double cx = (width() - 1) * 0.5, cy = (height() - 1) * 0.5;
    const double r = std::min(cx, cy) - 1;
    // Happens when the width or height is 3 pixels or less; there is no ring to draw then.
    if (r <= 0) return;
    const QPointF centre(cx, cy);
    QPainterPath hole;
    hole.addEllipse(centre, r * kHoleRatio, r * kHoleRatio);
    QPainterPath ring;
    ring.addEllipse(centre, r, r);
    ring = ring.subtracted(hole);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The whole ring is laid down in the free colour first and the used part is painted over it.
    p.fillPath(ring, kFreeColor);
    if (ratio_ <= 0) return;
    QPainterPath used;
    // A full ring needs no slice, which avoids edges running to the centre and back.
    if (ratio_ >= 1) {
        used = ring;
    } else {
        // Qt's angles run counter-clockwise from three o'clock; six o'clock is -90.
        const QRectF box(cx - r, cy - r, 2 * r, 2 * r);
        // Makes a pie slice from the centre and then cuts the hole out of it. A ratio of 0.25
        // sweeps 90 degrees from six o'clock and ends at three o'clock; a positive sweep runs
        // counter-clockwise.
        used.moveTo(centre);
        used.arcTo(box, -90, ratio_ * 360);
        used.closeSubpath();
        used = used.subtracted(hole);
    }
    p.fillPath(used, usedColor_);
}

QWidget* systemInfoCard(const QString& title, const QString& value) {
    auto* card = new CardFrame(kInfoCardFill, 8);
    card->setObjectName("infoCard");
    auto* box = new QVBoxLayout(card);
    box->setContentsMargins(12, 10, 12, 10);
    box->setSpacing(4);
    auto* t = boldLabel(title);
    t->setObjectName("cardTitle");
    auto* v = new QLabel(value);
    v->setObjectName("cardValue");
    v->setWordWrap(true);
    v->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->addWidget(t);
    box->addWidget(v);
    // Takes up spare height, so title and value stay at the top when the card is stretched.
    box->addStretch(1);
    return card;
}

// When used exceeds total, the ring is full and Free shows "0 B", while Used still shows the real
// amount.
QWidget* systemUsageCard(const QString& title, uint64_t used, uint64_t total, const QColor& usedColor) {
    auto* card = new CardFrame(kUsageCardFill, 10);
    card->setObjectName("usageCard");
    auto* chart = new RingChart(usageRatio(used, total), usedColor);

    auto* stats = new QVBoxLayout;
    stats->setSpacing(6);
    auto* t = boldLabel(title);
    t->setObjectName("cardTitle");
    t->setWordWrap(true);
    // Together with the stretch at the end this centres the texts vertically beside the ring.
    stats->addStretch(1);
    stats->addWidget(t);
    // Each name becomes the object name of its label, by which style sheets or findChild can reach
    // it.
    const struct {
        const char* name;
        const char* label;
        uint64_t bytes;
    } lines[] = {
        {"usedText", "Used: ", used},
        {"totalText", "Total: ", total},
        {"freeText", "Free: ", usageFreeBytes(used, total)},
    };
    for (const auto& line : lines) {
        auto* label = new QLabel(line.label + q(formatBytes(line.bytes)));
        label->setObjectName(line.name);
        stats->addWidget(label);
    }
    stats->addStretch(1);

    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 12, 16, 12);
    row->setSpacing(16);
    row->addWidget(chart, 0, Qt::AlignVCenter);
    // Until this call stats has no parent widget; adding it to the card's layout makes its labels
    // children of the card.
    row->addLayout(stats, 1);
    return card;
}

}  // namespace vx
