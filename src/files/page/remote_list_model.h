// The explorer list of the file browser: a table model over the entries
// of one folder or one search, with the columns Name, Size, Permissions
// and Modified. The whole list is replaced at once (a new folder or a new
// search), so a folder of ten thousand entries costs one reset, not ten
// thousand row insertions.
#pragma once

#include <QAbstractTableModel>

#include <vector>

#include "files/remote_entry.h"

namespace vx {

class RemoteListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Name, Size, Mode, Modified, ColumnCount };

    explicit RemoteListModel(QObject* parent = nullptr);

    void setEntries(std::vector<RemoteEntry> entries);
    const std::vector<RemoteEntry>& entries() const { return entries_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<RemoteEntry> entries_;
};

}  // namespace vx
