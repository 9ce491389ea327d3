// The find bar over a text view: counts, highlights, wrap-around, the
// current match kept while the document grows, and the wrap switch.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "ui/text_find_bar.h"

namespace vx {
namespace {

// Each test gets a fresh view and bar, with matches for "error" in blocks 1 and 3, counted from
// zero, the second in capitals.
class TextFindBarTest : public ::testing::Test {
protected:
    // The view is set up before the bar reads it, as a page does.
    static QPlainTextEdit* prepared(QPlainTextEdit& view) {
        view.setLineWrapMode(QPlainTextEdit::NoWrap);
        view.setPlainText("ok\nerror: disk\nok\nERROR: net\nok\n");
        return &view;
    }
    TextFindBarTest() : bar(prepared(view)) {}
    int selectedLine() const { return view.textCursor().blockNumber(); }
    // Must stay declared before `bar`, whose initialiser prepares this view and hands it over; it
    // also outlives the bar on destruction.
    QPlainTextEdit view;
    TextFindBar bar;
};

TEST_F(TextFindBarTest, FindsEveryMatchAndWrapsAround) {
    // Setting the text is enough to search and select the first match, with no call to findNext.
    bar.queryEdit()->setText("error");
    EXPECT_EQ(bar.matchCount(), 2) << "matches ignore case";
    EXPECT_EQ(view.extraSelections().size(), 2);
    EXPECT_EQ(bar.countLabel()->text(), "1 of 2");
    EXPECT_EQ(selectedLine(), 1);
    EXPECT_EQ(view.textCursor().selectedText(), "error");
    bar.findNext();
    EXPECT_EQ(selectedLine(), 3);
    EXPECT_EQ(bar.countLabel()->text(), "2 of 2");
    bar.findNext();
    EXPECT_EQ(selectedLine(), 1) << "past the last match comes the first";
    bar.findPrevious();
    EXPECT_EQ(selectedLine(), 3) << "before the first match comes the last";

    bar.queryEdit()->setText("missing");
    EXPECT_EQ(bar.matchCount(), 0);
    EXPECT_EQ(bar.countLabel()->text(), "No matches");
    EXPECT_TRUE(view.extraSelections().isEmpty());
    bar.findNext();  // nothing to go to
    EXPECT_EQ(bar.currentMatch(), -1);
    // An empty query leaves the label blank rather than saying "No matches".
    bar.queryEdit()->clear();
    EXPECT_TRUE(bar.countLabel()->text().isEmpty());
}

TEST_F(TextFindBarTest, NewLinesAreHighlightedAndTheSelectedMatchStays) {
    bar.queryEdit()->setText("error");
    // Moves to the second match, so that keeping it can be told apart from jumping back to the
    // first.
    bar.findNext();
    ASSERT_EQ(selectedLine(), 3);
    // The query is not touched here: the change in the document alone takes the count from 2 to 3,
    // while the position stays at 2.
    view.appendPlainText("error: again");
    EXPECT_EQ(bar.matchCount(), 3);
    EXPECT_EQ(view.extraSelections().size(), 3);
    EXPECT_EQ(bar.countLabel()->text(), "2 of 3");
}

TEST_F(TextFindBarTest, WrapSwitchFollowsAndSetsTheView) {
    // The box starts unchecked because the fixture set NoWrap before the bar was built.
    EXPECT_FALSE(bar.wrapBox()->isChecked());
    bar.wrapBox()->setChecked(true);
    EXPECT_EQ(view.lineWrapMode(), QPlainTextEdit::WidgetWidth);
    bar.wrapBox()->setChecked(false);
    EXPECT_EQ(view.lineWrapMode(), QPlainTextEdit::NoWrap);
}

}  // namespace
}  // namespace vx
