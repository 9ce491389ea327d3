/*
 * Searches a text view's document and steps through the hits. Typing rebuilds the list of matches
 * and selects the first; the buttons, Enter and F3 move the index, and paint() then redraws the
 * highlights and the counter. The list and index are shared by all these paths: current_ is -1 or
 * a valid index into matches_, so whoever rebuilds the list must also reset the index. A change in
 * the document rebuilds the list too, but without moving the view.
 */
#include "ui/text_find_bar.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextDocument>

#include "ui/tooltip.h"

namespace vx {
namespace {

// Matches of a long log are bounded so a one-letter query stays quick.
constexpr int kMaxMatches = 5000;

QColor matchColour() { return QColor(250, 204, 21, 110); }
QColor currentColour() { return QColor(249, 115, 22, 190); }

}  // namespace

TextFindBar::TextFindBar(QPlainTextEdit* view, QWidget* parent) : QWidget(parent), view_(view) {
    setObjectName("textFindBar");
    query_ = new QLineEdit;
    query_->setObjectName("findQuery");
    query_->setPlaceholderText("Find");
    query_->setClearButtonEnabled(true);
    count_ = new QLabel;
    count_->setObjectName("findCount");
    // Reserves room for four digits on each side, enough for kMaxMatches, so the buttons do not
    // shift as the count changes.
    count_->setMinimumWidth(count_->fontMetrics().horizontalAdvance("0000 of 0000"));
    auto* previous = newTooltipButton(this, "Previous", "Previous match (Shift+Enter).", [this] { findPrevious(); });
    auto* next = newTooltipButton(this, "Next", "Next match (Enter, F3).", [this] { findNext(); });
    previous->setObjectName("findPrevious");
    next->setObjectName("findNext");
    wrap_ = new QCheckBox("Wrap lines");
    wrap_->setObjectName("findWrapLines");
    wrap_->setChecked(view_->lineWrapMode() != QPlainTextEdit::NoWrap);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(query_, 1);
    row->addWidget(count_);
    row->addWidget(previous);
    row->addWidget(next);
    row->addWidget(wrap_);

    connect(query_, &QLineEdit::textChanged, this, [this] {
        collectMatches();
        select(matches_.empty() ? -1 : 0);
    });
    // returnPressed carries no modifiers, so Shift is read from the keyboard state.
    connect(query_, &QLineEdit::returnPressed, this, [this] {
        if (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) findPrevious();
        else findNext();
    });
    connect(wrap_, &QCheckBox::toggled, this, [this](bool on) {
        view_->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    });
    // A followed document changes under the matches: find them again and
    // keep the selected one by its position where it still matches.
    connect(view_->document(), &QTextDocument::contentsChanged, this, [this] {
        if (query_->text().isEmpty()) return;
        // The stored cursors belong to the document and move with its edits, so this position
        // already allows for text added or removed earlier in it. It must be read before
        // collectMatches() clears the list.
        const int at = current_ >= 0 ? matches_[static_cast<size_t>(current_)].selectionStart() : -1;
        collectMatches();
        int keep = -1;
        // Takes the first match starting at or after the old position; if there is none, nothing
        // is current.
        for (size_t i = 0; i < matches_.size() && keep < 0; ++i)
            if (matches_[i].selectionStart() >= at) keep = static_cast<int>(i);
        current_ = at < 0 ? -1 : keep;
        // paint() and not select(), which would scroll the reader back to the match on every
        // appended line.
        paint();
    });
    // The window is looked up once, here, so the view must already be in its window when the bar
    // is built.
    auto* f3 = new QShortcut(QKeySequence(Qt::Key_F3), view_->window());
    f3->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f3, &QShortcut::activated, this, [this] { findNext(); });
}

void TextFindBar::collectMatches() {
    matches_.clear();
    current_ = -1;
    const QString text = query_->text();
    if (!text.isEmpty()) {
        QTextDocument* doc = view_->document();
        // Each search resumes after the previous selection, so matches do not overlap: "aa" in
        // "aaaa" is found twice. Case is ignored by default.
        for (QTextCursor c = doc->find(text); !c.isNull() && matches_.size() < kMaxMatches; c = doc->find(text, c))
            matches_.push_back(c);
    }
}

void TextFindBar::findNext() {
    if (matches_.empty()) collectMatches();
    if (matches_.empty()) return paint();
    // Wraps by the remainder: with 3 matches, index 2 goes to (2 + 1) % 3 = 0.
    select(current_ < 0 ? 0 : (current_ + 1) % matchCount());
}

void TextFindBar::findPrevious() {
    if (matches_.empty()) collectMatches();
    if (matches_.empty()) return paint();
    // Covers both "none selected" (-1) and the first match (0); either goes to the last one.
    select(current_ <= 0 ? matchCount() - 1 : current_ - 1);
}

// An index of -1 clears the current match but leaves the view's cursor and scroll position alone.
void TextFindBar::select(int index) {
    current_ = index;
    if (index >= 0) {
        view_->setTextCursor(matches_[static_cast<size_t>(index)]);
        view_->centerCursor();
    }
    paint();
}

void TextFindBar::paint() {
    QList<QTextEdit::ExtraSelection> marks;
    for (size_t i = 0; i < matches_.size(); ++i) {
        QTextEdit::ExtraSelection mark;
        mark.cursor = matches_[i];
        mark.format.setBackground(static_cast<int>(i) == current_ ? currentColour() : matchColour());
        marks.push_back(mark);
    }
    // Replaces the whole previous set, so an empty list also removes old highlights.
    view_->setExtraSelections(marks);
    if (query_->text().isEmpty()) count_->clear();
    else if (matches_.empty()) count_->setText("No matches");
    else if (current_ < 0) count_->setText(QString("%1 matches").arg(matchCount()));
    else count_->setText(QString("%1 of %2").arg(current_ + 1).arg(matchCount()));
}

}  // namespace vx
