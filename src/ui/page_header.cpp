/*
 * Lays out a page's title, user label, search row and buttons, and hands back the layout with the
 * search entry for the caller to install and connect. Widgets made here have no parent until that
 * layout is installed on a widget.
 */
#include "ui/page_header.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ui/icons.h"

namespace vx {

PageHeader buildPageHeader(const QString& title, const QString& userLabel, const QString& searchPlaceholder,
                           QWidget* filter, std::initializer_list<QWidget*> buttons) {
    auto* titleLabel = new QLabel(title);
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);

    auto* search = new QLineEdit;
    search->setPlaceholderText(searchPlaceholder);
    search->addAction(appIcon(AppIcon::Search), QLineEdit::LeadingPosition);
    search->setClearButtonEnabled(true);
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(search, 1);
    // The filter may be null. Its height is read once, so it must be final before this call.
    if (filter) {
        // One line with the filter beside it.
        search->setFixedHeight(filter->height());
        searchRow->addSpacing(8);
        searchRow->addWidget(filter);
    }

    auto* left = new QVBoxLayout;
    left->addWidget(titleLabel);
    left->addWidget(new QLabel(userLabel));
    left->addLayout(searchRow);
    auto* header = new QHBoxLayout;
    header->addLayout(left, 1);
    for (QWidget* b : buttons) header->addWidget(b, 0, Qt::AlignTop);
    return {header, search};
}

}  // namespace vx
