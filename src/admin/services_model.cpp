/*
 * Shows services as a flat list, each row painted with three lines of text on the left and a strip
 * of buttons on the right. The model owns the rows and decides from a row's state and a busy
 * callback whether a button is enabled or green. The delegate reads that model directly by row
 * number rather than through data(), so the view's indexes must have the same row order as the
 * model. Painting, clicks and tooltips share one rectangle function, which keeps what is drawn and
 * what reacts in step. A click leaves through the handler given to the delegate.
 */
#include "admin/services_model.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

#include "admin/services_display.h"
#include "app/icons.h"

namespace vx {

namespace {

// Button side and the space between buttons, in pixels; buttonRect derives the whole strip from
// these two.
constexpr int kButton = 36;
constexpr int kGap = 6;

const char* buttonTip(ServiceButton b) {
    switch (b) {
        case ServiceButton::Start: return "Start this service.";
        case ServiceButton::Stop: return "Stop this service.";
        case ServiceButton::Restart: return "Restart this service.";
        case ServiceButton::Toggle: return "Enable or disable this service.";
        case ServiceButton::Edit: return "Edit this service unit file.";
    }
    return "";
}

// Toggle gets a null icon because paint() draws its check box by hand.
QIcon buttonIcon(ServiceButton b) {
    QStyle* style = QApplication::style();
    switch (b) {
        case ServiceButton::Start: return style->standardIcon(QStyle::SP_MediaPlay);
        case ServiceButton::Stop: return style->standardIcon(QStyle::SP_MediaStop);
        case ServiceButton::Restart: return appIcon(AppIcon::ViewRefresh);
        case ServiceButton::Edit: return appIcon(AppIcon::DocumentCreate);
        case ServiceButton::Toggle: break;
    }
    return {};
}

}  // namespace

ServicesModel::ServicesModel(std::function<bool(const std::string&)> isBusy, QObject* parent)
    : QAbstractListModel(parent), isBusy_(std::move(isBusy)) {}

// The reset makes views drop their indexes, and pointers returned earlier by row() are no longer
// valid afterwards.
void ServicesModel::setRows(std::vector<ServiceInfo> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// Returns null for an index out of range, including the -1 of an invalid QModelIndex, so callers
// test the pointer instead of the index. The pointer is into rows_ and lasts until the next
// setRows().
const ServiceInfo* ServicesModel::row(int index) const {
    if (index < 0 || index >= static_cast<int>(rows_.size())) return nullptr;
    return &rows_[static_cast<size_t>(index)];
}

void ServicesModel::refreshAll() {
    // Announces a change to every row without replacing them, which repaints buttons after the
    // busy state has changed. With no rows the last index would be -1, hence the test.
    if (!rows_.empty()) emit dataChanged(this->index(0), this->index(rowCount() - 1));
}

int ServicesModel::rowCount(const QModelIndex& parent) const {
    // A list has no children, so a valid parent reports none.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ServicesModel::data(const QModelIndex& index, int role) const {
    const ServiceInfo* s = row(index.row());
    if (!s) return {};
    if (role == Qt::DisplayRole) return QString::fromStdString(s->name);
    if (role == Qt::ToolTipRole) return QString::fromStdString(serviceDescriptionText(*s));
    return {};
}

bool ServicesModel::busy(int index) const {
    const ServiceInfo* s = row(index);
    // Busy state is asked for by service name at each call and not stored here; an empty callback
    // means nothing is busy.
    return s && isBusy_ && isBusy_(s->name);
}

// A busy service disables all its buttons at once. Otherwise only Edit depends on the service, as
// it needs a unit file.
bool ServicesModel::buttonEnabled(int index, ServiceButton button) const {
    const ServiceInfo* s = row(index);
    if (!s || busy(index)) return false;
    return button != ServiceButton::Edit || serviceHasUnitFile(*s);
}

// Decides which buttons are green: an active service lights both Start and Restart, a stopped one
// Stop, an enabled one Toggle. Edit has no state to show.
bool ServicesModel::buttonSuccess(int index, ServiceButton button) const {
    const ServiceInfo* s = row(index);
    if (!s) return false;
    switch (button) {
        case ServiceButton::Start:
        case ServiceButton::Restart: return isServiceActive(*s);
        case ServiceButton::Stop: return isServiceStopped(*s);
        case ServiceButton::Toggle: return isServiceEnabled(*s);
        case ServiceButton::Edit: return false;
    }
    return false;
}

ServicesDelegate::ServicesDelegate(const ServicesModel& model, Handler onButton, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), onButton_(std::move(onButton)) {}

// The enum's value is the button's position from the left, so reordering ServiceButton reorders
// the strip. Five buttons take 5 * 36 + 4 * 6 = 204 pixels. In a row 800 wide starting at 0,
// right() is 799, so the first button starts at 799 - 12 - 204 = 583 and the last at 583 + 4 * 42
// = 751.
QRect ServicesDelegate::buttonRect(const QRect& rowRect, ServiceButton b) {
    // Right-aligned strip of buttons, vertically centred.
    const int strip = kServiceButtonCount * kButton + (kServiceButtonCount - 1) * kGap;
    const int x0 = rowRect.right() - 12 - strip;
    const int y = rowRect.top() + (rowRect.height() - kButton) / 2;
    return {x0 + static_cast<int>(b) * (kButton + kGap), y, kButton, kButton};
}

void ServicesDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const ServiceInfo* s = model_.row(index.row());
    if (!s) return;
    // Paired with the restore() at the end, so pens, fonts and hints set for this row do not leak
    // into the next one.
    p->save();
    const QPalette& pal = option.palette;
    if (option.state & QStyle::State_Selected)
        p->fillRect(option.rect, pal.color(QPalette::Highlight).lighter(170));
    else if (index.row() % 2)
        p->fillRect(option.rect, pal.color(QPalette::AlternateBase));
    p->setPen(pal.color(QPalette::Mid));
    p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());

