/*
 * Feeds process rows to a Qt table view and draws them. setRows compares the new list with the
 * held one position by position and signals only the difference; data and headerData then answer
 * the view for the text columns. The kill column has no data of its own: the delegate paints its
 * button, asks the model through busy whether the row's PID is being worked on, and passes a click
 * to the kill handler. Painting, clicks and tooltips share killButtonRect, so they agree on where
 * the button is.
 */
#include "admin/processes/processes_model.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

#include <algorithm>

#include "admin/processes/process_display.h"
#include "admin/shared/row_list.h"
#include "ui/icons.h"
#include "ui/theme.h"

namespace vx {

namespace {


QColor qcolor(Rgba c) { return QColor(c.r, c.g, c.b, c.a); }

// Every field of a row counts: a process whose CPU use changed repaints.
bool sameRow(const ProcessInfo& a, const ProcessInfo& b) { return a == b; }

}  // namespace

ProcessesModel::ProcessesModel(std::function<bool(int)> isBusy, QObject* parent)
    : QAbstractTableModel(parent), isBusy_(std::move(isBusy)) {}

void ProcessesModel::setRows(std::vector<ProcessInfo> rows) {
    const int before = rowCount();
    const int after = static_cast<int>(rows.size());
    if (after < before) {
        // Going from 5 rows to 3 removes rows 3 to 4; Qt wants the first and last index, both
        // included, before the vector changes.
        beginRemoveRows({}, after, before - 1);
        rows_.resize(rows.size());
        endRemoveRows();
    } else if (after > before) {
        beginInsertRows({}, before, after - 1);
        // The added tail already holds its new values, so the loop below stops at the shorter of
        // the two lengths and leaves it out.
        rows_.insert(rows_.end(), rows.begin() + before, rows.end());
        endInsertRows();
    }
    // The rows both lists have change their data only; announce the span
    // that really changed so an unchanged list repaints nothing.
    int first = -1, last = -1;
    for (int i = 0; i < std::min(before, after); ++i) {
        auto& mine = rows_[static_cast<size_t>(i)];
        auto& next = rows[static_cast<size_t>(i)];
        if (sameRow(mine, next)) continue;
        mine = std::move(next);
        // One span covers all changes: if rows 2 and 5 differ, rows 2 to 5 are announced, the
        // equal ones between them included.
        if (first < 0) first = i;
        last = i;
    }
    // The span reaches into the kill column because a row that now shows another PID may have
    // another busy state.
    if (first >= 0) emit dataChanged(index(first, 0), index(last, kColumnCount - 1));
}

// The pointer leads into rows_ and holds only until the next setRows; an index out of range gives
// null.
const ProcessInfo* ProcessesModel::row(int index) const {
    if (index < 0 || index >= static_cast<int>(rows_.size())) return nullptr;
    return &rows_[static_cast<size_t>(index)];
}

int ProcessesModel::rowOfPid(int pid) const {
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].pid == pid) return static_cast<int>(i);
    return -1;
}

void ProcessesModel::refreshKillButtons() {
    // With no rows the last index would be -1, which names no cell.
    if (!rows_.empty()) emit dataChanged(index(0, kKillColumn), index(rowCount() - 1, kKillColumn));
}

bool ProcessesModel::busy(int index) const {
    const ProcessInfo* p = row(index);
    // Without a callback, or for a row that does not exist, nothing counts as busy.
    return p && isBusy_ && isBusy_(p->pid);
}

int ProcessesModel::rowCount(const QModelIndex& parent) const {
    // A table has no child rows, so a valid parent gets 0, as Qt expects of a flat model.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ProcessesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant ProcessesModel::data(const QModelIndex& index, int role) const {
    const ProcessInfo* p = row(index.row());
    const int column = index.column();
    // This check also guards the kProcessColumns lookup below, as the kill column has no entry
    // there.
    if (!p || column < 0 || column >= kKillColumn) return {};
    const auto& spec = kProcessColumns[static_cast<size_t>(column)];
    switch (role) {
        case Qt::DisplayRole: return QString::fromStdString(processCellText(*p, static_cast<size_t>(column)));
        case Qt::ToolTipRole:
            // Names and command lines are cut to the column; hovering shows them whole.
            if (spec.leading) return QString::fromStdString(processCellText(*p, static_cast<size_t>(column)));
            return {};
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::AlignVCenter | (spec.leading ? Qt::AlignLeft : Qt::AlignHCenter));
        case Qt::FontRole:
            if (column == static_cast<int>(kNameColumn) || column == static_cast<int>(kCpuColumn)) {
                QFont bold = QApplication::font();
                bold.setBold(true);
                return bold;
            }
            return {};
        case Qt::ForegroundRole:
            if (column == static_cast<int>(kCpuColumn)) return qcolor(cpuColorForValue(p->cpu));
            return {};
        default: return {};
    }
}

