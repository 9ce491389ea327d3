/*
 * Gives the terminal and log output areas a look separate from the application theme. The wrap
 * functions put a content widget on a background that paints itself, then apply an OutputTheme to
 * that background. The theme looks up its overrides by name in one of two colour tables and turns
 * them into a palette, a font and a style sheet for the subtree. A name without an override keeps
 * the inherited palette colour; in the sheet it gets a fallback or no rule.
 */
#include "ui/shell_style.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVBoxLayout>

#include <map>

#include "ui/theme.h"

namespace vx {
namespace {

using ColorTable = std::map<QString, QColor>;

// Alpha 0 is a real override meaning "transparent", so the painted backdrop shows through. Leaving
// the name out would bring back the application's opaque colour instead.
const ColorTable& terminalColors() {
    static const ColorTable t = {
        {"background", QColor(0, 0, 0, 0)},
        {"foreground", QColor(110, 255, 140, 255)},
        {"primary", QColor(52, 211, 85, 180)},
        {"focus", QColor(0, 0, 0, 0)},
        {"hover", QColor(34, 90, 44, 120)},
        {"pressed", QColor(34, 90, 44, 120)},
        {"scrollBar", QColor(52, 211, 85, 180)},
        {"selection", QColor(0, 0, 0, 0)},
        {"inputBackground", QColor(4, 8, 4, 0)},
        {"inputBorder", QColor(48, 122, 60, 110)},
        {"placeholder", QColor(90, 170, 105, 255)},
    };
    return t;
}

// "disabled" repeats the foreground, so a disabled log pane stays amber. There is no "hover" or
// "pressed" entry, so buttons here get no rule for those states from this theme.
const ColorTable& logColors() {
    static const ColorTable t = {
        {"background", QColor(8, 11, 16, 255)},
        {"foreground", QColor(255, 184, 77, 255)},
        {"primary", QColor(148, 163, 184, 255)},
        {"focus", QColor(148, 163, 184, 255)},
        {"scrollBar", QColor(148, 163, 184, 255)},
        {"selection", QColor(148, 163, 184, 255)},
        {"disabled", QColor(255, 184, 77, 255)},
        {"inputBackground", QColor(10, 14, 20, 245)},
        {"inputBorder", QColor(58, 69, 84, 255)},
        {"placeholder", QColor(214, 145, 48, 255)},
    };
    return t;
}

// The alpha is written as 0 to 255, like the other channels: the log foreground becomes rgba(255,
// 184, 77, 255).
QString css(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

constexpr double kCornerRadius = 8.0;

// Built from the current size on each paint, so the corners stay right after a resize.
QPainterPath roundedArea(const QWidget* w) {
    QPainterPath path;
    path.addRoundedRect(QRectF(w->rect()), kCornerRadius, kCornerRadius);
    return path;
}

}  // namespace

// An empty result means "not overridden" and must be kept apart from a colour with alpha 0, which
// callers do apply.
std::optional<QColor> OutputTheme::color(const QString& name) const {
    const ColorTable& t = kind_ == Kind::Terminal ? terminalColors() : logColors();
    auto it = t.find(name);
    if (it == t.end()) return std::nullopt;
    return it->second;
}

// Uses the base point size without the zoom factor, so it stays at 10 pt whatever the zoom.
QFont outputAreaFont() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    f.setPointSizeF(ScalableTheme::kBaseFontPointSize);
    return f;
}

QString OutputTheme::styleSheet() const {
    // Colours the theme does not override fall back to the application's.
    auto pick = [&](const char* name, const QColor& fallback) { return css(color(name).value_or(fallback)); };
    const QString fg = pick("foreground", colors::kText);
    const QString bg = pick("background", colors::kWindow);
    const QString input = pick("inputBackground", colors::kSidebar);
    const QString border = pick("inputBorder", colors::kBorder);
    const QString sel = pick("selection", colors::kAccent);
    // This fallback and the one for "disabled" repeat literals in the application sheet (#334155
    // and #64748b); change them together.
    const QString bar = pick("scrollBar", QColor(0x33, 0x41, 0x55));
    const QString focus = pick("focus", colors::kAccent);
    const QString disabled = pick("disabled", QColor(0x64, 0x74, 0x8b));
    QString s;
    // Fixed text size and face for the whole subtree: this sheet's rules
    // win over the application sheet's zoomed size.
    const QFont font = outputAreaFont();
    // QFontInfo gives the family the system really resolved, which can differ from the one
    // requested. The quotes allow for names with spaces.
    s += QStringLiteral("* { font-size: %1pt; font-family: \"%2\"; }\n")
             .arg(font.pointSizeF(), 0, 'f', 2)
             .arg(QFontInfo(font).family());
    s += QStringLiteral("QLabel, QCheckBox { color: %1; background: transparent; }\n").arg(fg);
    s += QStringLiteral("QScrollArea, QAbstractScrollArea { background: %1; }\n").arg(bg);
    s += QStringLiteral(
             "QPlainTextEdit, QTextEdit, QLineEdit, QListView, QTableView, QTreeView { background: %1; color: %2;"
             " border: 1px solid %3; border-radius: 6px; selection-background-color: %4; selection-color: %2; }\n")
             .arg(input, fg, border, sel);
    s += QStringLiteral("QPlainTextEdit:focus, QTextEdit:focus, QLineEdit:focus { border-color: %1; }\n").arg(focus);
    // Read-only and disabled panes keep the theme's text colour.
    s += QStringLiteral("QPlainTextEdit:disabled, QTextEdit:disabled, QLineEdit:disabled { color: %1; }\n").arg(disabled);
    s += QStringLiteral("QScrollBar::handle { background: %1; }\n").arg(bar);
    // Written only when overridden: a fallback here would replace the application's own hover and
    // pressed colours.
    if (auto hover = color("hover")) s += QStringLiteral("QPushButton:hover { background: %1; }\n").arg(css(*hover));
    if (auto pressed = color("pressed"))
        s += QStringLiteral("QPushButton:pressed { background: %1; }\n").arg(css(*pressed));
    return s;
}

// Starts from the palette root already has and replaces only the overridden roles. "primary" and
// "placeholder" take effect through the palette alone, while "focus", "hover", "pressed",
// "scrollBar" and "inputBorder" exist only in the style sheet.
void OutputTheme::applyTo(QWidget* root) const {
    QPalette p = root->palette();
    auto set = [&](const char* name, std::initializer_list<QPalette::ColorRole> roles, bool disabledOnly = false) {
        auto c = color(name);
        if (!c) return;
        for (auto role : roles) {
            // The overload without a group writes every colour group, Disabled included, so
            // "disabled" has to be set after "foreground" or it would be overwritten.
            if (disabledOnly) p.setColor(QPalette::Disabled, role, *c);
            else p.setColor(role, *c);
        }
    };
    set("background", {QPalette::Window});
    set("foreground", {QPalette::WindowText, QPalette::Text, QPalette::ButtonText});
    set("inputBackground", {QPalette::Base});
    set("selection", {QPalette::Highlight});
    set("primary", {QPalette::Link});
    set("placeholder", {QPalette::PlaceholderText});
    set("disabled", {QPalette::WindowText, QPalette::Text}, true);
    root->setPalette(p);
    root->setFont(outputAreaFont());
    root->setStyleSheet(styleSheet());
}

TerminalBackdrop::TerminalBackdrop(QWidget* parent) : QWidget(parent) {
    setObjectName("terminalBackdrop");
    setAttribute(Qt::WA_StyledBackground, false);
}

// Paints back to front: a translucent black base, two radial glows, then a tint fading down from
// the top and one fading up from the bottom.
void TerminalBackdrop::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QPainterPath area = roundedArea(this);
    p.fillPath(area, QColor(0, 0, 0, 176));
    // The gradients below fill the whole rectangle; without this clip they would colour the area
    // outside the rounded corners.
    p.setClipPath(area);
    const QRectF r = rect();
    // Half the longer side: at 800 x 400 the radius is 400, so the glow reaches the left and right
    // edges and is cut off above and below.
    const double radius = std::max(r.width(), r.height()) / 2.0;
    for (const QColor& centre : {QColor(62, 196, 86, 24), QColor(88, 232, 118, 14)}) {
        QRadialGradient g(r.center(), radius);
        g.setColorAt(0, centre);
        // Ends on the same colour at alpha 0, so only the opacity changes towards the rim.
        g.setColorAt(1, QColor(centre.red(), centre.green(), centre.blue(), 0));
        p.fillRect(r, g);
    }
    QLinearGradient top(r.topLeft(), r.bottomLeft());
    top.setColorAt(0, QColor(18, 60, 24, 96));
    top.setColorAt(1, QColor(18, 60, 24, 0));
    p.fillRect(r, top);
    QLinearGradient bottom(r.topLeft(), r.bottomLeft());
    bottom.setColorAt(0, QColor(10, 40, 14, 0));
    bottom.setColorAt(1, QColor(10, 40, 14, 72));
    p.fillRect(r, bottom);
}

