// The services list of the services page as Qt model/view: a list model
// over the shown rows and a delegate that paints each row (name, states,
// description, five action buttons) and turns clicks into row actions, so
// hundreds of services need no widget per row.
#pragma once

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <functional>
#include <vector>

#include "admin/services/services.h"

namespace vx {

enum class ServiceButton { Start, Stop, Restart, Toggle, Edit };
inline constexpr int kServiceButtonCount = 5;

class ServicesModel : public QAbstractListModel {
public:
    explicit ServicesModel(std::function<bool(const std::string&)> isBusy, QObject* parent = nullptr);

    void setRows(std::vector<ServiceInfo> rows);
    const ServiceInfo* row(int index) const;
    // Repaints every row (busy marks changed).
    void refreshAll();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    bool busy(int index) const;
    bool buttonEnabled(int index, ServiceButton button) const;
    bool buttonSuccess(int index, ServiceButton button) const;

private:
    std::vector<ServiceInfo> rows_;
    std::function<bool(const std::string&)> isBusy_;
};

class ServicesDelegate : public QStyledItemDelegate {
public:
    static constexpr int kRowHeight = 64;
    using Handler = std::function<void(const ServiceInfo&, ServiceButton)>;
    ServicesDelegate(const ServicesModel& model, Handler onButton, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Where button `b` of a row drawn in `rowRect` sits (for tests too).
    static QRect buttonRect(const QRect& rowRect, ServiceButton b);

private:
    const ServicesModel& model_;
    Handler onButton_;
};

}  // namespace vx
