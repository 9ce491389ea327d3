/*
 * Copies the state of a TransferQueue into rows that a table view can read. refresh() is the one
 * place the rows change: it takes a snapshot plus a rate for each item, then either resets the
 * model or reports changed cells. items_ and rates_ are parallel, with the same index for the same
 * row, so they are replaced together. data() reads those copies and not the live queue, so a view
 * shows the state of the last refresh().
 */
#include "files/page/transfer_queue_model.h"

#include <QBrush>
#include <QColor>

#include "files/remote_entry.h"
#include "files/transfer_progress.h"
#include "ui/qt_text.h"

namespace vx {
namespace {

// "/srv/logs//" loses both trailing slashes and becomes "logs"; a source without a slash is used
// whole.
std::string shownName(const TransferItem& i) {
    // The source's last element, names with newlines on one line.
    std::string p = i.source;
    while (p.size() > 1 && p.ends_with("/")) p.pop_back();
    size_t slash = p.find_last_of('/');
    std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    for (char& c : name)
        if (c == '\n' || c == '\r') c = ' ';
    return name;
}

}  // namespace

TransferQueueModel::TransferQueueModel(QObject* parent) : QAbstractTableModel(parent) {}

void TransferQueueModel::refresh(const TransferQueue& queue) {
    std::vector<TransferItem> next = queue.snapshot();
    std::vector<TransferRate> rates;
    rates.reserve(next.size());
    auto now = TransferClock::now();
    for (const auto& i : next) rates.push_back(queue.itemRate(i.id, now));
    bool sameRows = next.size() == items_.size();
    // Ids must match in the same order: 4, 5, 6 against 4, 6, 5 counts as different rows and
    // resets the model, which drops a view's selection. Unequal sizes skip the loop, so items_[r]
    // stays in range.
    for (size_t r = 0; sameRows && r < next.size(); ++r) sameRows = next[r].id == items_[r].id;
    if (!sameRows) {
        beginResetModel();
        items_ = std::move(next);
        rates_ = std::move(rates);
        endResetModel();
        return;
    }
    items_ = std::move(next);
    rates_ = std::move(rates);
    if (!items_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

int TransferQueueModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

int TransferQueueModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant TransferQueueModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const TransferItem& i = items_[static_cast<size_t>(index.row())];
    const TransferRate& rate = rates_[static_cast<size_t>(index.row())];
    if (role == Qt::ToolTipRole) return q(i.source + "\n→ " + i.target + (i.reason.empty() ? "" : "\n" + i.reason));
    if (role == Qt::ForegroundRole && index.column() == State) {
        if (i.state == TransferState::Failed) return QBrush(QColor(0xc6, 0x28, 0x28));
        if (i.state == TransferState::Skipped || i.state == TransferState::Cancelled) return QBrush(QColor(0x8a, 0x6d, 0x00));
        return {};
    }
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
    case Name: return q(shownName(i));
    case Direction: return i.direction == TransferDirection::Upload ? QStringLiteral("Upload") : QStringLiteral("Download");
    case State: {
        QString s = q(transferStateText(i.state));
        // Writes to the first character, so the text of a state must not be empty.
        s[0] = s[0].toUpper();
        return s;
    }
    case Progress:
        if (i.state == TransferState::Skipped) return QString();
        // Bytes done are capped at the size, so a count that overshoots still reads as complete.
        return q(humanSize(std::min(i.done, i.size)) + " / " + humanSize(i.size));
    case Rate: return rate.bytesPerSecond > 0 ? q(humanTransferRate(rate.bytesPerSecond)) : QString();
    case TimeLeft: return rate.bytesPerSecond > 0 ? q(formatTransferETA(rate.secondsLeft)) : QString();
    case Reason: return q(i.reason);
    }
    return {};
}

QVariant TransferQueueModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // In the order of the Column enum, which indexes this array; a new column needs its name at
    // the same position.
    static const char* const names[] = {"Name", "Direction", "State", "Progress", "Rate", "Time left", "Reason"};
    return section >= 0 && section < ColumnCount ? QString(names[section]) : QVariant();
}

}  // namespace vx
