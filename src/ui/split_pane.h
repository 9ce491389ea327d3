// A two-pane horizontal splitter whose divider is a fraction of its width
// (the leading pane's share). The fraction survives window resizes and is
// what the layout preferences store; a drag by the user changes it.
#pragma once

#include <QSplitter>

namespace vx {

class SplitPane : public QSplitter {
    Q_OBJECT
public:
    SplitPane(QWidget* leading, QWidget* trailing, double offset, QWidget* parent = nullptr);

    double offset() const { return offset_; }
    void setOffset(double offset);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyOffset();
    double offset_;
};

}  // namespace vx
