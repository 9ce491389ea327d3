// The cards of the system page: a titled fact, and a usage card with a
// ring chart of used against total bytes.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>

class QLabel;

namespace vx {

// A widget that fills its rectangle with a rounded colour before its
// children draw; the backdrop of every card.
class CardFrame : public QWidget {
    Q_OBJECT
public:
    CardFrame(QColor fill, int radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    int radius_;
};

// A ring (hole of 52 % of its radius) whose used arc starts at six o'clock
// and grows counter-clockwise through the right-hand side, with the used
// percentage centred in the hole. At least 140 x 140 pixels.
class RingChart : public QWidget {
    Q_OBJECT
public:
    static inline const QColor kFreeColor{55, 65, 81, 255};

    RingChart(double ratio, QColor usedColor, QWidget* parent = nullptr);
    double ratio() const { return ratio_; }
    QString percentText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitToFont();  // 140 px at the base text size, grown with the zoom

    double ratio_;
    QColor usedColor_;
    QLabel* percent_;
};

// A bold title over its value.
QWidget* systemInfoCard(const QString& title, const QString& value);

// The ring of used / total at the left; the bold title and "Used: ",
// "Total: ", "Free: " amounts at the right.
QWidget* systemUsageCard(const QString& title, uint64_t used, uint64_t total, const QColor& usedColor);

}  // namespace vx
