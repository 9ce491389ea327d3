/*
 * Holds the firewall rows as a flat vector behind a Qt table model and draws a clickable delete
 * button in the last column. Updates of one server's rows search for the first row with its id and
 * take the adjacent run, so rows of one server must stay next to each other. Size changes are
 * announced to the views with Qt's begin/end calls around each edit of the vector. The delegate
 * asks the model for the row and its busy state both when painting and when handling a click, so a
 * dimmed button also ignores clicks.
 */
#include "admin/firewall/firewall_model.h"

#include <QFont>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "ui/icons.h"
#include "ui/qt_text.h"

namespace vx {

namespace {
constexpr int kButton = 28;
const char* const kDeleteHelp = "Delete this firewall rule.";


}  // namespace

// A row with protocol "tcp" and spec "22" gives "tcp/22". The empty spec is caught first, so a row
// without a port yields an empty key instead of a bare protocol, and busy() relies on that.
std::string firewallRowRuleKey(const FirewallPortRow& row) {
    std::string spec = firewallRowSpec(row.activity);
    return spec.empty() ? std::string() : firewallRuleKey(row.activity.protocol, spec);
}

FirewallModel::FirewallModel(std::function<bool(const std::string&)> isBusy, QObject* parent)
    : QAbstractTableModel(parent), isBusy_(std::move(isBusy)) {}

// A model reset makes attached views drop their selection and persistent indexes, so this suits a
// whole new list; replaceServerRows keeps the other rows in place.
void FirewallModel::setRows(std::vector<FirewallPortRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// The old block is the run from the first row with this id to the next row with another id. If the
// server has no rows yet, both iterators are the end and oldCount is 0, which leads straight to
// the insert.
void FirewallModel::replaceServerRows(int64_t serverId, const std::string& serverLabel,
                                      std::vector<FirewallPortRow> rows) {
    auto first = std::find_if(rows_.begin(), rows_.end(), [&](const auto& r) { return r.serverId == serverId; });
    auto last = std::find_if(first, rows_.end(), [&](const auto& r) { return r.serverId != serverId; });
    const int at = static_cast<int>(first - rows_.begin());
    const int oldCount = static_cast<int>(last - first);
    const int newCount = static_cast<int>(rows.size());

    // With equal counts the rows are overwritten and only reported as changed, so no row index
    // moves. Zero on both sides returns early, since the last index would otherwise be at - 1.
    if (oldCount == newCount) {
        if (newCount == 0) return;
        std::move(rows.begin(), rows.end(), first);
        emit dataChanged(index(at, 0), index(at + newCount - 1, ColumnCount - 1));
        return;
    }
    // Qt takes an inclusive last row: a block of 2 rows at 3 is announced as 3 to 4.
    if (oldCount > 0) {
        beginRemoveRows({}, at, at + oldCount - 1);
        rows_.erase(first, last);
        endRemoveRows();
    }
    // The erase invalidated first and last, so the position is searched again from the start.
    if (newCount == 0) return;
    // After the blocks whose label sorts before or equal to this one.
    auto pos = std::find_if(rows_.begin(), rows_.end(), [&](const auto& r) { return r.serverLabel > serverLabel; });
    // With labels a, a, c, two new rows labelled b land at 2 and are announced as 2 to 3. The
    // number is taken before the insert, which may reallocate the vector.
    const int insertAt = static_cast<int>(pos - rows_.begin());
    beginInsertRows({}, insertAt, insertAt + newCount - 1);
    rows_.insert(pos, std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    endInsertRows();
}

// Walks from the end so that an erase never shifts rows still to be visited, and removes
// neighbouring unwanted rows as one range. For servers 1, 2, 2, 3 with 1 and 3 kept, row 3 stays,
// rows 1 to 2 go in one step, and the walk continues at row 0.
void FirewallModel::retainServers(const std::set<int64_t>& serverIds) {
    for (int i = static_cast<int>(rows_.size()) - 1; i >= 0;) {
        if (serverIds.contains(rows_[static_cast<size_t>(i)].serverId)) {
            --i;
            continue;
        }
        int start = i;
        while (start > 0 && !serverIds.contains(rows_[static_cast<size_t>(start - 1)].serverId)) --start;
        beginRemoveRows({}, start, i);
        rows_.erase(rows_.begin() + start, rows_.begin() + i + 1);
        endRemoveRows();
        i = start - 1;
    }
}

// Null for an index out of range, including the -1 of an invalid QModelIndex. The pointer goes
// into rows_, so it must not be kept across a change of the model.
const FirewallPortRow* FirewallModel::row(int index) const {
    if (index < 0 || index >= static_cast<int>(rows_.size())) return nullptr;
    return &rows_[static_cast<size_t>(index)];
}

// The key carries no server, so a running change of "tcp/22" marks the rows of that rule on every
// server. Without a callback or a key the row counts as idle.
bool FirewallModel::busy(int index) const {
    const FirewallPortRow* r = row(index);
    if (!r || !isBusy_) return false;
    std::string key = firewallRowRuleKey(*r);
    return !key.empty() && isBusy_(key);
}

// Changes no data; the signal makes views repaint the column, where paint() asks busy() again. An
// empty model has no valid index to report.
void FirewallModel::refreshDeleteButtons() {
    if (!rows_.empty()) emit dataChanged(index(0, DeleteColumn), index(rowCount() - 1, DeleteColumn));
}

// A table has no child rows, so a valid parent must report 0.
int FirewallModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FirewallModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

// The delete column has no display text because the delegate paints it.
QVariant FirewallModel::data(const QModelIndex& index, int role) const {
    const FirewallPortRow* r = row(index.row());
    if (!r) return {};
    const FirewallPortActivity& a = r->activity;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case ServerColumn: return q(r->serverLabel);
        case PortColumn: return q(firewallRowPortText(a));
        case ProcessColumn: return q(a.process);
        case ConnectionsColumn: return q(firewallRowConnectionsText(a));
        case RateColumn: return q(firewallRowRateText(a));
        default: return {};
        }
    case Qt::FontRole:
        if (index.column() == ServerColumn || index.column() == PortColumn) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::ToolTipRole:
        if (index.column() == DeleteColumn) return QString(kDeleteHelp);
        if (index.column() == ServerColumn || index.column() == ProcessColumn)
            return data(index, Qt::DisplayRole);  // long labels are elided
        return {};
    case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    default: return {};
    }
}

QVariant FirewallModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case ServerColumn: return QStringLiteral("Server");
    case PortColumn: return QStringLiteral("Port");
    case ProcessColumn: return QStringLiteral("Process");
    case ConnectionsColumn: return QStringLiteral("Connections");
    case RateColumn: return QStringLiteral("Throughput");
    default: return {};
    }
}

