/*
 * Presents fan-out results as table rows whose order differs from the order of the results.
 * Callers and signals speak of a result by its index, which stays fixed for the run; order_ maps
 * rows to those indexes, and regroup() rebuilds it with the summary whenever a state changes.
 * Streamed output and the running clock leave the order alone and only repaint single cells.
 */
#include "ui/fanout_model.h"

#include <QBrush>

#include "remote/fanout_report.h"
#include "ui/qt_text.h"
#include "ui/theme.h"

namespace vx {
namespace {

// True for a server that finished in a state other than Exited. It does not look at r.reached, so
// a server that was reached can match too.
bool unreached(const FanOutResult& r) { return r.finished() && r.state != FanOutState::Exited; }

// A finished server's duration; a running one's whole seconds so far,
// so the column does not flicker with tenths.
QString timeText(const FanOutResult& r, std::chrono::steady_clock::time_point startedAt) {
    if (r.finished()) return q(fanOutDurationText(r.duration));
    if (r.state != FanOutState::Running) return {};
    // The cast cuts off fractions: 2.9 seconds so far shows as "2s".
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - startedAt);
    return QStringLiteral("%1s").arg(secs.count());
}

}  // namespace

void FanOutResultsModel::setResults(std::vector<FanOutResult> results) {
    beginResetModel();
    results_ = std::move(results);
    // One slot per result; the value means nothing until update() sees the server turn Running.
    startedAt_.assign(results_.size(), {});
    regroup();
    endResetModel();
}

void FanOutResultsModel::update(size_t index, const FanOutResult& result) {
    if (index >= results_.size()) return;
    // A reset, because regrouping can move many rows at once. Views lose their selection with it,
    // so the window selects its row again afterwards.
    beginResetModel();
    // Only the change into Running sets the clock; repeated news of a running server must not
    // restart it.
    if (result.state == FanOutState::Running && results_[index].state != FanOutState::Running)
        startedAt_[index] = std::chrono::steady_clock::now();
    // The streamed text is rescued before the assignment below overwrites it. A finished result
    // brings its full output, so there the streamed text is dropped.
    std::string streamed = result.finished() ? std::string() : std::move(results_[index].output);
    results_[index] = result;
    if (!result.finished()) results_[index].output = std::move(streamed);
    regroup();
    endResetModel();
}

bool FanOutResultsModel::appendOutput(size_t index, std::string_view text) {
    if (index >= results_.size() || results_[index].finished()) return false;
    results_[index].output += text;
    // Rows not finished do not move: only the first line may change.
    const int row = rowOf(index);
    // The parameter hides the index() method, hence the explicit this.
    emit dataChanged(this->index(row, OutputColumn), this->index(row, OutputColumn));
    return true;
}

// Lists the members of each group first, then running, then waiting servers. With groups {0, 2}
// and {1}, server 4 running and server 3 waiting, order_ becomes 0, 2, 1, 4, 3.
void FanOutResultsModel::regroup() {
    summary_ = summariseFanOut(results_);
    order_.clear();
    for (const auto& g : summary_.groups) order_.insert(order_.end(), g.members.begin(), g.members.end());
    for (FanOutState pending : {FanOutState::Running, FanOutState::Waiting})
        for (size_t i = 0; i < results_.size(); ++i)
            if (results_[i].state == pending) order_.push_back(i);
}

void FanOutResultsModel::refreshRunningTimes() {
    for (size_t i = 0; i < results_.size(); ++i)
        if (results_[i].state == FanOutState::Running) {
            const int row = rowOf(i);
            emit dataChanged(index(row, TimeColumn), index(row, TimeColumn));
        }
}

int FanOutResultsModel::resultIndex(int row) const {
    return row >= 0 && row < static_cast<int>(order_.size()) ? static_cast<int>(order_[row]) : -1;
}

int FanOutResultsModel::rowOf(size_t resultIndex) const {
    for (size_t row = 0; row < order_.size(); ++row)
        if (order_[row] == resultIndex) return static_cast<int>(row);
    return -1;
}

QString FanOutResultsModel::groupText(size_t resultIndex) const {
    // A negative group number marks a result that belongs to no group. The others are counted from
    // 1 in the text, so group 0 reads "#1".
    if (resultIndex >= summary_.groupOf.size() || summary_.groupOf[resultIndex] < 0) return {};
    const size_t g = static_cast<size_t>(summary_.groupOf[resultIndex]);
    QString text = QStringLiteral("#%1").arg(g + 1);
    if (summary_.majority == g) return text + " majority";
    if (summary_.differs(resultIndex)) return text + " differs";
    return text;
}

int FanOutResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(order_.size());
}

int FanOutResultsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant FanOutResultsModel::data(const QModelIndex& index, int role) const {
    const int i = index.isValid() ? resultIndex(index.row()) : -1;
    if (i < 0 || index.column() >= ColumnCount) return {};
    const FanOutResult& r = results_[static_cast<size_t>(i)];
    const bool differs = summary_.differs(static_cast<size_t>(i));
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
            case ServerColumn: return q(fanOutServerName(r.server));
            case StateColumn: return q(fanOutStateText(r));
            case TimeColumn: return timeText(r, startedAt_[static_cast<size_t>(i)]);
            case OutputColumn: return q(fanOutFirstLine(r));
            case GroupColumn: return groupText(static_cast<size_t>(i));
        }
    }
    if (role == Qt::ToolTipRole) {
        if (index.column() == ServerColumn) return q(r.server.userLabel());
        if (index.column() == GroupColumn && summary_.groupOf[static_cast<size_t>(i)] >= 0)
            return q(fanOutGroupTitle(summary_.groups[static_cast<size_t>(summary_.groupOf[static_cast<size_t>(i)])]));
        if (index.column() == OutputColumn && !r.error.empty()) return q(r.error);
    }
    if (role == Qt::ForegroundRole) {
        // The order of the checks matters: a server that did not exit normally is red in every
        // column, even where the group cell would get the warning colour. One that exited with
        // status 1 is red in the State cell only.
        if (unreached(r) || (r.state == FanOutState::Exited && r.exitStatus != 0 && index.column() == StateColumn))
            return QBrush(colors::kError);
        if (!r.finished()) return QBrush(colors::kMutedText);
        if (differs && index.column() == GroupColumn) return QBrush(colors::kWarning);
    }
    if (role == Qt::BackgroundRole && differs) {
        QColor tint = colors::kWarning;
        tint.setAlpha(40);
        return QBrush(tint);
    }
    if (role == Qt::TextAlignmentRole && index.column() == TimeColumn)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant FanOutResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // Indexed by the Column enum, so both must keep the same order.
    static const char* names[] = {"Server", "State", "Time", "Output (first line)", "Group"};
    return section >= 0 && section < ColumnCount ? QString(names[section]) : QVariant();
}

}  // namespace vx
