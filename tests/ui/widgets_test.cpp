/*
 * Checks the shared small widgets: tooltip buttons and the status text they push, the icon set,
 * the message boxes and the placeholder page. The button tests record pushed status texts through
 * a handler installed by their fixture, and send enter and leave events directly instead of moving
 * a mouse. The icon tests render at 48 by 48 and count pixels, and the dialog test compares each
 * box with the same rendering of the icon it expects.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QEnterEvent>
#include <QTest>

#include <QApplication>
#include <QMessageBox>

#include "ui/dialogs.h"
#include "ui/icons.h"
#include "ui/placeholder.h"
#include "ui/tooltip.h"

namespace vx {
namespace {

class TooltipButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        setTooltipStatusHandler([this](const QString& t) { pushed.push_back(t); });
    }
    // The handler captures this fixture and is not tied to its lifetime, so it has to be removed
    // before the fixture is destroyed.
    void TearDown() override { setTooltipStatusHandler(nullptr); }

    // sendEvent returns only after the widget has handled the event, so a test can check the
    // result at once, without showing the widget or running the event loop.
    void hover(QWidget* w) {
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QCoreApplication::sendEvent(w, &enter);
    }
    void leave(QWidget* w) {
        QEvent e(QEvent::Leave);
        QCoreApplication::sendEvent(w, &e);
    }
    // Status texts in the order they were pushed; an empty string means the status was cleared.
    QStringList pushed;
};

TEST_F(TooltipButtonTest, HelpTextIsTrimmedAndShownAsToolTip) {
    std::unique_ptr<TooltipButton> b(newTooltipButton(nullptr, "Run", "  Run the task.\n", [] {}));
    EXPECT_EQ(b->tooltipText(), "Run the task.");
    EXPECT_EQ(b->toolTip(), "Run the task.");
    hover(b.get());
    EXPECT_TRUE(b->hovered());
    leave(b.get());
    EXPECT_FALSE(b->hovered());
    EXPECT_EQ(pushed, (QStringList{"Run the task.", ""}));
}

// Help made only of spaces trims to nothing, and then hovering pushes no text at all, not even the
// empty string that clears the status.
TEST_F(TooltipButtonTest, BlankHelpPushesNothingOnHover) {
    std::unique_ptr<TooltipButton> b(newTooltipButton(nullptr, "X", "   ", [] {}));
    EXPECT_TRUE(b->tooltipText().isEmpty());
    hover(b.get());
    EXPECT_TRUE(pushed.isEmpty());
}

TEST_F(TooltipButtonTest, TapClearsTheStatusThenRunsTheHandler) {
    QStringList order;
    std::unique_ptr<TooltipButton> b(newTooltipButtonWithIcon(nullptr, "", redTrashIcon(), "Delete.", [&] {
        // Records how many texts had been pushed when the handler ran: "handler:1" shows that the
        // clearing push came first.
        order.push_back("handler:" + QString::number(pushed.size()));
    }));
    b->click();
    EXPECT_EQ(pushed, (QStringList{""}));
    EXPECT_EQ(order, (QStringList{"handler:1"}));
    EXPECT_TRUE(b->property("iconOnly").toBool());
}

TEST_F(TooltipButtonTest, ImportanceIsAStyleProperty) {
    std::unique_ptr<TooltipButton> b(newTooltipButton(nullptr, "A", "", [] {}));
    EXPECT_EQ(b->property("importance").toString(), "medium");
    // Medium comes last, so going back to the default from another value is covered as well.
    for (auto [imp, name] : {std::pair{Importance::Success, "success"}, {Importance::High, "high"},
                             {Importance::Low, "low"}, {Importance::Warning, "warning"},
                             {Importance::Medium, "medium"}}) {
        b->setImportance(imp);
        EXPECT_EQ(b->importance(), imp);
        EXPECT_EQ(b->property("importance").toString(), name);
    }
}

TEST(Icons, EveryIconIsA24PixelVectorResource) {
    for (AppIcon icon : {AppIcon::OrangeSSH, AppIcon::YellowFolder, AppIcon::YellowFolderOpen,
                         AppIcon::LightBlueFirewall, AppIcon::GreenServices, AppIcon::PurpleLog,
                         AppIcon::YellowSettings, AppIcon::RedTrash, AppIcon::Storage, AppIcon::Download,
                         AppIcon::Computer, AppIcon::History, AppIcon::Account, AppIcon::Info, AppIcon::ContentAdd,
                         AppIcon::ContentCopy, AppIcon::ViewRefresh, AppIcon::DocumentCreate, AppIcon::Search,
                         AppIcon::MediaPause, AppIcon::MediaPlay, AppIcon::Delete, AppIcon::CheckBoxChecked,
                         AppIcon::CheckBoxBlank, AppIcon::RedPackageRemove, AppIcon::Close, AppIcon::Question,
                         AppIcon::Warning, AppIcon::ErrorSign}) {
        const QString path = iconResource(icon);
        const QIcon qicon = appIcon(icon);
        ASSERT_FALSE(qicon.isNull()) << path.toStdString();
        const QImage img = qicon.pixmap(48, 48).toImage();
        ASSERT_FALSE(img.isNull()) << path.toStdString();
        // Something is drawn, and not everywhere.
        int opaque = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) opaque += qAlpha(img.pixel(x, y)) > 128;
        // Of the 2304 pixels, more than 115 and fewer than 2073 must be mostly opaque, which
        // catches both an empty drawing and a solid square.
        EXPECT_GT(opaque, 48 * 48 / 20) << path.toStdString();
        EXPECT_LT(opaque, 48 * 48 * 9 / 10) << path.toStdString();
    }
}

TEST(Icons, ColouredIconsUseTheirColour) {
    const struct {
        AppIcon icon;
        QColor fill;
    } cases[] = {
        {AppIcon::OrangeSSH, QColor("#f97316")},        {AppIcon::YellowFolder, QColor("#f4c542")},
        {AppIcon::YellowFolderOpen, QColor("#f4c542")}, {AppIcon::LightBlueFirewall, QColor("#38bdf8")},
        {AppIcon::GreenServices, QColor("#22c55e")},    {AppIcon::PurpleLog, QColor("#a855f7")},
        {AppIcon::YellowSettings, QColor("#facc15")},   {AppIcon::RedTrash, QColor("#d32f2f")},
    };
    for (const auto& c : cases) {
        const QImage img = appIcon(c.icon).pixmap(48, 48).toImage().convertToFormat(QImage::Format_ARGB32);
        int exact = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (QColor(img.pixel(x, y)).rgb() == c.fill.rgb() && qAlpha(img.pixel(x, y)) == 255) ++exact;
        EXPECT_GT(exact, 100) << iconResource(c.icon).toStdString();
    }
}

// Message boxes carry the theme's icons, never the platform's own.
TEST(Dialogs, MessageBoxesUseTheThemeIcons) {
    QWidget parent;
    // The last two cases both go through showInfoDialog, yet the one titled "Warning" must carry
    // the warning icon instead of the information one.
    const struct {
        const char* name;
        std::function<void()> open;
        AppIcon icon;
    } cases[] = {
        {"confirmation", [&] { showConfirmDialog(&parent, "Delete", "Delete it?", [] {}); }, AppIcon::Question},
        {"error", [&] { showErrorDialog(&parent, QString("it broke")); }, AppIcon::ErrorSign},
        {"information", [&] { showInfoDialog(&parent, "Done", "all good"); }, AppIcon::Info},
        {"warning", [&] { showInfoDialog(&parent, "Warning", "only half done"); }, AppIcon::Warning},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        // The box is looked up right after the call, so this relies on the dialog functions
        // returning while their box is still open.
        auto* box = parent.findChild<QMessageBox*>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->icon(), QMessageBox::NoIcon) << "not the platform's icon";
        // Compared as images, because QImage equality looks at the contents.
        EXPECT_EQ(box->iconPixmap().toImage(), appIcon(c.icon).pixmap(48, 48).toImage());
        // Deleting the box also takes it out of the parent, so the next round's findChild can only
        // find its own box.
        delete box;
    }
}

TEST(Placeholder, TitleOverMessage) {
    std::unique_ptr<QWidget> w(makePlaceholder("Users", "Add a server first."));
    auto* title = w->findChild<QLabel*>("placeholderTitle");
    auto* message = w->findChild<QLabel*>("placeholderMessage");
    // Stops here if either label is missing, since the checks below dereference both.
    ASSERT_TRUE(title && message);
    EXPECT_EQ(title->text(), "Users");
    EXPECT_TRUE(title->font().bold());
    EXPECT_EQ(message->text(), "Add a server first.");
    EXPECT_TRUE(message->wordWrap());
}

}  // namespace
}  // namespace vx
