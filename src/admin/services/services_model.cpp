/*
 * Shows services as rows of a flat list model and paints and hit-tests their buttons without
 * creating widgets. The model holds the shown rows and derives from each ServiceInfo, plus the
 * isBusy callback, whether a button is enabled or drawn as successful. The delegate asks the model
 * for these answers both when painting and when a click arrives, so what looks disabled also does
 * nothing. Button geometry comes from the shared row helpers, indexed by the numeric value of
 * ServiceButton.
 */
#include "admin/services/services_model.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

#include "admin/services/services_display.h"
#include "admin/shared/row_list.h"
#include "ui/icons.h"

namespace vx {

namespace {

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

QIcon buttonIcon(ServiceButton b) {
    QStyle* style = QApplication::style();
    switch (b) {
        case ServiceButton::Start: return style->standardIcon(QStyle::SP_MediaPlay);
        case ServiceButton::Stop: return style->standardIcon(QStyle::SP_MediaStop);
        case ServiceButton::Restart: return appIcon(AppIcon::ViewRefresh);
        case ServiceButton::Edit: return appIcon(AppIcon::DocumentCreate);
        // Toggle has no icon because paint() draws its check box by hand.
        case ServiceButton::Toggle: break;
    }
    return {};
}

}  // namespace

ServicesModel::ServicesModel(std::function<bool(const std::string&)> isBusy, QObject* parent)
    : QAbstractListModel(parent), isBusy_(std::move(isBusy)) {}

// The reset makes views drop their indexes, and it invalidates pointers handed out by row().
void ServicesModel::setRows(std::vector<ServiceInfo> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// Gives null for an index out of range, which the other methods rely on as their bounds check. The
// pointer is valid only until the next setRows().
const ServiceInfo* ServicesModel::row(int index) const {
    if (index < 0 || index >= static_cast<int>(rows_.size())) return nullptr;
    return &rows_[static_cast<size_t>(index)];
}

// Signals changed data without a reset, so selection and scroll position survive. An empty list is
// skipped, as its last row would be -1.
void ServicesModel::refreshAll() {
    if (!rows_.empty()) emit dataChanged(this->index(0), this->index(rowCount() - 1));
}

// A flat list has no children, so a valid parent reports zero rows.
int ServicesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ServicesModel::data(const QModelIndex& index, int role) const {
    const ServiceInfo* s = row(index.row());
    if (!s) return {};
    if (role == Qt::DisplayRole) return QString::fromStdString(s->name);
    if (role == Qt::ToolTipRole) return QString::fromStdString(serviceDescriptionText(*s));
    return {};
}

// Busy state is looked up by service name at the time of the call, not stored in the row, so it
// survives a reload of the rows. Without a callback nothing is busy.
bool ServicesModel::busy(int index) const {
    const ServiceInfo* s = row(index);
    return s && isBusy_ && isBusy_(s->name);
}

// A busy service has all its buttons off; otherwise only Edit has a further condition, a known
// unit-file path.
bool ServicesModel::buttonEnabled(int index, ServiceButton button) const {
    const ServiceInfo* s = row(index);
    if (!s || busy(index)) return false;
    return button != ServiceButton::Edit || serviceHasUnitFile(*s);
}

// Success marks the state the service is in, not the result of a click: an active service lights
// Start and Restart, an inactive or failed one lights Stop.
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

// The enum value is the slot number, so reordering ServiceButton moves the buttons, and adding one
// also needs a new kServiceButtonCount.
QRect ServicesDelegate::buttonRect(const QRect& rowRect, ServiceButton b) {
    return rowButtonRect(rowRect, static_cast<int>(b), kServiceButtonCount);
}

void ServicesDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const ServiceInfo* s = model_.row(index.row());
    if (!s) return;
    // The pen, brush and opacity changed below must not leak into the next row; restore() undoes
    // them.
    p->save();
    const QPalette& pal = option.palette;
    paintRowBackground(p, option, index.row());

    // Left half: name (bold), states, description.
    paintRowLines(p, option, option.rect.adjusted(12, 6, -(option.rect.width() / 2), -6), QString::fromStdString(s->name),
                  QString::fromStdString(serviceStatesText(*s)), QString::fromStdString(serviceDescriptionText(*s)));

    // Right half: the five buttons.
    for (int i = 0; i < kServiceButtonCount; ++i) {
        auto b = static_cast<ServiceButton>(i);
        const QRect r = buttonRect(option.rect, b);
        const bool enabled = model_.buttonEnabled(index.row(), b);
        const bool success = model_.buttonSuccess(index.row(), b);
        if (b == ServiceButton::Toggle) {
            paintRowButtonFace(p, pal, r, enabled, success);
            const QRect ir = r.adjusted(9, 9, -9, -9);
            // "checked" / "unchecked": a box, ticked when enabled.
            p->setBrush(Qt::NoBrush);
            // The box is white on a success face and takes the text colour otherwise.
            p->setPen(QPen(success ? QColor(Qt::white) : pal.color(QPalette::Text), 2));
            if (!enabled) p->setOpacity(0.4);
            p->drawRoundedRect(ir, 3, 3);
            if (success) {
                QPolygon tick;
                // For a box 18 pixels wide and high at the origin, the tick runs from (4, 8) down
                // to (7, 13) and up to (14, 4).
                tick << QPoint(ir.left() + 4, ir.center().y()) << QPoint(ir.center().x() - 1, ir.bottom() - 4)
                     << QPoint(ir.right() - 3, ir.top() + 4);
                p->drawPolyline(tick);
            }
            // Without this the buttons after a disabled Toggle would be drawn faded too.
            p->setOpacity(1.0);
        } else {
            paintRowButton(p, pal, r, buttonIcon(b), enabled, success);
        }
    }
    p->restore();
}

QSize ServicesDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // No width of its own: rows take the viewport's width, so the list never
    // scrolls sideways and the scroll bar cannot cover the row buttons.
    return {0, kRowHeight};
}

// Acts on the release of the left button. Clicks outside the row's buttons return false and are
// left to the view.
bool ServicesDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
    auto pos = leftReleasePos(event);
    const ServiceInfo* s = model_.row(index.row());
    if (!pos || !s) return false;
    auto hit = rowButtonAt(option.rect, kServiceButtonCount, *pos);
    if (!hit) return false;
    auto b = static_cast<ServiceButton>(*hit);
    // A click on a disabled button calls nothing, yet it is still reported as handled.
    if (model_.buttonEnabled(index.row(), b) && onButton_) {
        ServiceInfo copy = *s;  // the handler may reset the model
        onButton_(copy, b);
    }
    return true;
}

// Over a button the tip tells what the button does, even when it is disabled; elsewhere the base
// class shows the model's tooltip, the service description.
bool ServicesDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
    auto hit = rowButtonAt(option.rect, kServiceButtonCount, event->pos());
    if (!hit) return QStyledItemDelegate::helpEvent(event, view, option, index);
    QToolTip::showText(event->globalPos(), buttonTip(static_cast<ServiceButton>(*hit)), view);
    return true;
}

}  // namespace vx
