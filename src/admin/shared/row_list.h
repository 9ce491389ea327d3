// What the administration pages' lists share: a list view whose rows a
// delegate paints, each row with a strip of square buttons at its right
// edge, and the hit tests that turn clicks and hovers into buttons.
#pragma once

#include <QIcon>
#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>

class QAbstractItemDelegate;
class QAbstractItemModel;
class QEvent;
class QListView;
class QPainter;
class QPalette;
class QStyleOptionViewItem;

namespace vx {

inline constexpr int kRowButtonSize = 36;

// A list of constant-height rows that take the viewport's width (never
// scrolling sideways, so the scroll bar cannot cover the row buttons).
QListView* newRowListView(QAbstractItemModel* model, QAbstractItemDelegate* delegate);

// Button `index` of `count`, right-aligned and vertically centred.
QRect rowButtonRect(const QRect& rowRect, int index, int count);
// The button under `pos`, if any.
std::optional<int> rowButtonAt(const QRect& rowRect, int count, const QPoint& pos);
// Where a left mouse button was released; nothing for other events.
std::optional<QPoint> leftReleasePos(QEvent* event);

// Selection or alternate shading and the separator line under the row.
void paintRowBackground(QPainter* painter, const QStyleOptionViewItem& option, int row);
// Three lines filling `text`, each elided: a bold title, a plain line and a
// muted one.
void paintRowLines(QPainter* painter, const QStyleOptionViewItem& option, const QRect& text, const QString& title,
                   const QString& second, const QString& third);
// A rounded button face, faded when disabled, green when `success`.
void paintRowButtonFace(QPainter* painter, const QPalette& palette, const QRect& rect, bool enabled, bool success);
// The face with `icon` on it.
void paintRowButton(QPainter* painter, const QPalette& palette, const QRect& rect, const QIcon& icon, bool enabled,
                    bool success = false);

}  // namespace vx
