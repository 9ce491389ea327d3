// The rows of a fan-out result view: one per server, ordered by group
// (largest first, so the majority leads and the servers that differ
// follow it), then the servers still running, then those waiting. A thin
// adapter over the run's results and their summary (fanout_groups.h).
#pragma once

#include <QAbstractTableModel>

#include <chrono>
#include <string_view>
#include <vector>

#include "remote/fanout.h"
#include "remote/fanout_groups.h"

namespace vx {

class FanOutResultsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { ServerColumn, StateColumn, TimeColumn, OutputColumn, GroupColumn, ColumnCount };

    explicit FanOutResultsModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // All results at once (the servers as waiting at the start).
    void setResults(std::vector<FanOutResult> results);
    // One server's news; regroups, so rows may move. Until it finishes,
    // its output is what appendOutput brought: the news carries none.
    void update(size_t index, const FanOutResult& result);
    // Output that arrived before the server finished (it may come ahead
    // of the news that it started); false, and nothing kept, once it has
    // finished, since its final result holds all of it.
    bool appendOutput(size_t index, std::string_view text);

    const std::vector<FanOutResult>& results() const { return results_; }
    const FanOutSummary& summary() const { return summary_; }
    // The result shown on `row`, and back; -1 when out of range.
    int resultIndex(int row) const;
    int rowOf(size_t resultIndex) const;
    // Running servers' time so far is shown in whole seconds; this tells
    // the view to show it again (the window calls it every second).
    void refreshRunningTimes();
    // "#2 differs", "#1 majority", "#3": the group column's text.
    QString groupText(size_t resultIndex) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void regroup();

    std::vector<FanOutResult> results_;
    FanOutSummary summary_;
    std::vector<size_t> order_;  // result index per row
    std::vector<std::chrono::steady_clock::time_point> startedAt_;  // per result, when its start was heard
};

}  // namespace vx
