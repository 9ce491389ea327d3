/*
 * Buttons report their help text on hover through one process-wide callback, and report an empty
 * text when the pointer leaves or the button is clicked, so empty is the signal to clear. Setting
 * and calling the receiver share one lock, which is held just long enough to swap or copy the
 * function. Look and layout go out as dynamic properties, and a later change of one needs repolish
 * to show.
 */
#include "ui/tooltip.h"

#include <mutex>
#include <shared_mutex>

namespace vx {
namespace {

struct TooltipStatus {
    std::shared_mutex mu;  // tooltipStatusMu
    std::function<void(const QString&)> fn;
};

// A local static is built on first use, so a handler can be installed at any point of start-up,
// and its construction is thread-safe.
TooltipStatus& tooltipStatus() {
    static TooltipStatus s;
    return s;
}

}  // namespace

void setTooltipStatusHandler(std::function<void(const QString&)> handler) {
    auto& s = tooltipStatus();
    std::unique_lock lock(s.mu);
    s.fn = std::move(handler);
}

void pushTooltipStatus(const QString& text) {
    // The handler is copied under the lock and called after it is released: one that calls
    // setTooltipStatusHandler itself would otherwise deadlock.
    std::function<void(const QString&)> fn;
    {
        auto& s = tooltipStatus();
        std::shared_lock lock(s.mu);
        fn = s.fn;
    }
    if (fn) fn(text);
}

TooltipButton::TooltipButton(const QString& label, const QIcon& icon, const QString& helpText,
                             std::function<void()> onTapped, QWidget* parent)
    : QPushButton(icon, label, parent), tooltipText_(helpText.trimmed()), onTapped_(std::move(onTapped)) {
    setToolTip(tooltipText_);
    setCursor(Qt::PointingHandCursor);
    setProperty("importance", importanceName(importance_));
    setProperty("iconOnly", label.isEmpty() && !icon.isNull());
    connect(this, &QPushButton::clicked, this, [this] {
        // Cleared first, so the help does not linger while the callback runs.
        pushTooltipStatus(QString());
        if (onTapped_) onTapped_();
    });
}

void TooltipButton::setImportance(Importance importance) {
    if (importance == importance_) return;
    importance_ = importance;
    setProperty("importance", importanceName(importance));
    repolish(this);
}

void TooltipButton::setLeadingAlignment(bool leading) {
    setProperty("align", leading ? "leading" : "center");
    repolish(this);
}

void TooltipButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    if (!tooltipText_.isEmpty()) pushTooltipStatus(tooltipText_);
    QPushButton::enterEvent(event);
}

void TooltipButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    pushTooltipStatus(QString());
    QPushButton::leaveEvent(event);
}

TooltipButton* newTooltipButton(QWidget* /*window*/, const QString& label, const QString& helpText,
                                std::function<void()> onTapped) {
    return new TooltipButton(label, QIcon(), helpText, std::move(onTapped));
}

TooltipButton* newTooltipButtonWithIcon(QWidget* /*window*/, const QString& label, const QIcon& icon,
                                        const QString& helpText, std::function<void()> onTapped) {
    return new TooltipButton(label, icon, helpText, std::move(onTapped));
}

void setStatusButtonState(TooltipButton* button, bool enabled) {
    if (!button) return;
    button->setText("#");
    button->update();
    // A repeated call with the same state stops at the equality check in setImportance and
    // restyles nothing.
    button->setImportance(enabled ? Importance::Success : Importance::Low);
    button->update();
}

}  // namespace vx
