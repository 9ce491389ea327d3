/*
 * Checks the limits of the zoom scale, how a stored preference turns into a scale, and how
 * ZoomContainer applies, saves and reports changes. The container tests share a fixture that
 * clears the settings and collects each reported scale.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QSettings>
#include <QTest>
#include <QWheelEvent>

#include "ui/app_identity.h"
#include "ui/zoom.h"

namespace vx {
namespace {

TEST(Zoom, ClampScale) {
    const struct {
        float in, want;
    } cases[] = {{0.5f, 0.8f}, {0.8f, 0.8f}, {1.0f, 1.0f}, {2.0f, 2.0f}, {2.05f, 2.0f}, {-3.0f, 0.8f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(clampScale(c.in), c.want) << c.in;
}

// Unlike clampScale, a stored value out of range is not pulled to the nearest limit: 0.79 gives
// 1.0, not 0.8. A number stored as text still counts.
TEST(Zoom, ScaleFromPreference) {
    const struct {
        QVariant stored;
        float want;
    } cases[] = {
        {QVariant(), 1.0f},           {QVariant(2.5), 1.0f}, {QVariant(0.8), 0.8f},
        {QVariant(2.0), 2.0f},        {QVariant(0.79), 1.0f}, {QVariant(QString("1.4")), 1.4f},
        {QVariant(QString("x")), 1.0f},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(scaleFromPreference(c.stored), c.want) << c.stored.toString().toStdString();
}

class ZoomContainerTest : public ::testing::Test {
protected:
    void SetUp() override { QSettings().clear(); }
    // Declared before `zoom`, whose callback appends to it.
    std::vector<float> changes;
    ZoomContainer zoom{new QLabel("content"), 1.0f, [this](float s) { changes.push_back(s); }};
};

TEST_F(ZoomContainerTest, AcceptedChangesAreStoredAndReported) {
    // 0.5 is clamped to 0.8, which still differs from 1.0 and so is the first change; the reset is
    // the second.
    zoom.setScale(0.5f);
    EXPECT_FLOAT_EQ(zoom.scale(), 0.8f);
    EXPECT_NEAR(QSettings().value(kPrefUiScale).toDouble(), 0.8, 1e-6);
    zoom.resetZoom();
    EXPECT_EQ(changes.size(), 2u);
}

TEST_F(ZoomContainerTest, RequestBeyondTheLimitChangesNothing) {
    zoom.setScale(2.0f);
    // Wipes the traces of reaching 2.0, so anything stored or reported afterwards comes from the
    // refused requests.
    QSettings().remove(kPrefUiScale);
    changes.clear();
    zoom.setScale(2.05f);
    zoom.zoomIn();
    EXPECT_FLOAT_EQ(zoom.scale(), 2.0f);
    EXPECT_TRUE(changes.empty());
    EXPECT_FALSE(QSettings().contains(kPrefUiScale));
}

TEST_F(ZoomContainerTest, ShiftWheelZooms) {
    auto wheel = [&](int dy, Qt::KeyboardModifiers mods) {
        QWheelEvent e(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, dy), Qt::NoButton, mods, Qt::NoScrollPhase,
                      false);
        QCoreApplication::sendEvent(&zoom, &e);
    };
    // A negative delta zooms in, here from 1.0 to 1.1, and a positive one zooms out.
    wheel(-120, Qt::ShiftModifier);
    EXPECT_NEAR(zoom.scale(), 1.1f, 1e-5);
    wheel(120, Qt::ShiftModifier);
    EXPECT_NEAR(zoom.scale(), 1.0f, 1e-5);
    wheel(-120, Qt::NoModifier);  // without Shift the wheel is not ours
    wheel(0, Qt::ShiftModifier);
    EXPECT_NEAR(zoom.scale(), 1.0f, 1e-5);
}

}  // namespace
}  // namespace vx
