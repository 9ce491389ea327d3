// The rows of the transfer queue panel: a table model over snapshots of a
// TransferQueue, with the columns Name, Direction, State, Progress, Rate,
// Time left and Reason. refresh() takes a new snapshot; rows that stay
// the same items are updated in place, so selections survive.
#pragma once

#include <QAbstractTableModel>

#include <vector>

#include "files/transfer_queue.h"

namespace vx {

class TransferQueueModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Name, Direction, State, Progress, Rate, TimeLeft, Reason, ColumnCount };

    explicit TransferQueueModel(QObject* parent = nullptr);

    void refresh(const TransferQueue& queue);
    const std::vector<TransferItem>& items() const { return items_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<TransferItem> items_;
    std::vector<TransferRate> rates_;
};

}  // namespace vx
