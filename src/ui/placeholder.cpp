/*
 * Builds parentless labels and a hint page made from them; the caller owns the result until it is
 * put into a parent or a layout.
 */
#include "ui/placeholder.h"

#include <QVBoxLayout>

namespace vx {

QLabel* makeHeading(const QString& text) {
    auto* label = new QLabel(text);
    // Matches the QLabel[role="heading"] rule in the application style sheet, which supplies the
    // larger size; the font set below adds only the weight.
    label->setProperty("role", "heading");
    // Bold also without the application style sheet (tests, dialogs).
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

QLabel* boldLabel(const QString& text) {
    auto* label = new QLabel(text);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

QWidget* makePlaceholder(const QString& title, const QString& message) {
    auto* root = new QWidget();
    root->setObjectName("placeholder");
    auto* outer = new QVBoxLayout(root);
    // Equal stretches here and at the end share the spare height, which keeps the text vertically
    // centred.
    outer->addStretch(1);
    auto* titleLabel = makeHeading(title);
    titleLabel->setObjectName("placeholderTitle");
    titleLabel->setAlignment(Qt::AlignCenter);
    auto* messageLabel = new QLabel(message);
    messageLabel->setObjectName("placeholderMessage");
    messageLabel->setProperty("role", "muted");
    messageLabel->setWordWrap(true);
    messageLabel->setAlignment(Qt::AlignCenter);
    messageLabel->setMaximumWidth(560);
    outer->addWidget(titleLabel, 0, Qt::AlignHCenter);
    outer->addSpacing(6);
    outer->addWidget(messageLabel, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    return root;
}

}  // namespace vx
