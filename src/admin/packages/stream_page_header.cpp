/*
 * Lays out a page header with the bold title, user label and status stacked on the left and the
 * buttons in a row on the right.
 */
#include "admin/packages/stream_page_header.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vx {

QBoxLayout* newPageHeader(const QString& title, const QString& userLabel, QLabel* status,
                          const std::vector<QWidget*>& buttons) {
    auto* titleLabel = new QLabel(title);
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    left->addWidget(titleLabel);
    left->addWidget(new QLabel(userLabel));
    left->addWidget(status);
    auto* right = new QHBoxLayout;
    right->setSpacing(6);
    for (QWidget* b : buttons) right->addWidget(b, 0, Qt::AlignTop);
    auto* header = new QHBoxLayout;
    // The stretch of 1 gives spare width to the text column, which keeps the buttons at the right
    // edge.
    header->addLayout(left, 1);
    header->addLayout(right);
    header->setAlignment(right, Qt::AlignTop);
    return header;
}

}  // namespace vx
