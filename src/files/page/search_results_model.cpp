/*
 * Presents a growing vector of remote entries to Qt views as a flat, read-only table. clear() and
 * append() are the two ways the rows change, and both wrap the change in the begin/end calls that
 * keep attached views in step. A view then pulls its cells through data(), which formats them from
 * the stored entry on each request.
 */
#include "files/page/search_results_model.h"

#include "ui/icons.h"
#include "ui/qt_text.h"

namespace vx {

SearchResultsModel::SearchResultsModel(QObject* parent) : QAbstractTableModel(parent) {}

void SearchResultsModel::clear() {
    beginResetModel();
    entries_.clear();
    endResetModel();
}

void SearchResultsModel::append(const std::vector<RemoteEntry>& batch) {
    // An empty batch would announce a last row before the first one, a range beginInsertRows does
    // not accept. With 3 rows present, a batch of 2 announces rows 3 to 4.
    if (batch.empty()) return;
    const int first = static_cast<int>(entries_.size());
    beginInsertRows({}, first, first + static_cast<int>(batch.size()) - 1);
    entries_.insert(entries_.end(), batch.begin(), batch.end());
    endInsertRows();
}

// A valid parent is a cell, and cells have no children; answering 0 keeps a tree view from looking
// for rows below them.
int SearchResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int SearchResultsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant SearchResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= entries_.size()) return {};
    const RemoteEntry& e = entries_[static_cast<size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
                // A name may hold a newline; one row shows it escaped.
                case Path: return q(e.path).replace('\n', QStringLiteral("\\n"));
                case Size: return e.isDir ? QStringLiteral("Folder") : q(humanSize(e.size));
                case Modified: return q(formatModified(e.modified));
                default: return {};
            }
        case Qt::DecorationRole:
            if (index.column() != Path) return {};
            return e.isDir ? yellowFolderIcon() : appIcon(AppIcon::File);
        // Unlike the Path cell, the tooltip does not escape a newline in the path.
        case Qt::ToolTipRole: return q(e.path);
        case Qt::TextAlignmentRole:
            if (index.column() == Size) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        default: return {};
    }
}

QVariant SearchResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case Path: return QStringLiteral("Path");
        case Size: return QStringLiteral("Size");
        case Modified: return QStringLiteral("Modified");
        default: return {};
    }
}

}  // namespace vx
