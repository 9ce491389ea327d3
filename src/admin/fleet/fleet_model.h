// The fleet board's rows as a table model: one row per server that has
// reported (an answer, a failure or its timeout), in the order they came;
// FleetSortModel on top sorts by any column, numbers as numbers.
#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>

#include <cstdint>
#include <map>
#include <vector>

#include "admin/fleet/fleet_table.h"

namespace vx {

class FleetModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // The sort value: a double for numeric columns (invalid without a
    // number), the text otherwise.
    static constexpr int kSortRole = Qt::UserRole + 1;
    // Whether the cell needs attention (bool), for tests and delegates.
    static constexpr int kAttentionRole = Qt::UserRole + 2;

    explicit FleetModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Takes a server's report in: updates its row, or appends one.
    void applyReport(const Server& server, FleetReport report);
    // Keeps only the rows of these servers (the scope changed), with the
    // records as given (an edited name shows at once).
    void retain(const std::vector<Server>& servers);
    // Shows rows kept from an earlier visit, before any new report.
    void setRows(std::vector<FleetRow> rows);

    const std::vector<FleetRow>& rows() const { return rows_; }
    const FleetRow* rowFor(int64_t serverId) const;

private:
    std::vector<FleetRow> rows_;
};

class FleetSortModel : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit FleetSortModel(QObject* parent = nullptr);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

}  // namespace vx