    // Left half: name (bold), states, description.
    const QRect text = option.rect.adjusted(12, 6, -(option.rect.width() / 2), -6);
    // Three equal text lines: a row 60 high leaves 48 after the margins, so 16 each.
    const int line = text.height() / 3;
    QFont bold = option.font;
    bold.setBold(true);
    p->setPen(pal.color(QPalette::Text));
    p->setFont(bold);
    QFontMetrics bm(bold);
    p->drawText(QRect(text.left(), text.top(), text.width(), line), Qt::AlignVCenter,
                bm.elidedText(QString::fromStdString(s->name), Qt::ElideRight, text.width()));
    p->setFont(option.font);
    QFontMetrics fm(option.font);
    p->drawText(QRect(text.left(), text.top() + line, text.width(), line), Qt::AlignVCenter,
                fm.elidedText(QString::fromStdString(serviceStatesText(*s)), Qt::ElideRight, text.width()));
    p->setPen(pal.color(QPalette::PlaceholderText));
    p->drawText(QRect(text.left(), text.top() + 2 * line, text.width(), line), Qt::AlignVCenter,
                fm.elidedText(QString::fromStdString(serviceDescriptionText(*s)), Qt::ElideRight, text.width()));

    // Right half: the five buttons.
    for (int i = 0; i < kServiceButtonCount; ++i) {
        auto b = static_cast<ServiceButton>(i);
        const QRect r = buttonRect(option.rect, b);
        const bool enabled = model_.buttonEnabled(index.row(), b);
        const bool success = model_.buttonSuccess(index.row(), b);
        QColor fill = success ? QColor(0x2e, 0x9e, 0x5b) : pal.color(QPalette::Button);
        if (!enabled) fill.setAlpha(90);
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(pal.color(QPalette::Mid));
        p->setBrush(fill);
        p->drawRoundedRect(r.adjusted(0, 0, -1, -1), 6, 6);
        // Leaves an 18 pixel square for the icon or check box inside the 36 pixel button.
        const QRect ir = r.adjusted(9, 9, -9, -9);
        if (b == ServiceButton::Toggle) {
            // "checked" / "unchecked": a box, ticked when enabled.
            p->setBrush(Qt::NoBrush);
            p->setPen(QPen(success ? QColor(Qt::white) : pal.color(QPalette::Text), 2));
            if (!enabled) p->setOpacity(0.4);
            p->drawRoundedRect(ir, 3, 3);
            if (success) {
                QPolygon tick;
                tick << QPoint(ir.left() + 4, ir.center().y()) << QPoint(ir.center().x() - 1, ir.bottom() - 4)
                     << QPoint(ir.right() - 3, ir.top() + 4);
                p->drawPolyline(tick);
            }
            // Opacity belongs to the painter, so without this a disabled Toggle would fade the
            // buttons drawn after it.
            p->setOpacity(1.0);
        } else {
            buttonIcon(b).paint(p, ir, Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled);
        }
    }
    p->restore();
}

QSize ServicesDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // No width of its own: rows take the viewport's width, so the list never
    // scrolls sideways and the scroll bar cannot cover the row buttons.
    return {0, kRowHeight};
}

// Acts on the release of the left button. A hit on a disabled button does nothing but still
// returns true, so the click counts as handled; a click elsewhere in the row returns false.
bool ServicesDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonRelease) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const ServiceInfo* s = model_.row(index.row());
    if (!s) return false;
    for (int i = 0; i < kServiceButtonCount; ++i) {
        auto b = static_cast<ServiceButton>(i);
        if (!buttonRect(option.rect, b).contains(mouse->position().toPoint())) continue;
        if (model_.buttonEnabled(index.row(), b) && onButton_) {
            ServiceInfo copy = *s;  // the handler may reset the model
            onButton_(copy, b);
        }
        return true;
    }
    return false;
}

// Button tips also appear on disabled buttons. Anywhere else the base class shows the row's
// ToolTipRole text, the service description.
bool ServicesDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
    for (int i = 0; i < kServiceButtonCount; ++i) {
        auto b = static_cast<ServiceButton>(i);
        if (buttonRect(option.rect, b).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), buttonTip(b), view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace vx
