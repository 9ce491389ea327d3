/*
 * Lays cards out in a row that scrolls sideways, and builds the single cards. Each change of cards
 * swaps in a whole new content widget, and the size hint is computed from that widget, so the
 * strip's height follows its cards.
 */
#include "admin/packages/card_strip.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace vx {

CardStrip::CardStrip(QWidget* parent) : QScrollArea(parent) {
    setObjectName("cardStrip");
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCards({}, QString());
}

void CardStrip::setCards(const std::vector<QWidget*>& cards, const QString& emptyText) {
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    if (cards.empty() && !emptyText.isEmpty()) {
        auto* hint = new QLabel(emptyText);
        hint->setObjectName("cardStripEmpty");
        row->addWidget(hint);
    }
    for (QWidget* card : cards) row->addWidget(card);
    row->addStretch(1);
    // takeWidget() gives up ownership, which allows the delayed delete; setWidget() alone would
    // delete the old content at once, perhaps while one of its buttons is still handling a click.
    if (QWidget* old = takeWidget()) old->deleteLater();
    setWidget(content);
    // The vertical policy is Fixed, so the parent layout must be told to ask for the new height.
    updateGeometry();
}

QSize CardStrip::sizeHint() const {
    // Tall enough for the cards and the scroll bar that may appear below.
    int h = widget() ? widget()->sizeHint().height() : 0;
    return {200, h + horizontalScrollBar()->sizeHint().height() + 2 * frameWidth()};
}

// The card is returned without a parent, so the caller owns it until it is placed in a strip.
// `main` must not be null.
QWidget* newActionCard(const QString& caption, QPushButton* main, const std::vector<QPushButton*>& side) {
    auto* card = new QFrame;
    card->setObjectName("actionCard");
    card->setFrameShape(QFrame::StyledPanel);
    auto* box = new QVBoxLayout(card);
    box->setContentsMargins(8, 8, 8, 8);
    box->setSpacing(4);
    if (!caption.isEmpty()) {
        auto* label = new QLabel(caption);
        label->setObjectName("actionCardCaption");
        box->addWidget(label);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    main->setMinimumWidth(140);
    buttons->addWidget(main, 1);
    for (QPushButton* b : side) buttons->addWidget(b);
    box->addLayout(buttons);
    return card;
}

}  // namespace vx
