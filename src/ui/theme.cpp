/*
 * Turns the zoom factor and the fixed colours into the look of the whole application. install()
 * sets the Fusion style, a dark palette, the scaled font and finally the style sheet, whose
 * lengths mostly come from px() and whose text sizes come from size(). Widgets opt into special
 * rules through object names or dynamic properties such as "role" and "importance", so the strings
 * set in code and the selectors here must match. After such a property changes on a visible
 * widget, repolish() makes the sheet apply again.
 */
#include "ui/theme.h"

#include <QApplication>
#include <QFont>
#include <QFrame>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <cmath>

namespace vx {
namespace {

// Drops the alpha channel, so it suits only opaque colours; kAccent becomes "#3b82f6".
QString hex(const QColor& c) { return c.name(QColor::HexRgb); }

QPalette darkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, colors::kWindow);
    p.setColor(QPalette::WindowText, colors::kText);
    p.setColor(QPalette::Base, colors::kSidebar);
    p.setColor(QPalette::AlternateBase, colors::kSurface);
    p.setColor(QPalette::ToolTipBase, colors::kSurface);
    p.setColor(QPalette::ToolTipText, colors::kText);
    p.setColor(QPalette::PlaceholderText, colors::kMutedText);
    p.setColor(QPalette::Text, colors::kText);
    p.setColor(QPalette::Button, colors::kSurface);
    p.setColor(QPalette::ButtonText, colors::kText);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, colors::kAccent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, colors::kAccent);
    p.setColor(QPalette::Mid, colors::kBorder);
    p.setColor(QPalette::Dark, colors::kSidebar);
    // The calls above wrote every colour group, so the grey for disabled text must come after
    // them.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0x64, 0x74, 0x8b));
    return p;
}

}  // namespace

// The result is compared with the [importance="..."] selectors in the style sheet. "medium" has no
// rule there and so gets the plain QPushButton look; a value outside the enum also ends up as
// "medium".
const char* importanceName(Importance importance) {
    switch (importance) {
    case Importance::High: return "high";
    case Importance::Success: return "success";
    case Importance::Low: return "low";
    case Importance::Warning: return "warning";
    case Importance::Medium: break;
    }
    return "medium";
}

double ScalableTheme::size(double base) const {
    return scale_ > 0 ? base * scale_ : base;
}

// Rounds to the nearest pixel but never below 1, so that small lengths do not vanish at low zoom:
// at scale 1.25 a base of 3 gives 3.75, hence 4, and at 0.1 it gives 0.3, hence 1.
int ScalableTheme::px(double base) const {
    return std::max(1, static_cast<int>(std::lround(size(base))));
}

void ScalableTheme::install(QApplication& app) const {
    // Made only when needed: a style not handed to the application leaks.
    if (app.style()->name() != "fusion")
        if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
    QApplication::setPalette(darkPalette());
    QFont font = QApplication::font();
    font.setPointSizeF(size(kBaseFontPointSize));
    QApplication::setFont(font);
    app.setStyleSheet(styleSheet());
}

