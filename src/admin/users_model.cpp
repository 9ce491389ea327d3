/*
 * Feeds account rows to a list view, paints each one and turns clicks on its two buttons into
 * handler calls. The model owns the accounts and the busy and manage flags. The delegate looks
 * rows up by number in the model it refers to, so that model must outlive it and the view must not
 * show a sorted or filtered proxy. One function places the buttons for painting, clicking and
 * tooltips, which keeps the three in agreement.
 */
#include "admin/users_model.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "app/icons.h"

namespace vx {

namespace {

constexpr int kButton = 36;
constexpr int kGap = 6;
constexpr int kPadding = 8;

QString q(const std::string& s) { return QString::fromStdString(s); }

bool buttonEnabled(const UserRowButtons& b, UserButton which) {
    return which == UserButton::Edit ? b.edit : b.remove;
}

}  // namespace

UsersModel::UsersModel(QObject* parent) : QAbstractListModel(parent) {}

// The reset makes attached views drop their indexes and selection. Pointers given out earlier by
// row() are invalid afterwards.
void UsersModel::setRows(std::vector<UserAccount> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// The bounds check for the whole class: data, buttons and the delegate rely on null for a negative
// or too large index. The pointer is valid until the next setRows.
const UserAccount* UsersModel::row(int index) const {
    if (index < 0 || index >= static_cast<int>(rows_.size())) return nullptr;
    return &rows_[static_cast<size_t>(index)];
}

void UsersModel::setButtonState(bool busy, bool canManage) {
    busy_ = busy;
    canManage_ = canManage;
    // With no rows, index(0) and index(-1) would be invalid, so no change is announced.
    if (!rows_.empty()) emit dataChanged(index(0), index(rowCount() - 1));
}

int UsersModel::rowCount(const QModelIndex& parent) const {
    // A flat list has no children, so a valid parent has zero rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant UsersModel::data(const QModelIndex& index, int role) const {
    const UserAccount* a = row(index.row());
    if (!a) return {};
    if (role == Qt::DisplayRole) return q(a->username);
    // An account without groups gives an empty QVariant, so no tooltip text is offered.
    if (role == Qt::ToolTipRole) return a->groups.empty() ? QVariant() : QVariant(q("Groups: " + a->groups));
    return {};
}

UserRowButtons UsersModel::buttons(int index) const {
    const UserAccount* a = row(index);
    if (!a) return UserRowButtons{};
    return userRowButtons(*a, busy_, canManage_);
}

UsersDelegate::UsersDelegate(const UsersModel& model, Handler onButton, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), onButton_(std::move(onButton)) {}

// Works from the right edge, with the enum value as the column. For a row at 0,0 of 400 by 60,
// right() is 399 and the strip is 2 * 36 + 6 = 78, so x0 is 309: Edit starts at 309, Delete at
// 351, both at y 12.
QRect UsersDelegate::buttonRect(const QRect& rowRect, UserButton b) {
    const int strip = kUserButtonCount * kButton + (kUserButtonCount - 1) * kGap;
    const int x0 = rowRect.right() - 12 - strip;
    const int y = rowRect.top() + (rowRect.height() - kButton) / 2;
    return {x0 + static_cast<int>(b) * (kButton + kGap), y, kButton, kButton};
}

void UsersDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const UserAccount* a = model_.row(index.row());
    if (!a) return;
    // Pen, brush, font and render hint all change below; the matching restore keeps them from
    // leaking into the next row.
    p->save();
    const QPalette& pal = option.palette;
    if (option.state & QStyle::State_Selected)
        p->fillRect(option.rect, pal.color(QPalette::Highlight).lighter(170));
    else if (index.row() % 2)
        p->fillRect(option.rect, pal.color(QPalette::AlternateBase));
    p->setPen(pal.color(QPalette::Mid));
    p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());

