// The rows of the firewall page as Qt model/view: a table of server, port,
// process, connections and throughput with a delete button per row. Rows
// are grouped by server (sorted by label); each server's block is replaced
// on its own as its probe ends, so the other rows, the scroll position and
// the selection stay put while slower servers are still answering.
#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "admin/firewall/firewall_rows.h"

namespace vx {

class FirewallModel : public QAbstractTableModel {
public:
    enum Column { ServerColumn, PortColumn, ProcessColumn, ConnectionsColumn, RateColumn, DeleteColumn, ColumnCount };

    // `isBusy` tells whether a change of the rule key ("tcp/22") runs.
    explicit FirewallModel(std::function<bool(const std::string&)> isBusy, QObject* parent = nullptr);

    // Replaces everything (a cached snapshot); `rows` must be sorted.
    void setRows(std::vector<FirewallPortRow> rows);
    // Replaces one server's block with `rows` (all of that server, sorted
    // by port), in place where the count is unchanged; a new block goes
    // where its label sorts.
    void replaceServerRows(int64_t serverId, const std::string& serverLabel, std::vector<FirewallPortRow> rows);
    // Drops the rows of servers not in `serverIds`.
    void retainServers(const std::set<int64_t>& serverIds);

    const std::vector<FirewallPortRow>& rows() const { return rows_; }
    const FirewallPortRow* row(int index) const;
    // Whether a change of this row's rule is in progress.
    bool busy(int index) const;
    // Repaints the delete buttons (busy marks changed).
    void refreshDeleteButtons();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<FirewallPortRow> rows_;
    std::function<bool(const std::string&)> isBusy_;
};

// The rule key ("tcp/22") of a row: protocol and its spec; empty when the
// row names no port.
std::string firewallRowRuleKey(const FirewallPortRow& row);

// Draws the delete column: a flat button with the red trash icon, dimmed
// while the row's rule changes, that hands a copy of the row to `onDelete`.
class FirewallDeleteDelegate : public QStyledItemDelegate {
public:
    using Handler = std::function<void(const FirewallPortRow&)>;
    FirewallDeleteDelegate(const FirewallModel& model, Handler onDelete, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Where the button sits in its cell (for tests too).
    static QRect buttonRect(const QRect& cellRect);

private:
    const FirewallModel& model_;
    Handler onDelete_;
};

}  // namespace vx
