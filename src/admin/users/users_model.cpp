/*
 * Holds the rows of the users list and draws each one with its texts and two buttons. The page
 * passes accounts in through setRows() and its state through setButtonState(). The delegate paints
 * from the model and passes clicks on an enabled button to its handler. Painting, clicks and
 * tooltips all take the button state from UsersModel::buttons(), so a button drawn as disabled
 * also ignores clicks.
 */
#include "admin/users/users_model.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include "admin/shared/row_list.h"
#include "ui/icons.h"
#include "ui/qt_text.h"

namespace vx {

namespace {
// Free space above and below a row's text; paint() and sizeHint() both use it and have to agree.
constexpr int kPadding = 8;


bool buttonEnabled(const UserRowButtons& b, UserButton which) {
    return which == UserButton::Edit ? b.edit : b.remove;
}

}  // namespace

UsersModel::UsersModel(QObject* parent) : QAbstractListModel(parent) {}

void UsersModel::setRows(std::vector<UserAccount> rows) {
    beginResetModel();
    // The swap must stay between the begin and end calls, which make views drop their old indexes.
    // Pointers from row() are invalid afterwards.
    rows_ = std::move(rows);
    endResetModel();
}

// Returns null outside the list, including the row -1 of an invalid index. The callers here rely
// on that instead of checking the range themselves.
const UserAccount* UsersModel::row(int index) const {
    if (index < 0 || index >= static_cast<int>(rows_.size())) return nullptr;
    return &rows_[static_cast<size_t>(index)];
}

void UsersModel::setButtonState(bool busy, bool canManage) {
    busy_ = busy;
    canManage_ = canManage;
    // Button state depends on these flags for all rows, so the whole range is reported as changed.
    // With no rows the last index would be -1, hence the test.
    if (!rows_.empty()) emit dataChanged(index(0), index(rowCount() - 1));
}

int UsersModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant UsersModel::data(const QModelIndex& index, int role) const {
    const UserAccount* a = row(index.row());
    if (!a) return {};
    if (role == Qt::DisplayRole) return q(a->username);
    if (role == Qt::ToolTipRole) return a->groups.empty() ? QVariant() : QVariant(q("Groups: " + a->groups));
    return {};
}

UserRowButtons UsersModel::buttons(int index) const {
    const UserAccount* a = row(index);
    if (!a) return UserRowButtons{};
    return userRowButtons(*a, busy_, canManage_);
}

// The model is referred to, not copied, so it must outlive the delegate.
UsersDelegate::UsersDelegate(const UsersModel& model, Handler onButton, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), onButton_(std::move(onButton)) {}

QRect UsersDelegate::buttonRect(const QRect& rowRect, UserButton b) {
    // The enum value doubles as the button's position. editorEvent() and helpEvent() cast a hit
    // position back the same way, so the values must run from 0 up to the button count.
    return rowButtonRect(rowRect, static_cast<int>(b), kUserButtonCount);
}

void UsersDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const UserAccount* a = model_.row(index.row());
    if (!a) return;
    p->save();
    const QPalette& pal = option.palette;
    paintRowBackground(p, option, index.row());

    // Three lines on the left, up to the buttons: name, ids and home, state.
    const QRect first = buttonRect(option.rect, UserButton::Edit);
    // Leaves 12 pixels on either side of the text. With the row at x = 0 and the Edit button at
    // 300, the text starts at 12 and is 276 wide, ending at 288.
    const QRect text(option.rect.left() + 12, option.rect.top() + kPadding,
                     first.left() - 12 - option.rect.left() - 12, option.rect.height() - 2 * kPadding);
    paintRowLines(p, option, text, q(a->username), q(userDetailsText(*a)), q(userStateText(*a)));

    const UserRowButtons buttons = model_.buttons(index.row());
    paintRowButton(p, pal, buttonRect(option.rect, UserButton::Edit), appIcon(AppIcon::DocumentCreate), buttons.edit);
    paintRowButton(p, pal, buttonRect(option.rect, UserButton::Delete), appIcon(AppIcon::RedTrash), buttons.remove);
    p->restore();
}

QSize UsersDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // Three text lines, at least room for the buttons; no width of its own,
    // so rows take the viewport's width and never scroll sideways.
    const int lines = 3 * QFontMetrics(option.font).lineSpacing() + 2 * kPadding + 4;
    // With a line spacing of 16 the text needs 3 * 16 + 2 * 8 + 4 = 68 pixels; the button height
    // wins only with a small font.
    return {0, std::max(lines, kRowButtonSize + 2 * kPadding)};
}

bool UsersDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                const QModelIndex& index) {
    auto pos = leftReleasePos(event);
    const UserAccount* a = model_.row(index.row());
    // Returning false leaves the event to the view, so clicks beside the buttons still select the
    // row.
    if (!pos || !a) return false;
    auto hit = rowButtonAt(option.rect, kUserButtonCount, *pos);
    if (!hit) return false;
    auto b = static_cast<UserButton>(*hit);
    if (buttonEnabled(model_.buttons(index.row()), b) && onButton_) {
        UserAccount copy = *a;  // the handler may reset the model
        onButton_(copy, b);
    }
    // A click on a disabled button counts as handled too, though the handler is not called.
    return true;
}

bool UsersDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                              const QModelIndex& index) {
    auto hit = rowButtonAt(option.rect, kUserButtonCount, event->pos());
    // Outside the buttons the base class shows the model's tooltip, which is the group list.
    if (!hit) return QStyledItemDelegate::helpEvent(event, view, option, index);
    QToolTip::showText(event->globalPos(),
                       static_cast<UserButton>(*hit) == UserButton::Edit ? "Edit this user account."
                                                                         : model_.buttons(index.row()).removeHelp,
                       view);
    return true;
}

}  // namespace vx
