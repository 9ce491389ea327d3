/*
 * Shows cron entries as a grouped list and turns clicks into row actions. The model holds the rows
 * and asks its two callbacks each time whether a button is live, so it keeps no copy of that
 * state. The delegate reads rows from the model and uses the same rectangle functions for
 * painting, clicks and tooltips, so a button reacts exactly where it is drawn. Rows of one source
 * must be next to each other, or its caption appears more than once.
 */
#include "admin/cron/scheduler_model.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "admin/cron/cron_validate.h"
#include "ui/icons.h"
#include "ui/qt_text.h"
#include "ui/theme.h"

namespace vx {

namespace {
constexpr int kButton = 36;
constexpr int kGap = 6;


QIcon buttonIcon(const CronEntry& e, CronButton b) {
    switch (b) {
        case CronButton::Toggle: return appIcon(e.enabled ? AppIcon::CheckBoxChecked : AppIcon::CheckBoxBlank);
        case CronButton::Edit: return appIcon(AppIcon::DocumentCreate);
        case CronButton::Delete: return redTrashIcon();
    }
    return {};
}

}  // namespace

SchedulerModel::SchedulerModel(std::function<bool()> busy, std::function<bool(const std::string&)> writable,
                               QObject* parent)
    : QAbstractListModel(parent), busy_(std::move(busy)), writable_(std::move(writable)) {}

// The reset also clears the view's selection, and pointers handed out by row() before it must not
// be used afterwards.
void SchedulerModel::setRows(std::vector<CronEntry> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// Gives null outside the rows, which startsGroup relies on when it asks for the row before row 0.
// The pointer leads into rows_ and holds until the next setRows.
const CronEntry* SchedulerModel::row(int index) const {
    if (index < 0 || index >= static_cast<int>(rows_.size())) return nullptr;
    return &rows_[static_cast<size_t>(index)];
}

// With no rows the last index would be -1, so there is nothing to announce.
void SchedulerModel::refreshAll() {
    if (!rows_.empty()) emit dataChanged(this->index(0), this->index(rowCount() - 1));
}

int SchedulerModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant SchedulerModel::data(const QModelIndex& index, int role) const {
    const CronEntry* e = row(index.row());
    if (!e) return {};
    if (role == Qt::DisplayRole) return q(e->command);
    // The whole line as it stands in the source, with where it stands.
    if (role == Qt::ToolTipRole) return q(e->sourceLabel + ", line " + std::to_string(e->lineNumber) + ":\n" + e->rawLine);
    return {};
}

// Compares the label, the text shown in the caption, with that of the row before. For labels A, A,
// B rows 0 and 2 start a group.
bool SchedulerModel::startsGroup(int index) const {
    const CronEntry* e = row(index);
    const CronEntry* prev = row(index - 1);
    return e && (!prev || prev->sourceLabel != e->sourceLabel);
}

bool SchedulerModel::writable(int index) const {
    const CronEntry* e = row(index);
    return e && writable_ && writable_(e->sourceKey);
}

// The two callbacks differ when unset: without busy_ the model counts as idle, without writable_
// every row counts as read-only.
bool SchedulerModel::buttonsEnabled(int index) const {
    return row(index) && !(busy_ && busy_()) && writable(index);
}

SchedulerDelegate::SchedulerDelegate(const SchedulerModel& model, Handler onButton, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), onButton_(std::move(onButton)) {}

// Has to take off just what sizeHint adds: a first row is 76 + 30 = 106 pixels high, and its entry
// is the lower 76.
QRect SchedulerDelegate::entryRect(const QRect& rowRect, bool startsGroup) {
    return startsGroup ? rowRect.adjusted(0, kCaptionHeight, 0, 0) : rowRect;
}

QRect SchedulerDelegate::buttonRect(const QRect& entryRect, CronButton b) {
    // Right-aligned strip of buttons, vertically centred.
    const int strip = kCronButtonCount * kButton + (kCronButtonCount - 1) * kGap;
    // The strip is 3 * 36 + 2 * 6 = 120 wide. In an entry 400 wide and 76 high at 0,0 right() is
    // 399, so the buttons start at x 267, 309 and 351, with y at 20. The enum value is the place
    // in the strip, so reordering CronButton moves the buttons.
    const int x0 = entryRect.right() - 12 - strip;
    const int y = entryRect.top() + (entryRect.height() - kButton) / 2;
    return {x0 + static_cast<int>(b) * (kButton + kGap), y, kButton, kButton};
}

QString SchedulerDelegate::buttonTip(const CronEntry& entry, CronButton b) {
    switch (b) {
        case CronButton::Toggle: return entry.enabled ? "Disable this cron entry." : "Enable this cron entry.";
        case CronButton::Edit: return "Edit this cron entry.";
        case CronButton::Delete: return "Delete this cron entry.";
    }
    return {};
}

// Leaves its own font and pen set on the painter; paint() sets both again before it draws text.
void SchedulerDelegate::paintCaption(QPainter* p, const QStyleOptionViewItem& option, int row) const {
    const CronEntry* e = model_.row(row);
    QRect band(option.rect.left(), option.rect.top(), option.rect.width(), kCaptionHeight);
    p->fillRect(band, colors::kSidebar);
    p->setPen(colors::kBorder);
    p->drawLine(band.bottomLeft(), band.bottomRight());
    QFont bold = option.font;
    bold.setBold(true);
    p->setFont(bold);
    p->setPen(colors::kMutedText);
    const QRect text = band.adjusted(12, 0, -12, 0);
    const QString mark = model_.writable(row) ? QString() : QStringLiteral("read-only");
    QFontMetrics bm(bold);
    // The mark's width plus a gap of 16 is kept free, so a long label is shortened instead of
    // running into "read-only". Cutting in the middle keeps the start and the file name of a path
    // in sight.
    const int markWidth = mark.isEmpty() ? 0 : bm.horizontalAdvance(mark) + 16;
    p->drawText(text.adjusted(0, 0, -markWidth, 0), Qt::AlignVCenter | Qt::AlignLeft,
                bm.elidedText(q(e->sourceLabel), Qt::ElideMiddle, text.width() - markWidth));
    if (!mark.isEmpty()) p->drawText(text, Qt::AlignVCenter | Qt::AlignRight, mark);
}

void SchedulerDelegate::paintButton(QPainter* p, const QStyleOptionViewItem& option, int row, CronButton b,
                                    const QRect& r) const {
    // The row must exist; paint() has made sure of that before it calls.
    const CronEntry* e = model_.row(row);
    const bool enabled = model_.buttonsEnabled(row);
    // Toggle: green when the job runs, flat when it is disabled.
    const bool success = b == CronButton::Toggle && e->enabled;
    const bool flat = b == CronButton::Toggle && !e->enabled;
    p->setRenderHint(QPainter::Antialiasing);
    if (!flat) {
        QColor fill = success ? colors::kSuccess : option.palette.color(QPalette::Button);
        if (!enabled) fill.setAlpha(90);
        p->setPen(option.palette.color(QPalette::Mid));
        p->setBrush(fill);
        // An outline drawn with a one-pixel pen reaches one pixel past the rectangle's size, so
        // the shrunken rectangle keeps the border inside the button.
        p->drawRoundedRect(r.adjusted(0, 0, -1, -1), 6, 6);
    }
    // The inset of 8 on each side leaves 20 of the 36 pixels for the icon.
    buttonIcon(*e, b).paint(p, r.adjusted(8, 8, -8, -8), Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled);
}

void SchedulerDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const CronEntry* e = model_.row(index.row());
    if (!e) return;
    // The view uses one painter for many rows, so pen, font and render hints are put back at the
    // end.
    p->save();
    const QPalette& pal = option.palette;
    const bool caption = model_.startsGroup(index.row());
    if (caption) paintCaption(p, option, index.row());
    const QRect entry = entryRect(option.rect, caption);
    // Fills the entry part alone, so the caption above a group's first row does not look selected.
    if (option.state & QStyle::State_Selected) p->fillRect(entry, pal.color(QPalette::Highlight).darker(250));
    p->setPen(pal.color(QPalette::Mid));
    p->drawLine(entry.bottomLeft(), entry.bottomRight());

    // Left: command (bold), summary line, state; right of it the buttons.
    const int textRight = buttonRect(entry, CronButton::Toggle).left() - 16;
    // In an entry 400 wide and 76 high at 0,0 the buttons start at 267, so the text runs from 12
    // to 251, 239 wide, and its height of 64 gives three lines of 21. In a very narrow list the
    // width stops at 0 instead of going negative.
    const QRect text(entry.left() + 12, entry.top() + 6, std::max(0, textRight - entry.left() - 12), entry.height() - 12);
    const int line = text.height() / 3;
    QFont bold = option.font;
    bold.setBold(true);
    QFontMetrics bm(bold);
    QFontMetrics fm(option.font);
    p->setFont(bold);
    p->setPen(pal.color(QPalette::Text));
    p->drawText(QRect(text.left(), text.top(), text.width(), line), Qt::AlignVCenter,
                bm.elidedText(q(e->command), Qt::ElideRight, text.width()));
    p->setFont(option.font);
    p->setPen(colors::kMutedText);
    p->drawText(QRect(text.left(), text.top() + line, text.width(), line), Qt::AlignVCenter,
                fm.elidedText(q(buildCronMetaLine(*e)), Qt::ElideRight, text.width()));
    p->setPen(e->enabled ? colors::kSuccess.lighter(130) : colors::kMutedText);
    p->drawText(QRect(text.left(), text.top() + 2 * line, text.width(), line), Qt::AlignVCenter,
                e->enabled ? "Enabled" : "Disabled");

    for (int i = 0; i < kCronButtonCount; ++i) {
        auto b = static_cast<CronButton>(i);
        paintButton(p, option, index.row(), b, buttonRect(entry, b));
    }
    p->restore();
}

QSize SchedulerDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    // No width of its own: rows take the viewport's width, so the list never
    // scrolls sideways and the scroll bar cannot cover the row buttons.
    return {0, kRowHeight + (model_.startsGroup(index.row()) ? kCaptionHeight : 0)};
}