FirewallDeleteDelegate::FirewallDeleteDelegate(const FirewallModel& model, Handler onDelete, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), onDelete_(std::move(onDelete)) {}

// Both paint() and editorEvent() use this rectangle, so the drawn button and the click area match.
// In a cell 40 high with its top at 100, the button starts at 100 + (40 - 28) / 2 = 106.
QRect FirewallDeleteDelegate::buttonRect(const QRect& cellRect) {
    return {cellRect.left() + 8, cellRect.top() + (cellRect.height() - kButton) / 2, kButton, kButton};
}

void FirewallDeleteDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyledItemDelegate::paint(p, option, index);  // background and selection
    if (!model_.row(index.row())) return;
    const bool enabled = !model_.busy(index.row());
    const QRect r = buttonRect(option.rect);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // A flat button: only an outline on hover, like the other low-importance buttons.
    if (enabled && (option.state & QStyle::State_MouseOver)) {
        // The outline is drawn one pixel smaller, since a QRect stroked with a pen reaches one
        // pixel past its right and bottom edges.
        p->setPen(option.palette.color(QPalette::Mid));
        p->setBrush(option.palette.color(QPalette::Button));
        p->drawRoundedRect(r.adjusted(0, 0, -1, -1), 5, 5);
    }
    redTrashIcon().paint(p, r.adjusted(5, 5, -5, -5), Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled);
    p->restore();
}

// Acts on the release of the left button inside the button's rectangle; other events return false
// and stay unhandled here.
bool FirewallDeleteDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonRelease) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton || !buttonRect(option.rect).contains(mouse->position().toPoint()))
        return false;
    const FirewallPortRow* r = model_.row(index.row());
    if (r && !model_.busy(index.row()) && onDelete_) {
        FirewallPortRow copy = *r;  // the handler may change the model
        onDelete_(copy);
    }
    // A click on a busy row's button is consumed too, though it starts nothing.
    return true;
}

}  // namespace vx
