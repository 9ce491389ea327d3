// The services page against a real systemd (the systemd box): masked and
// linked units, whose unit paths are links, as systemd really reports them.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include "admin/services/services_view.h"
#include "admin/services/services_remote.h"
#include "admin/support/systemd_box.h"
#include "common/text.h"
#include "remote/pool.h"
#include "support/gui_wait.h"
#include "support/ssh_test_server.h"
#include "ui/app_activity.h"
#include "ui/dialogs.h"

namespace vx {
namespace {

using test::settleBackgroundWork;
using test::waitFor;

// One box serves the whole suite, while the window, the home and the dialog list are new for each
// test. What a test changes in the box therefore outlasts it, which is why each one ends by
// undoing its own mask or link.
class ServicesOnSystemd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!test::SystemdBox::available()) return;
        // A failed start is only noted here. SetUp then finds box_ empty and fails each test with
        // this message, while a machine without the tool skips them.
        auto b = test::SystemdBox::up();
        if (b) box_ = std::move(*b);
        else bootError_ = b.error().message;
    }
    static void TearDownTestSuite() { box_.reset(); }
    void SetUp() override {
        if (!test::SystemdBox::available()) GTEST_SKIP() << "needs root and the systemd-box tool";
        ASSERT_TRUE(box_) << bootError_;
        home_ = std::make_unique<test::TempHome>();
        setDialogInterceptor([this](const QString& title, const QString& text) {
            dialogs_.push_back((title + ": " + text).toStdString());
        });
    }
    void TearDown() override {
        // The interceptor holds a pointer to this fixture, so it is taken out first. Background
        // work is then let end before the shared connections close, and the home goes last.
        setDialogInterceptor({});
        settleBackgroundWork();
        sharedBackgroundSSH().closeAll();
        home_.reset();
    }
    // Gives the output without outer blanks, so expected texts carry no final newline. A failed
    // command marks the test as failed but does not stop it: the caller goes on with an empty
    // string.
    std::string boxRun(const std::string& command) {
        auto out = box_->exec(command);
        EXPECT_TRUE(out) << out.error().message;
        return out ? trim(*out) : std::string();
    }
    void load(ServicesView& view) {
        view.start();
        // A load that fails also changes the status text, so it ends this wait too, and the check
        // for "Ready" below then prints the reason from the details label.
        ASSERT_TRUE(waitFor([&] { return view.statusLabel()->text() != "Loading services..." &&
                                         appActivityCount() == 0; }, 60000));
        settleBackgroundWork();
        ASSERT_EQ(view.statusLabel()->text(), "Ready") << view.detailsLabel()->text().toStdString();
    }
    // Searches the filtered list, so a filter set in the view can hide a unit. A miss is recorded
    // as a failure and gives a blank ServiceInfo.
    ServiceInfo lookup(ServicesView& view, const std::string& name) {
        for (const auto& s : view.filteredServices())
            if (s.name == name) return s;
        ADD_FAILURE() << name << " not listed";
        return {};
    }

    static inline std::unique_ptr<test::SystemdBox> box_;
    static inline std::string bootError_;
    QWidget window_;
    std::unique_ptr<test::TempHome> home_;
    std::vector<std::string> dialogs_;
};

// systemd reports a masked unit's file as a link to /dev/null: the page
// says so instead of opening the editor, and no save path writes there.
TEST_F(ServicesOnSystemd, MaskedUnitShowsAMessageAndIsNeverWritten) {
    boxRun("systemctl mask cron.service");
    Server server = box_->userServer(1);
    ServicesView view(&window_, server);
    load(view);
    ServiceInfo cron = lookup(view, "cron.service");
    EXPECT_EQ(cron.unitFileState, "masked");
    // The path goes into the readlink command further down, which needs a real file name.
    ASSERT_FALSE(cron.fragmentPath.empty());

    view.editServiceConfig(cron);
    settleBackgroundWork();
    EXPECT_EQ(window_.findChild<QDialog*>("serviceEditor"), nullptr);
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_EQ(dialogs_[0], "Service Masked: cron.service is masked");

    // Also when the listing is out of date and does not say "masked".
    ServiceInfo stale = cron;
    // Only the state text is changed and the path stays the same, so the refusal below cannot rest
    // on what the listing says.
    stale.unitFileState = "enabled";
    auto saved = writeRemoteServiceConfig(server, stale, "[Service]\nExecStart=/bin/sleep 1000\n");
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().message.find("cron.service is masked"), std::string::npos) << saved.error().message;
    // A save that put a regular file in the link's place would make readlink print nothing.
    EXPECT_EQ(boxRun("readlink " + cron.fragmentPath), "/dev/null");
    // is-enabled exits with an error status for a masked unit; "|| true" keeps that from counting
    // as a failed command.
    EXPECT_EQ(boxRun("systemctl is-enabled cron.service || true"), "masked");
    boxRun("systemctl unmask cron.service");
}

// A linked unit's path is a link to a file elsewhere: the editor shows
// that file, Save replaces its text and keeps the link and the mode.
TEST_F(ServicesOnSystemd, LinkedUnitIsEditedThroughItsLink) {
    // Mode 640 differs from the 644 that new files commonly get, so a save that lost the old mode
    // would show in the stat check at the end.
    boxRun("mkdir -p /opt/vx && printf '[Service]\\nExecStart=/bin/sleep 1000\\n' > /opt/vx/vx-linked.service && "
           "chmod 640 /opt/vx/vx-linked.service && systemctl link /opt/vx/vx-linked.service");
    ServicesView view(&window_, box_->userServer(2));
    load(view);
    ServiceInfo linked = lookup(view, "vx-linked.service");
    EXPECT_EQ(linked.unitFileState, "linked");

    view.editServiceConfig(linked);
    QDialog* editor = nullptr;
    // The dialog appears only once the file has been read from the box, so it is polled for by its
    // object name, and the condition keeps the pointer it finds.
    ASSERT_TRUE(waitFor([&] { return (editor = window_.findChild<QDialog*>("serviceEditor")) != nullptr; }, 30000));
    auto* text = editor->findChild<QPlainTextEdit*>("serviceEditorText");
    EXPECT_EQ(text->toPlainText().toStdString(), "[Service]\nExecStart=/bin/sleep 1000\n");
    text->setPlainText("[Service]\nExecStart=/bin/sleep 2000\n");
    for (auto* b : editor->findChildren<QPushButton*>())
        if (b->text() == "Save") b->click();
    ASSERT_TRUE(waitFor([&] { return appActivityCount() == 0; }, 60000));
    settleBackgroundWork();
    ASSERT_FALSE(dialogs_.empty());
    EXPECT_TRUE(dialogs_.back().starts_with("Service Updated: ")) << dialogs_.back();
    // The three checks belong together: the link still points to the same target, the target has
    // the new text, and its mode is the old one.
    EXPECT_EQ(boxRun("readlink " + linked.fragmentPath), "/opt/vx/vx-linked.service");
    EXPECT_EQ(boxRun("cat /opt/vx/vx-linked.service"), "[Service]\nExecStart=/bin/sleep 2000");
    EXPECT_EQ(boxRun("stat -c %a /opt/vx/vx-linked.service"), "640");
    // "--now" also stops the unit, so its sleep does not run on in the shared box. The star takes
    // further files whose names begin with the link's path.
    boxRun("systemctl disable --now vx-linked.service; rm -f " + linked.fragmentPath + "*; rm -rf /opt/vx");
}

}  // namespace
}  // namespace vx
