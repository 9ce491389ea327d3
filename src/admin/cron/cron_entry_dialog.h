// The form that adds a cron entry or edits one: source, enabled, schedule,
// user (system files only) and command. It hands the typed entry back on
// "Save" and checks nothing itself: the page validates, and a refusal keeps
// the form open with the reason at its top and everything typed.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "admin/cron/cron_types.h"
#include "common/error.h"

class QObject;
class QWidget;

namespace vx {

// Opens the dialog on `window` without blocking. `sources` are the
// writable sources, in order (at least one). When editing, the source is
// fixed to the entry's. `onSave` gets the entry built from the form (its
// source's key and label, the trimmed texts); the dialog closes when it
// succeeds and shows its error otherwise. It closes without saving when
// `lifetime` is destroyed.
void showCronEntryDialog(QWidget* window, QObject* lifetime, const std::vector<CronSource>& sources,
                         const std::optional<CronEntry>& editing, std::function<Status(CronEntry)> onSave);

}  // namespace vx
