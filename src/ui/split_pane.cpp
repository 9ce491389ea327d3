/*
 * Keeps two widgets side by side at a stored share of the width: resizing or setOffset() turns the
 * fraction into pixels, and dragging the divider turns pixels back into the fraction.
 */
#include "ui/split_pane.h"

#include <algorithm>
#include <cmath>

namespace vx {

SplitPane::SplitPane(QWidget* leading, QWidget* trailing, double offset, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent), offset_(offset) {
    addWidget(leading);
    addWidget(trailing);
    setChildrenCollapsible(false);
    setHandleWidth(1);
    // setSizes() does not emit this signal, so rounding in applyOffset() never creeps into
    // offset_.
    connect(this, &QSplitter::splitterMoved, this, [this] {
        const QList<int> s = sizes();
        const int total = s.value(0) + s.value(1);
        if (total > 0) offset_ = static_cast<double>(s.value(0)) / total;
    });
}

void SplitPane::setOffset(double offset) {
    offset_ = offset;
    applyOffset();
}

void SplitPane::resizeEvent(QResizeEvent* event) {
    QSplitter::resizeEvent(event);
    applyOffset();
}

void SplitPane::applyOffset() {
    const int total = width() - handleWidth();
    if (total <= 0) return;
    // With 1000 px to share, 0.3 gives 300 and 700.
    const int leading = static_cast<int>(std::lround(std::clamp(offset_, 0.0, 1.0) * total));
    setSizes({leading, total - leading});
}

}  // namespace vx
