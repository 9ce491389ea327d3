/*
 * Checks how the log and terminal output areas look: the colours each theme overrides, and how
 * content is drawn once wrapLogArea or wrapTerminalArea has put it in its area. The colours are a
 * plain table lookup, while the other tests build real widgets and measure their pixels or fonts.
 * Installing ScalableTheme changes the whole application, so the tests that depend on the zoom
 * install the scale they need first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "ui/shell_style.h"
#include "ui/theme.h"

namespace vx {
namespace {

TEST(OutputTheme, OverriddenColours) {
    const struct {
        OutputTheme theme;
        const char* name;
        // Empty when the theme does not override that colour, which is also the answer for an
        // unknown name.
        std::optional<QColor> want;
    } cases[] = {
        {terminalTheme(), "background", QColor(0, 0, 0, 0)},
        {terminalTheme(), "foreground", QColor(110, 255, 140, 255)},
        {terminalTheme(), "hover", QColor(34, 90, 44, 120)},
        {terminalTheme(), "inputBorder", QColor(48, 122, 60, 110)},
        {terminalTheme(), "disabled", std::nullopt},
        {logTheme(), "background", QColor(8, 11, 16, 255)},
        {logTheme(), "foreground", QColor(255, 184, 77, 255)},
        {logTheme(), "disabled", QColor(255, 184, 77, 255)},
        {logTheme(), "inputBackground", QColor(10, 14, 20, 245)},
        {logTheme(), "hover", std::nullopt},
        {logTheme(), "no such colour", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(c.theme.color(c.name), c.want) << c.name;
}

// Counts pixels of exactly `colour` in the widget as drawn.
int countPixels(QWidget* w, const QColor& colour) {
    const QImage img = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int n = 0;
    // Pixels blended at the edge of a glyph differ from `colour` and are not counted; each exact
    // match adds 1.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += QColor(img.pixel(x, y)).rgb() == colour.rgb();
    return n;
}

TEST(OutputTheme, DisabledLogPaneKeepsAmberText) {
    ScalableTheme(1.0f).install(*qApp);
    for (bool disabled : {false, true}) {
        auto* pane = new QPlainTextEdit(QString(20, QChar(0x2588)));  // solid blocks
        pane->setReadOnly(true);
        pane->setEnabled(!disabled);
        std::unique_ptr<QWidget> area(wrapLogArea(pane));
        area->resize(400, 120);
        area->show();
        // The 20 blocks must give more than 200 pure amber pixels, ten for each block on average,
        // whether the pane is enabled or not.
        EXPECT_GT(countPixels(area.get(), QColor(255, 184, 77)), 200) << "disabled=" << disabled;
    }
}

TEST(OutputTheme, AreaTextDoesNotFollowTheZoom) {
    ScalableTheme(1.0f).install(*qApp);
    auto* inLog = new QLabel("log line");
    auto* inTerminal = new QLabel("$ uptime");
    std::unique_ptr<QWidget> log(wrapLogArea(inLog));
    std::unique_ptr<QWidget> term(wrapTerminalArea(inTerminal));
    QLabel ordinary("Services");
    // The label is never shown, so it is polished by hand before its font is read.
    ordinary.ensurePolished();
    const double logSize = inLog->font().pointSizeF();
    const double termSize = inTerminal->font().pointSizeF();
    const double ordinarySize = ordinary.font().pointSizeF();

    ScalableTheme(2.0f).install(*qApp);
    for (QWidget* w : {static_cast<QWidget*>(inLog), static_cast<QWidget*>(inTerminal), static_cast<QWidget*>(&ordinary)})
        w->ensurePolished();
    EXPECT_DOUBLE_EQ(inLog->font().pointSizeF(), logSize);
    EXPECT_DOUBLE_EQ(inTerminal->font().pointSizeF(), termSize);
    // The ordinary label is the control: it doubles, so the unchanged sizes above are not just a
    // theme that failed to apply.
    EXPECT_NEAR(ordinary.font().pointSizeF(), 2 * ordinarySize, 0.01);
    EXPECT_TRUE(inLog->font().fixedPitch() || QFontInfo(inLog->font()).fixedPitch());
    // The theme belongs to the application, so scale 2.0 would otherwise carry over into later
    // tests.
    ScalableTheme(1.0f).install(*qApp);
}

TEST(OutputTheme, TerminalBackdropIsARoundedGreenTintedPanel) {
    std::unique_ptr<QWidget> term(wrapTerminalArea(new QWidget()));
    term->resize(300, 200);
    QImage img(term->size(), QImage::Format_ARGB32);
    // Starting from full transparency, a pixel the panel does not paint keeps alpha 0.
    img.fill(Qt::transparent);
    term->render(&img, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0) << "corners are cut by the radius";
    const QColor centre = img.pixelColor(150, 100);
    EXPECT_GT(centre.alpha(), 150);
    EXPECT_GT(centre.green(), centre.red());
    EXPECT_GT(centre.green(), centre.blue());
}

}  // namespace
}  // namespace vx
