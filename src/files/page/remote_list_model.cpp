/*
 * Turns a vector of remote entries into the rows a Qt view draws. setEntries() swaps the whole
 * vector, and the other methods only read it, so row N is simply the entry at position N in the
 * order given. data() answers by role first and then by column, and an unhandled role or column
 * gives an empty QVariant, which leaves the view to its defaults.
 */
#include "files/page/remote_list_model.h"

#include "ui/icons.h"
#include "ui/qt_text.h"

namespace vx {
RemoteListModel::RemoteListModel(QObject* parent) : QAbstractTableModel(parent) {}

// The swap must stay between the begin and end calls: views drop their indexes, selection and
// cached row count on a reset, and would otherwise keep rows that no longer exist.
void RemoteListModel::setEntries(std::vector<RemoteEntry> entries) {
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

int RemoteListModel::rowCount(const QModelIndex& parent) const {
    // A table's cells have no children, so a valid parent has zero rows.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int RemoteListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant RemoteListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= entries_.size()) return {};
    const RemoteEntry& e = entries_[static_cast<size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
                // A link "logs" with target "/var/log" reads "logs → /var/log"; with an empty
                // target only the name is shown.
                case Name: return q(e.isLink && !e.linkTarget.empty() ? e.name + " \xe2\x86\x92 " + e.linkTarget : e.name);
                case Size:
                    // Links are tested before isDir, so a link shows neither "Folder" nor a byte
                    // size.
                    if (e.isLink) return e.linkToDir ? QStringLiteral("Link to folder") : QStringLiteral("Link");
                    return e.isDir ? QStringLiteral("Folder") : q(humanSize(e.size));
                case Mode: return q(e.mode);
                case Modified: return q(formatModified(e.modified));
                default: return {};
            }
        case Qt::DecorationRole:
            if (index.column() != Name) return {};
            return e.isDir || e.linkToDir ? yellowFolderIcon() : appIcon(AppIcon::File);
        case Qt::ToolTipRole: return q(e.isLink ? e.path + " \xe2\x86\x92 " + e.linkTarget : e.path);
        case Qt::TextAlignmentRole:
            if (index.column() == Size) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        default: return {};
    }
}

QVariant RemoteListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case Name: return QStringLiteral("Name");
        case Size: return QStringLiteral("Size");
        case Mode: return QStringLiteral("Permissions");
        case Modified: return QStringLiteral("Modified");
        default: return {};
    }
}

}  // namespace vx
