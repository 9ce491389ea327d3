// The question a batch of transfers asks when a target exists: "Replace",
// "Skip", "Replace if newer" or "Keep both", with "Apply to all" (checked:
// the answer holds for every other existing target of the batch).
#pragma once

#include <cstddef>
#include <optional>

#include "files/transfer_conflicts.h"

class QWidget;

namespace vx {

// Modal on `parent`; nothing when the user cancels the batch. `conflicts`
// is how many targets of the batch exist.
std::optional<ConflictChoice> askConflictChoice(QWidget* parent, const TransferItem& item,
                                                const ExistingTarget& existing, size_t conflicts, bool& applyToAll);

}  // namespace vx
