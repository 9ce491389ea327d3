// The save-file chooser of downloads. It does not block the caller: the
// answer arrives in a callback on the GUI thread. Tests install a chooser
// that answers at once instead of showing a dialog.
#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace vx {

// The chosen local path, or nothing when the user cancelled.
using SaveFileAnswer = std::function<void(std::optional<QString> path)>;

// Opens a window-modal "save as" dialog proposing `proposedName` in the
// user's download folder (or home).
void chooseSaveFile(QWidget* parent, const QString& title, const QString& proposedName, SaveFileAnswer answer);

// While set, chooseSaveFile asks this instead of showing a dialog.
using SaveFileInterceptor = std::function<std::optional<QString>(const QString& title, const QString& proposedName)>;
void setSaveFileInterceptor(SaveFileInterceptor interceptor);

}  // namespace vx
