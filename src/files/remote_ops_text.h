// Input checks and texts of the file operations, shared by the file page's
// dialogs and vexarinctl: a new name, an octal mode, and the question a
// delete asks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"
#include "files/remote_entry.h"
#include "files/remote_ops.h"

namespace vx {

// One path element typed by a person, trimmed. "name is required",
// "a name cannot contain \"/\"", "\".\" and \"..\" cannot be used as names".
Result<std::string> validateNewName(std::string_view typed);

// Three or four octal digits ("755", "0644", "1777"), trimmed.
// "invalid mode %q: give three or four octal digits such as 755".
Result<uint32_t> parseOctalMode(std::string_view typed);
// The permission bits (07777) a mode text of modeText() shows; 0 for a
// text of another shape.
uint32_t permissionBits(std::string_view modeText);

// "755", or four digits when a special bit is set ("1777").
std::string octalModeText(uint32_t mode);

// The delete confirmation: what goes and how many items, e.g.
// Delete the folder "/srv/www" and everything in it?
// 13 items will be deleted: 4 folders and 9 files or links (the folder itself included).
std::string deleteConfirmationText(const RemoteEntry& entry, const TreeCount& count);

}  // namespace vx
