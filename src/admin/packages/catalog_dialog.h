// The add/edit form of the software catalogue and the task library: a
// name and one more field, "Save" and "Cancel". A refused save shows the
// error and keeps the dialog open, so nothing typed is lost.
#pragma once

#include <QString>

#include <functional>

#include "common/error.h"

class QWidget;

namespace vx {

struct CatalogDialogSpec {
    QString objectName;  // of the dialog, for tests
    QString title;
    int width = 440;
    QString name;               // "Name" field's start text
    QString valueLabel;         // "Package", "Script"
    QString value;              // its start text
    QString valuePlaceholder;
    int valueRows = 0;          // 0: one-line entry; else a multi-line entry this many rows high
};

// Non-blocking. `save` gets the two texts as typed; the dialog closes when
// it succeeds. The dialog goes away with `owner` (the page's root).
void showCatalogDialog(QWidget* window, QWidget* owner, const CatalogDialogSpec& spec,
                       std::function<Status(const QString& name, const QString& value)> save);

}  // namespace vx