    // Three lines on the left, up to the buttons: name, ids and home, state.
    const QRect first = buttonRect(option.rect, UserButton::Edit);
    // Leaves 12 pixels on both sides of the text. In a row 400 wide whose Edit button starts at
    // 309, the text starts at 12 and is 285 wide.
    const QRect text(option.rect.left() + 12, option.rect.top() + kPadding,
                     first.left() - 12 - option.rect.left() - 12, option.rect.height() - 2 * kPadding);
    // Integer division may leave one or two pixels unused at the bottom.
    const int line = text.height() / 3;
    QFont bold = option.font;
    bold.setBold(true);
    const QFontMetrics bm(bold);
    const QFontMetrics fm(option.font);
    auto draw = [&](int i, const QFontMetrics& m, const std::string& s) {
        p->drawText(QRect(text.left(), text.top() + i * line, text.width(), line), Qt::AlignVCenter,
                    m.elidedText(q(s), Qt::ElideRight, text.width()));
    };
    p->setPen(pal.color(QPalette::Text));
    p->setFont(bold);
    draw(0, bm, a->username);
    p->setFont(option.font);
    draw(1, fm, userDetailsText(*a));
    p->setPen(pal.color(QPalette::PlaceholderText));
    draw(2, fm, userStateText(*a));

    const UserRowButtons buttons = model_.buttons(index.row());
    p->setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < kUserButtonCount; ++i) {
        auto b = static_cast<UserButton>(i);
        const QRect r = buttonRect(option.rect, b);
        const bool enabled = buttonEnabled(buttons, b);
        QColor fill = pal.color(QPalette::Button);
        if (!enabled) fill.setAlpha(90);
        p->setPen(pal.color(QPalette::Mid));
        p->setBrush(fill);
        // An outline one pixel wide is drawn past the right and bottom of a QRect, so the shape is
        // shrunk by one to stay inside the button.
        p->drawRoundedRect(r.adjusted(0, 0, -1, -1), 6, 6);
        const QIcon icon = appIcon(b == UserButton::Edit ? AppIcon::DocumentCreate : AppIcon::RedTrash);
        // A margin of 9 on each side leaves 18 by 18 for the icon in a button of 36.
        icon.paint(p, r.adjusted(9, 9, -9, -9), Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled);
    }
    p->restore();
}

QSize UsersDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // Three text lines, at least room for the buttons; no width of its own,
    // so rows take the viewport's width and never scroll sideways.
    const int lines = 3 * QFontMetrics(option.font).lineSpacing() + 2 * kPadding + 4;
    // Small fonts hit the lower bound of 36 + 16 = 52. With a line spacing of 17 the text decides:
    // 51 + 16 + 4 = 71.
    return {0, std::max(lines, kButton + 2 * kPadding)};
}

// Acts on release of the left button, wherever the press began. Returning false leaves the event
// to the view's own handling, such as selection.
bool UsersDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonRelease) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const UserAccount* a = model_.row(index.row());
    if (!a) return false;
    const UserRowButtons buttons = model_.buttons(index.row());
    for (int i = 0; i < kUserButtonCount; ++i) {
        auto b = static_cast<UserButton>(i);
        if (!buttonRect(option.rect, b).contains(mouse->position().toPoint())) continue;
        // A click on a disabled button does nothing but still counts as handled.
        if (buttonEnabled(buttons, b) && onButton_) {
            UserAccount copy = *a;  // the handler may reset the model
            onButton_(copy, b);
        }
        return true;
    }
    return false;
}

bool UsersDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                              const QModelIndex& index) {
    // Outside both buttons the base class takes over and shows the model's tooltip, the groups.
    // The Delete text comes with the button state, so it can fit the reason.
    const UserRowButtons buttons = model_.buttons(index.row());
    for (int i = 0; i < kUserButtonCount; ++i) {
        auto b = static_cast<UserButton>(i);
        if (!buttonRect(option.rect, b).contains(event->pos())) continue;
        QToolTip::showText(event->globalPos(), b == UserButton::Edit ? "Edit this user account." : buttons.removeHelp,
                           view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace vx
