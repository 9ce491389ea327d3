// The top of an administration page: the page title in bold and the
// server's user label above a search row (a filter entry with a search
// icon, then an optional filter select), with the page's icon buttons on
// the right, aligned to the top.
#pragma once

#include <QString>

#include <initializer_list>

class QBoxLayout;
class QLineEdit;
class QWidget;

namespace vx {

struct PageHeader {
    QBoxLayout* layout;  // to add to the page's layout
    QLineEdit* search;
};

PageHeader buildPageHeader(const QString& title, const QString& userLabel, const QString& searchPlaceholder,
                           QWidget* filter, std::initializer_list<QWidget*> buttons);

}  // namespace vx
