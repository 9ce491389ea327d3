/*
 * Checks charWidth against a table of expected widths of 0, 1 and 2 columns, from combining marks
 * to wide ideographs.
 */
#include <gtest/gtest.h>

#include "terminal/char_width.h"

namespace vx {
namespace {

TEST(CharWidth, AgreesWithWcwidthOnSamples) {
    struct {
        char32_t c;
        int width;
    } const cases[] = {
        {U'a', 1},      {U'\u00e9', 1},     {U'\u0301', 0},     {U'\u200b', 0},     {U'\u4e2d', 2},
        {U'\uac00', 2}, {U'\uff21', 2},     {U'\U0001F600', 2}, {U'\u2500', 1},     {U'\u2764', 1},
        {U'\ufe0f', 0}, {U'\U00020000', 2}, {U'\ue000', 1},     {U'\U0010FFFD', 1}, {U'\u3000', 2},
    };
    // EXPECT_EQ carries on after a mismatch, so one run reports each wrong code point, in hex.
    for (const auto& c : cases) EXPECT_EQ(charWidth(c.c), c.width) << std::hex << static_cast<unsigned>(c.c);
}

}  // namespace
}  // namespace vx
