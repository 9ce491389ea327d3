#include <gtest/gtest.h>

#include "app/screen_metrics.h"

namespace vx {
namespace {

TEST(ScreenMetrics, InitialWindowSize) {
    const struct {
        unsigned w, h;
        double wantW, wantH;
    } cases[] = {
        {1920, 1080, 960, 756},
        {0, 1080, 1440, 900},
        {1920, 0, 1440, 900},
        {2560, 1440, 1280, 1008},
        {1366, 768, 683, 537.6},
    };
    for (const auto& c : cases) {
        const QSizeF got = windowSizeForScreen(c.w, c.h);
        EXPECT_NEAR(got.width(), c.wantW, 0.01) << c.w << "x" << c.h;
        EXPECT_NEAR(got.height(), c.wantH, 0.01) << c.w << "x" << c.h;
    }
}

TEST(ScreenMetrics, DefaultUsesThePrimaryScreen) {
    // The offscreen platform reports a real screen, never 0 x 0.
    const QSizeF size = defaultWindowSize();
    EXPECT_GT(size.width(), 0);
    EXPECT_GT(size.height(), 0);
    hideConsoleWindow();  // a no-op here, but callable
}

}  // namespace
}  // namespace vx