LogPanel::LogPanel(QWidget* parent) : QWidget(parent) { setObjectName("logPanel"); }

// kFill equals the log theme's "background" entry; if one changes alone, scroll areas stand out
// from the panel around them.
void LogPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedArea(this), kFill);
}

TerminalBackdrop* newTerminalBackground() { return new TerminalBackdrop(); }

// The layout makes content a child of the backdrop, so the theme reaches it and deleting the
// returned widget deletes both.
QWidget* wrapTerminalArea(QWidget* content) {
    auto* backdrop = newTerminalBackground();
    auto* layout = new QVBoxLayout(backdrop);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    layout->addWidget(content);
    terminalTheme().applyTo(backdrop);
    return backdrop;
}

QWidget* wrapLogArea(QWidget* content) {
    auto* outer = new QWidget();
    outer->setObjectName("logArea");
    auto* outerLayout = new QVBoxLayout(outer);
    outerLayout->setContentsMargins(4, 4, 4, 4);
    auto* panel = new LogPanel();
    auto* inner = new QVBoxLayout(panel);
    inner->setContentsMargins(6, 6, 6, 6);
    inner->addWidget(content);
    outerLayout->addWidget(panel);
    // Themed at the panel and not at outer, so the 4 px margin around the panel keeps the
    // application's look.
    logTheme().applyTo(panel);
    return outer;
}

}  // namespace vx
