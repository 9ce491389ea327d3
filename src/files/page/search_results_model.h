// The matches of one search as a table model (Path, Size, Modified) that
// grows while the search runs: each batch is one row insertion at the end,
// so rows already shown (and a selection among them) stay where they are.
#pragma once

#include <QAbstractTableModel>

#include <vector>

#include "files/remote_entry.h"

namespace vx {

class SearchResultsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Path, Size, Modified, ColumnCount };

    explicit SearchResultsModel(QObject* parent = nullptr);

    void clear();
    void append(const std::vector<RemoteEntry>& batch);
    const std::vector<RemoteEntry>& entries() const { return entries_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<RemoteEntry> entries_;
};

}  // namespace vx
