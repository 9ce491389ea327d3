// Themes of the two output areas: the terminal (green on a layered dark
// backdrop) and the log panes (amber on a near-black panel). Each theme
// overrides a few named colours for its subtree only; every other colour
// comes from the application theme. Text inside these areas keeps a fixed
// monospace font and does not follow the zoom.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <optional>

namespace vx {

class OutputTheme {
public:
    enum class Kind { Terminal, Log };
    explicit OutputTheme(Kind kind) : kind_(kind) {}

    // The overridden colour for a theme colour name ("background",
    // "foreground", "primary", "focus", "hover", "pressed", "scrollBar",
    // "selection", "disabled", "inputBackground", "inputBorder",
    // "placeholder"), or nothing when the application theme's applies.
    std::optional<QColor> color(const QString& name) const;

    // Palette and style sheet for the subtree under `root`, plus its font.
    void applyTo(QWidget* root) const;

private:
    QString styleSheet() const;
    Kind kind_;
};

inline OutputTheme terminalTheme() { return OutputTheme(OutputTheme::Kind::Terminal); }
inline OutputTheme logTheme() { return OutputTheme(OutputTheme::Kind::Log); }

// The monospace font of the output areas, independent of the zoom.
QFont outputAreaFont();

// The terminal's five-layer backdrop; children are laid out on top of it.
class TerminalBackdrop : public QWidget {
    Q_OBJECT
public:
    explicit TerminalBackdrop(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The dark rounded panel of a log area.
class LogPanel : public QWidget {
    Q_OBJECT
public:
    static inline const QColor kFill{8, 11, 16, 255};
    explicit LogPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

TerminalBackdrop* newTerminalBackground();

// `content` over the terminal backdrop, under the terminal theme.
QWidget* wrapTerminalArea(QWidget* content);

// `content` on a padded dark panel with corner radius 8, under the log theme.
QWidget* wrapLogArea(QWidget* content);

}  // namespace vx
