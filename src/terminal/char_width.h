// Columns a character takes on the terminal grid, as the programs on the
// server compute them with wcwidth: 0 for combining marks and other
// zero-width characters (they join the previous cell), 2 for East Asian wide
// characters and emoji, 1 otherwise (unassigned and private-use characters
// included). The table is generated from glibc's wcwidth (Debian 12,
// Unicode 15), see tools/gen_char_width.sh; a built-in table keeps the
// result independent of the desktop's locale and C library.
#pragma once

namespace vx {

int charWidth(char32_t c);

}  // namespace vx
