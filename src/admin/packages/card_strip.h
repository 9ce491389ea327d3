// The horizontally scrolling strip of cards at the top of the software and
// tasks pages: one padded card per catalogue entry, or a hint text when
// there is none.
#pragma once

#include <QScrollArea>
#include <QString>

#include <vector>

class QPushButton;

namespace vx {

class CardStrip : public QScrollArea {
    Q_OBJECT
public:
    explicit CardStrip(QWidget* parent = nullptr);

    // Replaces the cards (the strip takes them). The old ones are deleted
    // later, so a card's own button may call this from its click handler.
    void setCards(const std::vector<QWidget*>& cards, const QString& emptyText);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
};

// A card: an optional caption line, then `main` filling the width with
// the `side` buttons at its right.
QWidget* newActionCard(const QString& caption, QPushButton* main, const std::vector<QPushButton*>& side);

}  // namespace vx
