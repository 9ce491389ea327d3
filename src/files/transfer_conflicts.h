// What happens to a transfer whose target exists: one choice for a
// batch (the page asks once, "Apply to all"; vexarinctl has its default
// and --resume), applied to each such item.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "files/transfer_queue.h"

namespace vx {

enum class ConflictChoice {
    Replace,         // the copy replaces the target
    Skip,            // the target stays, the item is skipped
    ReplaceIfNewer,  // replaced only when the source is newer
    KeepBoth,        // the copy gets a free name: "NAME (1).EXT"
    SkipIdentical,   // skipped when size and modification time match (a resumed folder copy), else replaced
};

// "Replace", "Skip", "Replace if newer", "Keep both", "Skip identical".
const char* conflictChoiceText(ConflictChoice c);

// What stands at a target.
struct ExistingTarget {
    int64_t size = 0;
    int64_t mtime = 0;  // seconds
    bool isFolder = false;
};

struct ConflictOutcome {
    bool transfer = true;
    std::string target;  // possibly renamed
    std::string reason;  // when skipped
};

// The outcome of `choice` for `item` whose target exists. `taken` says
// whether a candidate name beside the target is in use (KeepBoth). A
// folder standing at a file's target is never replaced.
ConflictOutcome resolveConflict(ConflictChoice choice, const TransferItem& item, const ExistingTarget& existing,
                                const std::function<bool(const std::string& path)>& taken);

// "report (2).txt" for ("report.txt", 2); a leading dot is no extension
// (".bashrc (2)"), nor is a trailing one.
std::string numberedName(std::string_view name, int n);

}  // namespace vx
