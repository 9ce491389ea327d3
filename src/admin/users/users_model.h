// The accounts list of the users page as Qt model/view: a list model over
// the shown accounts and a delegate that paints each row (name, ids and
// home, role, shell and full name, edit and delete buttons) and turns
// clicks into row actions.
#pragma once

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <functional>
#include <vector>

#include "admin/users/user_rows.h"
#include "admin/users/users.h"

namespace vx {

enum class UserButton { Edit, Delete };
inline constexpr int kUserButtonCount = 2;

class UsersModel : public QAbstractListModel {
public:
    explicit UsersModel(QObject* parent = nullptr);

    void setRows(std::vector<UserAccount> rows);
    const UserAccount* row(int index) const;
    // What the row buttons may offer; repaints every row.
    void setButtonState(bool busy, bool canManage);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Nothing offered for an index out of range.
    UserRowButtons buttons(int index) const;

private:
    std::vector<UserAccount> rows_;
    bool busy_ = false;
    bool canManage_ = false;
};

class UsersDelegate : public QStyledItemDelegate {
public:
    using Handler = std::function<void(const UserAccount&, UserButton)>;
    UsersDelegate(const UsersModel& model, Handler onButton, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Where button `b` of a row drawn in `rowRect` sits (for tests too).
    static QRect buttonRect(const QRect& rowRect, UserButton b);

private:
    const UsersModel& model_;
    Handler onButton_;
};

}  // namespace vx
