// The header of the pages that stream command output: at the left the
// bold title, the server's user label and the status line, stacked; at
// the right the page's buttons side by side, at the top.
#pragma once

#include <QString>

#include <vector>

class QBoxLayout;
class QLabel;
class QWidget;

namespace vx {

QBoxLayout* newPageHeader(const QString& title, const QString& userLabel, QLabel* status,
                          const std::vector<QWidget*>& buttons);

}  // namespace vx
