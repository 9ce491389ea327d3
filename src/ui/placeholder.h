// The hint a page shows when no server can be used: a bold title over a
// word-wrapped message, centred in the content area.
#pragma once

#include <QLabel>
#include <QString>

namespace vx {

// A bold label 1.5 times the size of ordinary text (it follows the zoom).
QLabel* makeHeading(const QString& text);

// A label in the bold face of ordinary text: titles of sections and cards.
QLabel* boldLabel(const QString& text);

QWidget* makePlaceholder(const QString& title, const QString& message);

}  // namespace vx
