// A find bar for a read-only text view: every match highlighted, the
// current one selected, Next/Previous (Enter, Shift+Enter, F3) wrapping
// around the document, a match count, and a "Wrap lines" switch. Matches
// are highlighted again when the document changes (a followed log).
#pragma once

#include <QString>
#include <QTextCursor>
#include <QWidget>

#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace vx {

class TextFindBar : public QWidget {
public:
    explicit TextFindBar(QPlainTextEdit* view, QWidget* parent = nullptr);

    // Moves to the next / previous match after the current one, wrapping.
    void findNext();
    void findPrevious();

    QLineEdit* queryEdit() const { return query_; }
    QCheckBox* wrapBox() const { return wrap_; }
    QLabel* countLabel() const { return count_; }
    int matchCount() const { return static_cast<int>(matches_.size()); }
    // Index of the selected match, -1 when none is selected.
    int currentMatch() const { return current_; }

private:
    void collectMatches();
    void select(int index);
    void paint();

    QPlainTextEdit* view_;
    QLineEdit* query_;
    QLabel* count_;
    QCheckBox* wrap_;
    std::vector<QTextCursor> matches_;
    int current_ = -1;
};

}  // namespace vx