// Where two rules are equally specific, the later one wins, so the order of the blocks below
// matters.
QString ScalableTheme::styleSheet() const {
    // Qt does not pass QApplication::setFont() on to widgets once a style
    // sheet is active, so the zoomed text size lives in the sheet. Output
    // areas override it in their own sheets.
    const QString radius = QString::number(px(6));
    const QString padV = QString::number(px(6)), padH = QString::number(px(12));
    const QString icon = QString::number(px(18));
    const QString minH = QString::number(px(20));
    QString s;
    // At scale 1.2 this gives 12.00pt for ordinary text and 18.00pt for headings.
    s += QStringLiteral("QWidget { font-size: %1pt; }\n").arg(size(kBaseFontPointSize), 0, 'f', 2);
    s += QStringLiteral("QLabel[role=\"heading\"] { font-size: %1pt; font-weight: bold; }\n")
             .arg(size(kBaseFontPointSize * 1.5), 0, 'f', 2);
    s += QStringLiteral("QLabel[role=\"appTitle\"] { font-size: %1pt; font-weight: bold; }\n")
             .arg(size(kBaseFontPointSize * 1.4), 0, 'f', 2);
    // Selectors starting with # match object names; renaming such a widget silently drops its
    // rule.
    s += QStringLiteral("QMainWindow, #zoomRoot { background: %1; }\n").arg(hex(colors::kWindow));
    s += QStringLiteral("#pageSidebar, #serverSidebar { background: %1; }\n").arg(hex(colors::kSidebar));
    s += QStringLiteral("#contentArea { background: %1; }\n").arg(hex(colors::kWindow));
    s += QStringLiteral("#statusBar { background: %1; border-top: 1px solid %2; }\n")
             .arg(hex(colors::kSidebar), hex(colors::kBorder));
    s += QStringLiteral("#statusText { color: %1; }\n").arg(hex(colors::kMutedText));
    s += QStringLiteral("QLabel[role=\"muted\"] { color: %1; }\n").arg(hex(colors::kMutedText));
    s += QStringLiteral("QLabel[role=\"section\"] { color: %1; }\n").arg(hex(colors::kMutedText));
    s += QStringLiteral("QFrame[role=\"separator\"] { background: %1; border: none; min-height: 1px; max-height: 1px; }\n")
             .arg(hex(colors::kBorder));
    s += QStringLiteral("QSplitter::handle { background: %1; }\n").arg(hex(colors::kBorder));
    s += QStringLiteral("QSplitter::handle:horizontal { width: 1px; }\n");
    // The second selector reaches the widget inside the viewport, so the page colour behind a
    // scroll area shows through its content.
    s += QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }\n");
    // qproperty-iconSize writes the button's real iconSize property while it is polished; this is
    // how icons follow the zoom.
    s += QStringLiteral(
             "QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: %4px;"
             " padding: %5px %6px; min-height: %7px; qproperty-iconSize: %8px %8px; }\n")
             .arg(hex(colors::kSurface), hex(colors::kText), hex(colors::kBorder), radius, padV, padH, minH, icon);
    s += QStringLiteral("QPushButton:hover { background: #1f2c42; border-color: #33425c; }\n");
    // Comes after the hover rule because a button pressed with the mouse is also hovered, and the
    // later rule must win.
    s += QStringLiteral("QPushButton:pressed { background: #111a29; }\n");
    s += QStringLiteral("QPushButton:disabled { color: #64748b; }\n");
    s += QStringLiteral("QPushButton:focus { border-color: %1; }\n").arg(hex(colors::kAccent));
    s += QStringLiteral("QPushButton[align=\"leading\"] { text-align: left; }\n");
    // An [importance] selector is as specific as QPushButton:hover and comes later, so it would
    // hide the general hover colour. Each variant therefore brings its own :hover rule.
    s += QStringLiteral(
             "QPushButton[importance=\"success\"] { background: %1; border-color: #15803d; color: #ffffff; }\n"
             "QPushButton[importance=\"success\"]:hover { background: #15803d; }\n")
             .arg(hex(colors::kSuccess));
    s += QStringLiteral(
             "QPushButton[importance=\"high\"] { background: %1; border-color: #2563eb; color: #ffffff; }\n"
             "QPushButton[importance=\"high\"]:hover { background: #2563eb; }\n")
             .arg(hex(colors::kAccent));
    s += QStringLiteral(
             "QPushButton[importance=\"warning\"] { background: %1; border-color: #b45309; color: #ffffff; }\n"
             "QPushButton[importance=\"warning\"]:hover { background: #b45309; }\n")
             .arg(hex(colors::kWarning));
    s += QStringLiteral(
             "QPushButton[importance=\"low\"] { background: transparent; border-color: transparent; }\n"
             "QPushButton[importance=\"low\"]:hover { background: %1; border-color: %2; }\n")
             .arg(hex(colors::kSurface), hex(colors::kBorder));
    // Replaces the wide horizontal padding with the same small one on all sides, which suits a
    // button without text.
    s += QStringLiteral("QPushButton[iconOnly=\"true\"] { padding: %1px; }\n").arg(px(5));
    // The overload of arg() taking several strings needs every argument as a string, hence
    // QString::number() for the padding.
    s += QStringLiteral(
             "QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QSpinBox { background: %1; color: %2;"
             " border: 1px solid %3; border-radius: %4px; padding: %5px; selection-background-color: %6; }\n")
             .arg(hex(colors::kSidebar), hex(colors::kText), hex(colors::kBorder), radius, QString::number(px(4)),
                  hex(colors::kAccent));
    // The drop-down button sits inside the rounded frame instead of over its right edge.
    s += QStringLiteral("QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right;"
                        " width: %1px; border: none; background: transparent; }\n"
                        "QComboBox::down-arrow { image: url(:/icons/theme-chevron-down.svg); width: %2px; height: %2px; }\n")
             .arg(px(20))
             .arg(px(14));
    s += QStringLiteral("QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border-color: %1; }\n")
             .arg(hex(colors::kAccent));
    // Takes the window colour as background, so a disabled field looks flat against the page.
    s += QStringLiteral("QLineEdit:disabled { color: %1; background: %2; }\n")
             .arg(hex(colors::kMutedText), hex(colors::kWindow));
    // The style's own check box frame vanishes on the dark surfaces.
    s += QStringLiteral(
             "QCheckBox::indicator { width: %1px; height: %1px; border: 1px solid #64748b; border-radius: %2px;"
             " background: %3; }\n"
             "QCheckBox::indicator:checked { background: %4; border-color: %4; image: url(:/icons/check-mark.svg); }\n"
             "QCheckBox::indicator:disabled { border-color: %5; }\n"
             "QCheckBox::indicator:checked:disabled { background: #1e3a8a; border-color: #1e3a8a; }\n")
             .arg(px(16))
             .arg(px(3))
             .arg(hex(colors::kSidebar), hex(colors::kAccent), hex(colors::kBorder));
    // Each single arg() fills the lowest-numbered marker left, at every place it occurs: px(10)
    // becomes the width of vertical and the height of horizontal bars, then px(4) the handle's
    // radius. Zero-sized add-line and sub-line remove the arrow buttons.
    s += QStringLiteral(
             "QScrollBar:vertical { background: transparent; width: %1px; margin: 0; }\n"
             "QScrollBar:horizontal { background: transparent; height: %1px; margin: 0; }\n"
             "QScrollBar::handle { background: #334155; border-radius: %2px; min-height: 24px; min-width: 24px; }\n"
             "QScrollBar::handle:hover { background: #475569; }\n"
             "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }\n"
             "QScrollBar::add-page, QScrollBar::sub-page { background: none; }\n")
             .arg(px(10))
             .arg(px(4));
    s += QStringLiteral("QToolTip { background: %1; color: %2; border: 1px solid %3; padding: %4px; }\n")
             .arg(hex(colors::kSurface), hex(colors::kText), hex(colors::kBorder), QString::number(px(4)));
    return s;
}

// Qt matches property selectors when a widget is polished, so setting a property alone leaves the
// old look. Unpolishing first discards the rules already applied, and update() schedules the
// repaint.
void repolish(QWidget* widget) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

// The line is the widget's background, coloured by the QFrame[role="separator"] rule, so the
// frame's own drawing is turned off. Its height is 1 px at any zoom, here and in that rule.
QFrame* newSeparator() {
    auto* line = new QFrame();
    line->setProperty("role", "separator");
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    return line;
}

}  // namespace vx