QVariant ProcessesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kKillColumn) return {};
    const auto& spec = kProcessColumns[static_cast<size_t>(section)];
    switch (role) {
        case Qt::DisplayRole: return QString::fromLatin1(spec.title);
        case Qt::ToolTipRole: return QStringLiteral("Sort by ") + QString::fromLatin1(spec.title).toLower();
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::AlignVCenter | (spec.leading ? Qt::AlignLeft : Qt::AlignHCenter));
        default: return {};
    }
}

// The model is kept by reference and has to outlive the delegate.
ProcessesDelegate::ProcessesDelegate(const ProcessesModel& model, KillHandler onKill, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), onKill_(std::move(onKill)) {}

int ProcessesDelegate::rowHeight(const QFontMetrics& metrics) { return metrics.height() + 6; }

int ProcessesDelegate::killColumnWidth(const QFontMetrics& metrics) { return rowHeight(metrics) + 16; }

// The button is at least 12 px even in a very low cell, unless kRowButtonSize is smaller, and
// never larger than kRowButtonSize. A side of 16 in a cell 40 wide and 20 high starts 12 px from
// the left and 2 px from the top.
QRect ProcessesDelegate::killButtonRect(const QRect& cellRect) {
    // 2 px above and below keep neighbouring buttons apart.
    const int side = std::min(kRowButtonSize, std::max(cellRect.height() - 4, 12));
    return {cellRect.left() + (cellRect.width() - side) / 2, cellRect.top() + (cellRect.height() - side) / 2, side,
            side};
}

void ProcessesDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The highlight fills the full cell first, since the text below is painted in a rectangle 8 px
    // narrower on each side and would leave gaps in the selected row.
    if (option.state & QStyle::State_Selected) p->fillRect(option.rect, option.palette.color(QPalette::Highlight));
    if (index.column() != ProcessesModel::kKillColumn) {
        QStyleOptionViewItem opt = option;
        opt.rect = option.rect.adjusted(8, 0, -8, 0);  // text off the cell edges
        opt.state &= ~QStyle::State_HasFocus;          // no dotted focus box per cell
        QStyledItemDelegate::paint(p, opt, index);
    } else {
        p->save();
        // The shared row button insets its icon by a fixed 9 px, which
        // leaves nothing of it on a compact row: scale the inset instead.
        const QRect button = killButtonRect(option.rect);
        const bool enabled = !model_.busy(index.row());
        paintRowButtonFace(p, option.palette, button, enabled, false);
        // A 16 px button gets an inset of 3 and keeps 10 px for the icon.
        const int inset = button.width() / 5;
        redTrashIcon().paint(p, button.adjusted(inset, inset, -inset, -inset), Qt::AlignCenter,
                             enabled ? QIcon::Normal : QIcon::Disabled);
        p->restore();
    }
    p->save();
    // The separator comes last so that neither the highlight nor the cell's content covers it.
    p->setPen(colors::kBorder);
    p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    p->restore();
}

QSize ProcessesDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The height ignores the cell's content, which keeps all rows equally high for one font.
    return {QStyledItemDelegate::sizeHint(option, index).width(), rowHeight(option.fontMetrics)};
}

// Acts on the release of the left button inside the kill button; any other event returns false and
// stays with the view. A release on a busy row's button is still consumed, but starts nothing.
bool ProcessesDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
    if (index.column() != ProcessesModel::kKillColumn) return false;
    const auto pos = leftReleasePos(event);
    if (!pos || !killButtonRect(option.rect).contains(*pos)) return false;
    const ProcessInfo* p = model_.row(index.row());
    // The disabled look is only painted, so the busy state has to be checked again here to keep a
    // second click from starting another kill.
    if (p && !model_.busy(index.row()) && onKill_) {
        ProcessInfo copy = *p;  // the handler may change the rows
        onKill_(copy);
    }
    return true;
}

bool ProcessesDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
    // The hint is tied to the button's square; the rest of the cell falls through to the default
    // handling.
    if (index.column() == ProcessesModel::kKillColumn && killButtonRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), "Kill this process.", view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace vx
