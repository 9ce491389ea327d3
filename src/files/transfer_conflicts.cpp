/*
 * Decides, for one item whose target already exists, whether it is transferred and under which
 * name. resolveConflict first rules out replacing a folder, then applies the choice; KeepBoth asks
 * the caller's `taken` about names from numberedName until one is free. Nothing here touches a
 * file system: sizes, times and names in use all come from the caller.
 */
#include "files/transfer_conflicts.h"

#include "common/text.h"

namespace vx {

const char* conflictChoiceText(ConflictChoice c) {
    switch (c) {
    case ConflictChoice::Replace: return "Replace";
    case ConflictChoice::Skip: return "Skip";
    case ConflictChoice::ReplaceIfNewer: return "Replace if newer";
    case ConflictChoice::KeepBoth: return "Keep both";
    case ConflictChoice::SkipIdentical: return "Skip identical";
    }
    return "?";
}

std::string numberedName(std::string_view name, int n) {
    size_t dot = name.find_last_of('.');
    // Only the last dot splits the name, so ("a.tar.gz", 1) gives "a.tar (1).gz".
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return strprintf("%s (%d)", std::string(name).c_str(), n);
    return strprintf("%s (%d)%s", std::string(name.substr(0, dot)).c_str(), n, std::string(name.substr(dot)).c_str());
}

ConflictOutcome resolveConflict(ConflictChoice choice, const TransferItem& item, const ExistingTarget& existing,
                                const std::function<bool(const std::string& path)>& taken) {
    ConflictOutcome out{true, item.target, {}};
    auto skip = [&](std::string why) {
        out.transfer = false;
        out.reason = std::move(why);
        return out;
    };
    // Checked before the choice, so even Replace leaves a folder alone; KeepBoth may go on because
    // it picks another name.
    if (existing.isFolder && choice != ConflictChoice::KeepBoth) return skip("a folder of that name exists");
    switch (choice) {
    case ConflictChoice::Replace: return out;
    case ConflictChoice::Skip: return skip("exists");
    case ConflictChoice::ReplaceIfNewer:
        if (item.mtime > existing.mtime) return out;
        return skip("the existing file is as new or newer");
    case ConflictChoice::SkipIdentical:
        if (item.size == existing.size && item.mtime == existing.mtime) return skip("already there");
        return out;
    case ConflictChoice::KeepBoth: {
        // Numbering the base name alone keeps a dot in a folder name from passing as an extension:
        // "v1.2/readme" becomes "v1.2/readme (1)".
        size_t slash = item.target.find_last_of('/');
        std::string dir = slash == std::string::npos ? "" : item.target.substr(0, slash + 1);
        std::string base = slash == std::string::npos ? item.target : item.target.substr(slash + 1);
        // Ends only when `taken` returns false, so it must do so for some n.
        for (int n = 1;; ++n) {
            std::string candidate = dir + numberedName(base, n);
            if (!taken(candidate)) {
                out.target = candidate;
                return out;
            }
        }
    }
    }
    return out;
}

}  // namespace vx
