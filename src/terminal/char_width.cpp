/*
 * Finds a character's column count by binary search in two sorted range tables, asking the
 * zero-width one first.
 */
#include "terminal/char_width.h"

#include <algorithm>
#include <iterator>

namespace vx {
namespace {

struct CharRange {
    char32_t first;
    char32_t last;
};

#include "terminal/char_width_table.inc"

template <std::size_t N>
bool inTable(const CharRange (&table)[N], char32_t c) {
    // Ranges must be sorted and disjoint: with {5,9} and {20,30}, 12 finds {20,30}, steps back to
    // {5,9} and fails 12 <= 9.
    const auto* it = std::upper_bound(std::begin(table), std::end(table), c,
                                      [](char32_t v, const CharRange& r) { return v < r.first; });
    return it != std::begin(table) && c <= std::prev(it)->last;
}

}  // namespace

int charWidth(char32_t c) {
    if (c < 0x300) return 1;  // Latin and its neighbours: the common case
    if (inTable(kZeroWidth, c)) return 0;
    if (inTable(kDoubleWidth, c)) return 2;
    return 1;
}

}  // namespace vx
