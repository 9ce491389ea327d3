// The scheduler's job list as Qt model/view: a list model over the shown
// cron entries and a delegate that paints each row (command, summary,
// state, three action buttons) and turns clicks into row actions. Entries
// arrive sorted by source, so the first row of each source also carries a
// caption naming it: the list reads as one group per source.
#pragma once

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <functional>
#include <string>
#include <vector>

#include "admin/cron/cron_types.h"

namespace vx {

enum class CronButton { Toggle, Edit, Delete };
inline constexpr int kCronButtonCount = 3;

class SchedulerModel : public QAbstractListModel {
public:
    // `busy`: a load or change is running; `writable`: may the source with
    // this key be changed.
    SchedulerModel(std::function<bool()> busy, std::function<bool(const std::string&)> writable,
                   QObject* parent = nullptr);

    void setRows(std::vector<CronEntry> rows);
    const CronEntry* row(int index) const;
    // Repaints every row (busy state or permissions changed).
    void refreshAll();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The first row of its source: it carries the source caption.
    bool startsGroup(int index) const;
    bool writable(int index) const;
    // All three buttons: off while busy or for a source that is not writable.
    bool buttonsEnabled(int index) const;

private:
    std::vector<CronEntry> rows_;
    std::function<bool()> busy_;
    std::function<bool(const std::string&)> writable_;
};

class SchedulerDelegate : public QStyledItemDelegate {
public:
    static constexpr int kRowHeight = 76;
    static constexpr int kCaptionHeight = 30;
    using Handler = std::function<void(const CronEntry&, CronButton)>;
    SchedulerDelegate(const SchedulerModel& model, Handler onButton, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The part of a row below its caption, and where button `b` sits in it
    // (for tests too).
    static QRect entryRect(const QRect& rowRect, bool startsGroup);
    static QRect buttonRect(const QRect& entryRect, CronButton b);
    static QString buttonTip(const CronEntry& entry, CronButton b);

private:
    void paintCaption(QPainter* p, const QStyleOptionViewItem& option, int row) const;
    void paintButton(QPainter* p, const QStyleOptionViewItem& option, int row, CronButton b, const QRect& r) const;

    const SchedulerModel& model_;
    Handler onButton_;
};

}  // namespace vx
