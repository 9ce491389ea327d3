/*
 * Holds the fleet rows and answers a Qt view's questions about them: text, tooltip, alignment,
 * colours, font and sort value. Reports enter through applyReport, while retain and setRows change
 * which rows exist; each of them announces its change with the matching Qt signals, so attached
 * views and proxies stay in step. FleetSortModel reads the sort values back through data, so the
 * types returned there decide how cells compare.
 */
#include "admin/fleet/fleet_model.h"

#include <QBrush>
#include <QColor>
#include <QFont>

#include <algorithm>

#include "ui/qt_text.h"
#include "ui/theme.h"

namespace vx {
namespace {

// Does no range check: callers must pass a section from 0 to kFleetColumnCount - 1.
FleetColumn columnAt(int section) { return fleetColumns()[static_cast<size_t>(section)]; }

// Tints on the dark window: strong enough to find at a glance, faint
// enough to read the text on. An unreachable server's whole row is red;
// a cell that needs a look is amber.
QColor tint(const QColor& base, int alpha) {
    QColor c = base;
    c.setAlpha(alpha);
    return c;
}

}  // namespace

FleetModel::FleetModel(QObject* parent) : QAbstractTableModel(parent) {}

int FleetModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a table have no children, so the count there must be
    // 0.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FleetModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kFleetColumnCount; }

QVariant FleetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= kFleetColumnCount) return {};
    const FleetRow& row = rows_[static_cast<size_t>(index.row())];
    const FleetColumn column = columnAt(index.column());
    // Both states get the red tint and skip the bold font, but data reads them from the row's last
    // report only.
    const bool down = row.report.reach == FleetReach::Unreachable || row.report.reach == FleetReach::Failed;
    switch (role) {
    case Qt::DisplayRole: return q(fleetCellText(row, column));
    case Qt::ToolTipRole: {
        const std::string tip = fleetCellTooltip(row, column);
        // An invalid value, unlike an empty string, tells the view there is no tooltip at all.
        return tip.empty() ? QVariant() : QVariant(q(tip));
    }
    case Qt::TextAlignmentRole:
        return static_cast<int>((fleetColumnNumeric(column) && column != FleetColumn::Reachable ? Qt::AlignRight
                                                                                                 : Qt::AlignLeft) |
                                Qt::AlignVCenter);
    case Qt::BackgroundRole:
        if (!fleetNeedsAttention(row, column)) return {};
        // Alpha runs to 255, so 48 is about 19% opaque and 96 about 38%.
        return QBrush(down ? tint(colors::kError, 48) : tint(colors::kWarning, 96));
    case Qt::ForegroundRole:
        if (down && column == FleetColumn::Reachable) return QBrush(colors::kError);
        return {};
    case Qt::FontRole:
        // Bold marks single cells on servers that are not down; where the whole server is down,
        // the weight stays normal.
        if (!fleetNeedsAttention(row, column) || down) return {};
        {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
    case kSortRole:
        if (fleetColumnNumeric(column)) {
            auto n = fleetSortNumber(row, column);
            // The number must reach lessThan as a double: any other type is compared as text
            // there, which puts 10 before 9.
            return n ? QVariant(*n) : QVariant();
        }
        return q(fleetCellText(row, column)).toLower();
    case kAttentionRole: return fleetNeedsAttention(row, column);
    default: return {};
    }
}

QVariant FleetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kFleetColumnCount) return {};
    if (role == Qt::DisplayRole) return q(fleetColumnTitle(columnAt(section)));
    if (role == Qt::TextAlignmentRole) {
        // Centred over right-aligned numbers: a title flush right would run
        // into the next column's title ("PingOS").
        const FleetColumn c = columnAt(section);
        return static_cast<int>((fleetColumnNumeric(c) && c != FleetColumn::Reachable ? Qt::AlignHCenter : Qt::AlignLeft) |
                                Qt::AlignVCenter);
    }
    return {};
}

// The pointer leads into rows_, so a later applyReport, retain or setRows can leave it dangling;
// it is null for an unknown id.
const FleetRow* FleetModel::rowFor(int64_t serverId) const {
    auto it = std::ranges::find_if(rows_, [&](const FleetRow& r) { return r.server.id == serverId; });
    return it == rows_.end() ? nullptr : &*it;
}

void FleetModel::applyReport(const Server& server, FleetReport report) {
    auto it = std::ranges::find_if(rows_, [&](const FleetRow& r) { return r.server.id == server.id; });
    if (it != rows_.end()) {
        it->server = server;
        it->apply(std::move(report));
        const int r = static_cast<int>(it - rows_.begin());
        // A report can change any cell, so the signal spans the whole row.
        emit dataChanged(index(r, 0), index(r, kFleetColumnCount - 1));
        return;
    }
    const int r = rowCount();
    // Must come before the push_back, with the index the new row will get: with 3 rows present,
    // that is 3.
    beginInsertRows({}, r, r);
    FleetRow row{server, {}, {}};
    row.apply(std::move(report));
    rows_.push_back(std::move(row));
    endInsertRows();
}

void FleetModel::retain(const std::vector<Server>& servers) {
    // Goes from the last row down, so an erase shifts only rows already visited: removing row 2 of
    // 4 leaves 0 and 1 in place.
    for (int r = rowCount() - 1; r >= 0; --r) {
        auto& row = rows_[static_cast<size_t>(r)];
        auto keep = std::ranges::find_if(servers, [&](const Server& s) { return s.id == row.server.id; });
        if (keep == servers.end()) {
            beginRemoveRows({}, r, r);
            rows_.erase(rows_.begin() + r);
            endRemoveRows();
        } else {
            row.server = *keep;
        }
    }
    // One signal covers every changed record; with no rows left there is no valid last index to
    // name.
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, kFleetColumnCount - 1));
}

void FleetModel::setRows(std::vector<FleetRow> rows) {
    // A reset makes views drop their selection and persistent indexes, which may no longer fit the
    // new rows.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

FleetSortModel::FleetSortModel(QObject* parent) : QSortFilterProxyModel(parent) {
    setSortRole(FleetModel::kSortRole);
    // Lets the proxy sort again when the source rows change, without a new call to sort.
    setDynamicSortFilter(true);
}

// Two cells without a number are equal, false both ways, which keeps the strict weak ordering that
// sorting needs.
bool FleetSortModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const QVariant a = left.data(FleetModel::kSortRole);
    const QVariant b = right.data(FleetModel::kSortRole);
    // Cells without a number come before every number, ascending.
    if (!a.isValid() || !b.isValid()) return !a.isValid() && b.isValid();
    if (a.typeId() == QMetaType::Double && b.typeId() == QMetaType::Double) return a.toDouble() < b.toDouble();
    return QString::compare(a.toString(), b.toString(), Qt::CaseInsensitive) < 0;
}

}  // namespace vx
