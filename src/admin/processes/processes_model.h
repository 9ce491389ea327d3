// The processes list of the processes page as Qt model/view: a table
// model over the shown rows, updated in place so a refresh every few
// seconds neither resets the view nor loses the user's place, and a
// delegate that draws the row separators and each row's kill button.
#pragma once

#include <QAbstractTableModel>
#include <QFontMetrics>
#include <QStyledItemDelegate>

#include <functional>
#include <vector>

#include "admin/processes/processes.h"

namespace vx {

class ProcessesModel : public QAbstractTableModel {
public:
    // The text columns of kProcessColumns, then the kill button's column.
    static constexpr int kKillColumn = 8;
    static constexpr int kColumnCount = 9;

    explicit ProcessesModel(std::function<bool(int pid)> isBusy, QObject* parent = nullptr);

    // Replaces the rows in place: rows are inserted or removed only at the
    // end and the rest change their data, so views keep their scroll
    // position and no reset reaches them.
    void setRows(std::vector<ProcessInfo> rows);
    const ProcessInfo* row(int index) const;
    // The row showing `pid`, or -1.
    int rowOfPid(int pid) const;
    // Repaints the kill buttons (busy marks changed).
    void refreshKillButtons();
    bool busy(int index) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<ProcessInfo> rows_;
    std::function<bool(int)> isBusy_;
};

class ProcessesDelegate : public QStyledItemDelegate {
public:
    using KillHandler = std::function<void(const ProcessInfo&)>;
    ProcessesDelegate(const ProcessesModel& model, KillHandler onKill, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // One line of text and a little air: a window shows dozens of rows.
    // Computed from the list's font, so it follows the zoom.
    static int rowHeight(const QFontMetrics& metrics);
    // The kill column: the button and its margins.
    static int killColumnWidth(const QFontMetrics& metrics);
    // Where the kill button of a row sits in its kill-column cell: a square
    // as tall as the row allows, centred.
    static QRect killButtonRect(const QRect& cellRect);

private:
    const ProcessesModel& model_;
    KillHandler onKill_;
};

}  // namespace vx
