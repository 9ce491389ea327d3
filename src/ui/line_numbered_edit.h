// A plain-text editor with line numbers in a gutter at its left, in a
// fixed-width font, not wrapping lines. Knows no syntax.
#pragma once

#include <QPlainTextEdit>

namespace vx {

class LineNumberedEdit : public QPlainTextEdit {
public:
    explicit LineNumberedEdit(QWidget* parent = nullptr);

    int gutterWidth() const;
    // The exact text: unlike toPlainText(), no-break spaces stay what they
    // are (a saved file must hold only what the user changed).
    QString exactText() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Gutter;
    void paintGutter(QPaintEvent* event);
    void placeGutter();

    Gutter* gutter_;
};

}  // namespace vx
