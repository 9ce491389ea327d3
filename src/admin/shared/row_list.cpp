/*
 * Sets up the list view and supplies the geometry, hit testing and painting for its rows. A click
 * goes through leftReleasePos to a point and through rowButtonAt to a button index. Hit testing
 * uses the rectangles of rowButtonRect, so buttons must be painted in those same rectangles to be
 * hit where they are seen. The paint functions change the painter's pen, font, brush or render
 * hints and do not restore them. The background has to be painted first, because its fill would
 * cover text and buttons.
 */
#include "admin/shared/row_list.h"

#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionViewItem>

namespace vx {

namespace {

constexpr int kGap = 6;
constexpr int kRightMargin = 12;
constexpr int kIconInset = 9;

}  // namespace

QListView* newRowListView(QAbstractItemModel* model, QAbstractItemDelegate* delegate) {
    auto* list = new QListView;
    // The view does not take ownership of the model or the delegate; both must outlive it or be
    // owned elsewhere.
    list->setModel(model);
    list->setItemDelegate(delegate);
    list->setUniformItemSizes(true);  // constant row height: fast with hundreds of rows
    // Without tracking, Qt reports mouse moves only while a button is held, and hovering over a
    // row would go unnoticed.
    list->setMouseTracking(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    return list;
}

// Works back from the right edge. For a row 400 wide and 80 high at (0, 0) with two buttons, the
// strip is 78 wide, right() is 399 and x0 is 309, so the buttons start at x 309 and 351, both at y
// 22.
QRect rowButtonRect(const QRect& rowRect, int index, int count) {
    const int strip = count * kRowButtonSize + (count - 1) * kGap;
    const int x0 = rowRect.right() - kRightMargin - strip;
    const int y = rowRect.top() + (rowRect.height() - kRowButtonSize) / 2;
    return {x0 + index * (kRowButtonSize + kGap), y, kRowButtonSize, kRowButtonSize};
}

// A point in a gap or margin belongs to no button, and a count of zero never matches.
std::optional<int> rowButtonAt(const QRect& rowRect, int count, const QPoint& pos) {
    for (int i = 0; i < count; ++i)
        if (rowButtonRect(rowRect, i, count).contains(pos)) return i;
    return std::nullopt;
}

std::optional<QPoint> leftReleasePos(QEvent* event) {
    if (event->type() != QEvent::MouseButtonRelease) return std::nullopt;
    // The cast is unchecked, so the type test above has to come first.
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return std::nullopt;
    return mouse->position().toPoint();
}

void paintRowBackground(QPainter* p, const QStyleOptionViewItem& option, int row) {
    const QPalette& pal = option.palette;
    // Selection wins over the odd-row shading; even unselected rows get no fill and keep what is
    // behind them.
    if (option.state & QStyle::State_Selected)
        p->fillRect(option.rect, pal.color(QPalette::Highlight).lighter(170));
    else if (row % 2)
        p->fillRect(option.rect, pal.color(QPalette::AlternateBase));
    p->setPen(pal.color(QPalette::Mid));
    p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
}

void paintRowLines(QPainter* p, const QStyleOptionViewItem& option, const QRect& text, const QString& title,
                   const QString& second, const QString& third) {
    // Integer division leaves up to two pixels unused at the bottom: a height of 50 gives three
    // lines of 16.
    const int line = text.height() / 3;
    QFont bold = option.font;
    bold.setBold(true);
    auto draw = [&](int i, const QFont& font, const QString& s) {
        p->setFont(font);
        p->drawText(QRect(text.left(), text.top() + i * line, text.width(), line), Qt::AlignVCenter,
                    QFontMetrics(font).elidedText(s, Qt::ElideRight, text.width()));
    };
    p->setPen(option.palette.color(QPalette::Text));
    draw(0, bold, title);
    draw(1, option.font, second);
    p->setPen(option.palette.color(QPalette::PlaceholderText));
    draw(2, option.font, third);
}

void paintRowButtonFace(QPainter* p, const QPalette& pal, const QRect& r, bool enabled, bool success) {
    QColor fill = success ? QColor(0x2e, 0x9e, 0x5b) : pal.color(QPalette::Button);
    if (!enabled) fill.setAlpha(90);
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(pal.color(QPalette::Mid));
    p->setBrush(fill);
    // One pixel less on the right and bottom keeps the outline inside the button's rectangle.
    p->drawRoundedRect(r.adjusted(0, 0, -1, -1), 6, 6);
}

void paintRowButton(QPainter* p, const QPalette& pal, const QRect& r, const QIcon& icon, bool enabled, bool success) {
    paintRowButtonFace(p, pal, r, enabled, success);
    // The inset of 9 on each side leaves 18 x 18 pixels for the icon in a 36 pixel button.
    icon.paint(p, r.adjusted(kIconInset, kIconInset, -kIconInset, -kIconInset), Qt::AlignCenter,
               enabled ? QIcon::Normal : QIcon::Disabled);
}

}  // namespace vx
