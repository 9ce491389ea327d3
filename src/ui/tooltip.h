// TooltipButton: a push button that carries a help text. The text is shown
// as the button's Qt tool tip and, on hover, handed to the process-wide
// tooltip status receiver (none is installed by default).
#pragma once

#include <QIcon>
#include <QPushButton>
#include <QString>

#include <functional>

#include "ui/theme.h"

namespace vx {

class TooltipButton : public QPushButton {
    Q_OBJECT

public:
    TooltipButton(const QString& label, const QIcon& icon, const QString& helpText, std::function<void()> onTapped,
                  QWidget* parent = nullptr);

    // The help text, trimmed at creation.
    const QString& tooltipText() const { return tooltipText_; }
    bool hovered() const { return hovered_; }

    Importance importance() const { return importance_; }
    void setImportance(Importance importance);

    // Icon and text at the leading edge instead of centred.
    void setLeadingAlignment(bool leading);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString tooltipText_;
    std::function<void()> onTapped_;
    Importance importance_ = Importance::Medium;
    bool hovered_ = false;
};

// The window argument mirrors the call sites of other pages; it is unused.
TooltipButton* newTooltipButton(QWidget* window, const QString& label, const QString& helpText,
                                std::function<void()> onTapped);
TooltipButton* newTooltipButtonWithIcon(QWidget* window, const QString& label, const QIcon& icon,
                                        const QString& helpText, std::function<void()> onTapped);

// The key-status button of the SSH page: "#", green when key login is set up.
void setStatusButtonState(TooltipButton* button, bool enabled);

// The hover help receiver; an empty function removes it. UI thread.
void setTooltipStatusHandler(std::function<void(const QString&)> handler);
void pushTooltipStatus(const QString& text);

}  // namespace vx
