// The text checks of the editor's file reader and its line-end handling.
#include <gtest/gtest.h>

#include "files/remote_text_file.h"

namespace vx {
namespace {

TEST(RemoteTextFile, TextIsUtf8WithoutNul) {
    struct Case {
        const char* name;
        // A std::string built from a bare literal stops at the first NUL, so the cases that
        // contain one pass their length explicitly.
        std::string bytes;
        TextVerdict verdict;
    };
    // The cases sit on the borders of valid UTF-8: f4 8f bf bf is U+10FFFF, the last code point,
    // and f4 90 80 80 would be U+110000. c0 af spells "/" in two bytes instead of one, and ed a0
    // 80 is the surrogate U+D800.
    const std::vector<Case> cases{
        {"empty", "", TextVerdict::Text},
        {"ascii", "listen 80;\n", TextVerdict::Text},
        {"accents and emoji", "caf\xc3\xa9 \xf0\x9f\x98\x80 \xe2\x82\xac", TextVerdict::Text},
        {"highest code point", "\xf4\x8f\xbf\xbf", TextVerdict::Text},
        {"NUL", std::string("a\0b", 3), TextVerdict::HasNul},
        {"ELF header", std::string("\x7f" "ELF\x02\x01\x01\0", 8), TextVerdict::HasNul},
        {"latin-1", "caf\xe9", TextVerdict::InvalidUtf8},
        {"cut sequence at the end", "ab\xe2\x82", TextVerdict::InvalidUtf8},
        {"overlong slash", "\xc0\xaf", TextVerdict::InvalidUtf8},
        {"overlong three bytes", "\xe0\x80\xaf", TextVerdict::InvalidUtf8},
        {"surrogate", "\xed\xa0\x80", TextVerdict::InvalidUtf8},
        {"past U+10FFFF", "\xf4\x90\x80\x80", TextVerdict::InvalidUtf8},
        {"lone continuation", "\x80", TextVerdict::InvalidUtf8},
    };
    for (const auto& c : cases) EXPECT_EQ(classifyText(c.bytes), c.verdict) << c.name;
}

TEST(RemoteTextFile, CrLfFilesAreEditedWithLfAndSavedWithCrLf) {
    struct Case {
        const char* name;
        std::string bytes;
        bool crlf;
    };
    // CRLF counts only if every line feed has a CR before it. One bare LF makes "mixed" false, so
    // its CR stays in the editor's text and survives the save; a CR without LF does not matter.
    const std::vector<Case> cases{
        {"unix", "a\nb\n", false},
        {"windows", "a\r\nb\r\n", true},
        {"windows, no final break", "a\r\nb", true},
        {"mixed", "a\r\nb\n", false},
        {"no line break", "a", false},
        {"lone CR", "a\rb\r\n", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(endsLinesWithCrlf(c.bytes), c.crlf) << c.name;
        // What the editor gets back unchanged is saved as it was read.
        EXPECT_EQ(toFileLines(toEditorLines(c.bytes, c.crlf), c.crlf), c.bytes) << c.name;
    }
    EXPECT_EQ(toEditorLines("a\r\nb\r\n", true), "a\nb\n");
    // The last line has no break and gets none added.
    EXPECT_EQ(toFileLines("a\nb\nc", true), "a\r\nb\r\nc");
}

}  // namespace
}  // namespace vx
