// Server tags ("web", "db", "staging"): names that group servers for the
// sidebar's filter, fan-out runs and the fleet views. A tag is lower-case
// letters, digits, "-", "_" and "."; input is trimmed and lower-cased.
// Stored in the servers row as one text, the sorted tags joined by ",".
// Plain functions over records.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "store/server.h"

namespace vx {

inline constexpr size_t kMaxTagLength = 32;

// The tag in its stored form, or ErrorCode::Validation: "tag is empty",
// "tag %q is too long (at most 32 characters)", "tag %q may hold only
// lower-case letters, digits, - _ and .".
Result<std::string> normaliseTag(std::string_view tag);

// Tags typed as one text, separated by commas and/or white space: each
// normalised, duplicates dropped, sorted. Empty text gives no tags.
Result<std::vector<std::string>> parseTagList(std::string_view text);
// Normalises, drops duplicates and sorts a list of tags.
Result<std::vector<std::string>> normaliseTags(const std::vector<std::string>& tags);

// The stored column text and back ("db,web"; unknown pieces are skipped
// on reading, so a damaged row still lists).
std::string tagsColumnText(const std::vector<std::string>& tags);
std::vector<std::string> tagsFromColumn(std::string_view text);
// "db, web" for dialogs, tooltips and tables.
std::string tagsDisplayText(const std::vector<std::string>& tags);

bool hasTag(const Server& server, std::string_view tag);
// The servers carrying `tag` (normalised first), in list order.
std::vector<Server> serversWithTag(const std::vector<Server>& servers, std::string_view tag);
// Every tag used by any of the servers, sorted.
std::vector<std::string> allTags(const std::vector<Server>& servers);

}  // namespace vx