// Acts when the left button is released, and tests the same rectangles that paint() used. False
// leaves the event to the view, so a click beside the buttons can still select the row.
bool SchedulerDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonRelease) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const CronEntry* e = model_.row(index.row());
    if (!e) return false;
    const QRect entry = entryRect(option.rect, model_.startsGroup(index.row()));
    for (int i = 0; i < kCronButtonCount; ++i) {
        auto b = static_cast<CronButton>(i);
        if (!buttonRect(entry, b).contains(mouse->position().toPoint())) continue;
        // A click on a greyed button runs nothing but still counts as handled.
        if (model_.buttonsEnabled(index.row()) && onButton_) {
            CronEntry copy = *e;  // the handler may reset the model
            onButton_(copy, b);
        }
        return true;
    }
    return false;
}

// Over a button its own tip is shown; elsewhere the base class shows the model's tooltip, the raw
// line and its place.
bool SchedulerDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
    const CronEntry* e = model_.row(index.row());
    if (e) {
        const QRect entry = entryRect(option.rect, model_.startsGroup(index.row()));
        for (int i = 0; i < kCronButtonCount; ++i) {
            auto b = static_cast<CronButton>(i);
            if (buttonRect(entry, b).contains(event->pos())) {
                QToolTip::showText(event->globalPos(), buttonTip(*e, b), view);
                return true;
            }
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace vx
