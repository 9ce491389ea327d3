/*
 * Draws line numbers beside a plain-text editor. A child widget, the gutter, covers a left margin
 * cut out of the viewport and hands its painting back to the editor, which knows the blocks and
 * their positions. Editor signals keep the two in step: a new block count or a resize places the
 * gutter again, scrolling moves its pixels, and a cursor move repaints it.
 */
#include "ui/line_numbered_edit.h"

#include <QFontDatabase>
#include <QPaintEvent>
#include <QPainter>
#include <QTextBlock>

namespace vx {

class LineNumberedEdit::Gutter : public QWidget {
public:
    explicit Gutter(LineNumberedEdit* edit) : QWidget(edit), edit_(edit) { setObjectName("lineNumberGutter"); }
    QSize sizeHint() const override { return {edit_->gutterWidth(), 0}; }

protected:
    void paintEvent(QPaintEvent* event) override { edit_->paintGutter(event); }

private:
    LineNumberedEdit* edit_;
};

LineNumberedEdit::LineNumberedEdit(QWidget* parent) : QPlainTextEdit(parent), gutter_(new Gutter(this)) {
    setObjectName("lineNumberedEdit");
    // Set before the tab stops and the gutter, which are both measured from this font.
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tabs as wide as eight spaces, as terminals and most editors show them.
    setTabStopDistance(fontMetrics().horizontalAdvance(QLatin1Char(' ')) * 8);
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { placeGutter(); });
    // A non-zero dy means the viewport scrolled by that many pixels; otherwise only the strip
    // level with the changed rect is repainted.
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        if (dy != 0) gutter_->scroll(0, dy);
        else gutter_->update(0, rect.y(), gutter_->width(), rect.height());
    });
    // The current line's number is drawn brighter.
    connect(this, &QPlainTextEdit::cursorPositionChanged, gutter_, [this] { gutter_->update(); });
    placeGutter();
}

int LineNumberedEdit::gutterWidth() const {
    int digits = 1;
    // One digit more for each division by ten: 1000 lines pass 1000, 100 and 10, giving 4 digits.
    for (int n = std::max(1, blockCount()); n >= 10; n /= 10) ++digits;
    return 12 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * std::max(digits, 3);
}

QString LineNumberedEdit::exactText() const {
    // Raw text separates blocks with U+2029, turned into newlines here.
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

void LineNumberedEdit::placeGutter() {
    setViewportMargins(gutterWidth(), 0, 0, 0);
    const QRect area = contentsRect();
    gutter_->setGeometry(QRect(area.left(), area.top(), gutterWidth(), area.height()));
}

void LineNumberedEdit::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    placeGutter();
}

void LineNumberedEdit::paintGutter(QPaintEvent* event) {
    QPainter painter(gutter_);
    const QPalette pal = palette();
    painter.fillRect(event->rect(), pal.color(QPalette::AlternateBase));
    painter.setFont(font());
    const int current = textCursor().blockNumber();
    QTextBlock block = firstVisibleBlock();
    // Block geometry is in document coordinates; contentOffset() turns it into viewport
    // coordinates, whose vertical origin the gutter shares.
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    const int lineHeight = fontMetrics().height();
    while (block.isValid() && top <= event->rect().bottom()) {
        const int height = qRound(blockBoundingRect(block).height());
        if (block.isVisible() && top + height >= event->rect().top()) {
            QColor colour = pal.color(QPalette::PlaceholderText);
            if (block.blockNumber() == current) colour = pal.color(QPalette::Text);
            painter.setPen(colour);
            painter.drawText(0, top, gutter_->width() - 6, lineHeight, Qt::AlignRight | Qt::AlignVCenter,
                             QString::number(block.blockNumber() + 1));
        }
        top += height;
        block = block.next();
    }
}

}  // namespace vx
