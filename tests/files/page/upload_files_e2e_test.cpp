// Uploads with the transfer dialog against the throw-away sshd. The server
// runs on this machine, so the remote side is checked on the local disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QPushButton>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/logger.h"
#include "files/page/transfer_dialog.h"
#include "files/page/upload_files.h"
#include "files_ui_fixture.h"
#include "support/gui_wait.h"
#include "support/ssh_test_server.h"
#include "ui/app_activity.h"
#include "ui/dialogs.h"

namespace vx {
namespace {

using test::leftovers;
using test::readLocal;
using test::settleBackgroundWork;
using test::writeLocal;
using test::waitFor;

// Adds nothing to the fixture, but gives these tests a suite of their own, for which
// SetUpTestSuite() starts the server.
class UploadFilesE2E : public test::FilesUiFixture {};

TEST_F(UploadFilesE2E, TwoFilesArriveAndTheDialogEndsAtTheTotal) {
    // 1500 and 548 bytes add up to 2048, the "2.0 KiB" expected at the end. The space in the
    // second name checks that it reaches the server unchanged.
    writeLocal(local("a.txt"), std::string(1500, 'a'));
    writeLocal(local("b b.txt"), std::string(548, 'b'));
    writeLocal(remote("a.txt"), "old a");  // replaced

    // One list for all three callbacks, so their order is checked as well as their number:
    // onComplete first, then onDialogComplete with the same text, and no onFailed.
    std::vector<QString> calls;
    UploadCallbacks cb;
    cb.onComplete = [&](const QString& m) { calls.push_back("complete: " + m); };
    cb.onDialogComplete = [&](const QString& m) { calls.push_back("dialog: " + m); };
    cb.onFailed = [&](const Error& e) { calls.push_back(QString::fromStdString("failed: " + e.message)); };
    // The target is given with a trailing slash here, and the messages must show it without one.
    auto dialog = uploadLocalFilesToRemote(&window_, rootServer(), {local("a.txt"), local("b b.txt")}, remoteDir_ + "/",
                                           "Uploading Files", cb);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(dialog->dialog());
    EXPECT_TRUE(dialog->dialog()->isVisible());
    EXPECT_EQ(dialog->dialog()->windowTitle(), "Uploading Files");
    // Checked before settleBackgroundWork(), so this is the text the dialog opens with, not one
    // set by progress.
    EXPECT_EQ(dialog->shown().message.toStdString(), "Preparing upload to " + remoteDir_);
    settleBackgroundWork();

    const std::string message = "Uploaded 2 file(s) to " + remoteDir_ + ".";
    ASSERT_EQ(calls.size(), 2u) << (calls.empty() ? "" : calls[0].toStdString());
    EXPECT_EQ(calls[0].toStdString(), "complete: " + message);
    EXPECT_EQ(calls[1].toStdString(), "dialog: " + message);
    EXPECT_TRUE(dialogs_.empty());
    EXPECT_EQ(readLocal(remote("a.txt")), std::string(1500, 'a'));
    EXPECT_EQ(readLocal(remote("b b.txt")), std::string(548, 'b'));
    EXPECT_TRUE(leftovers(remoteDir_).empty());

    // The last texts shown: the whole batch done, then the box went away.
    auto shown = dialog->shown();
    // shown() keeps the last state after the dialog widget is gone, which is why the final texts
    // can still be read while dialog() is null.
    EXPECT_FALSE(shown.visible);
    EXPECT_EQ(dialog->dialog(), nullptr);
    EXPECT_EQ(shown.message.toStdString(), "Uploading b b.txt to " + remoteDir_);
    EXPECT_EQ(shown.stats, "2.0 KiB / 2.0 KiB");
    EXPECT_DOUBLE_EQ(shown.fraction, 1.0);
}

// The three sizes add up to 0, and the total is then shown as 1 byte. The done count stays at 0,
// so success has to be read from the callback and the files, not from a full bar.
TEST_F(UploadFilesE2E, EmptyFilesCountAsATotalOfOneByte) {
    for (const char* name : {"e1", "e2", "e3"}) writeLocal(local(name), "");
    QString done;
    UploadCallbacks cb;
    cb.onComplete = [&](const QString& m) { done = m; };
    auto dialog = uploadLocalFilesToRemote(&window_, rootServer(), {local("e1"), local("e2"), local("e3")}, remoteDir_,
                                           "Uploading Files", cb);
    settleBackgroundWork();
    EXPECT_EQ(done.toStdString(), "Uploaded 3 file(s) to " + remoteDir_ + ".");
    EXPECT_EQ(dialog->shown().stats, "0 B / 1 B");
    for (const char* name : {"e1", "e2", "e3"}) EXPECT_TRUE(std::filesystem::exists(remote(name))) << name;
}

// An empty list gives a null result instead of a dialog object, so callers must check for it. No
// app activity stays registered either.
TEST_F(UploadFilesE2E, NothingToUploadDoesNothing) {
    EXPECT_EQ(uploadLocalFilesToRemote(&window_, rootServer(), {}, remoteDir_, "Uploading Files"), nullptr);
    EXPECT_EQ(appActivityCount(), 0);
}

// good.txt comes first in the list and still must not arrive: the local files are all examined
// before the first one is sent. The failure reaches both onFailed and an error dialog, whose text
// names the file without its folder.
TEST_F(UploadFilesE2E, AFileThatCannotBeExaminedStopsTheBatchBeforeAnyByte) {
    writeLocal(local("good.txt"), "good");
    bool failed = false;
    UploadCallbacks cb;
    cb.onFailed = [&](const Error&) { failed = true; };
    auto dialog = uploadLocalFilesToRemote(&window_, rootServer(), {local("good.txt"), local("missing.txt")},
                                           remoteDir_, "Uploading Files", cb);
    settleBackgroundWork();
    EXPECT_TRUE(failed);
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_EQ(dialogs_[0].toStdString(), "Error: stat local file missing.txt: no such file or directory");
    EXPECT_FALSE(std::filesystem::exists(remote("good.txt")));
    EXPECT_FALSE(dialog->shown().visible);
}

TEST_F(UploadFilesE2E, AConnectFailureIsShownAndTheDialogHidden) {
    writeLocal(local("x"), "x");
    // This overload takes a function that makes the connection instead of a server record, so a
    // refused connection can be produced without any network. With no callbacks given, the error
    // dialog is still shown.
    auto dialog = uploadLocalFilesToRemote(
        &window_, [] { return Result<std::unique_ptr<RemoteFSClient>>(fail(ErrorCode::Connect, "connect refused")); },
        {local("x")}, remoteDir_, "Uploading Files");
    settleBackgroundWork();
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_EQ(dialogs_[0], "Error: connect refused");
    EXPECT_EQ(dialog->dialog(), nullptr);
}

// Covers what a cancel must leave behind: the old remote file untouched, the next file of the
// batch not started and no temporary file.
TEST_F(UploadFilesE2E, CancelStopsALargeUploadAndKeepsTheOldRemoteFile) {
    // Sparse, so the local side reads fast and the transfer is what takes time.
    const std::string big = local("big.bin");
    {
        std::ofstream(big, std::ios::binary).put('x');
        std::filesystem::resize_file(big, 1024LL * 1024 * 1024);
    }
    writeLocal(remote("big.bin"), "the old contents");
    writeLocal(local("after.txt"), "never sent");

    std::optional<Error> failure;
    bool completed = false;
    UploadCallbacks cb;
    cb.onComplete = [&](const QString&) { completed = true; };
    cb.onFailed = [&](const Error& e) { failure = e; };
    auto dialog = uploadLocalFilesToRemote(&window_, rootServer(), {big, local("after.txt")}, remoteDir_,
                                           "Uploading Files", cb);
    // 0.002 of 1 GiB is roughly 2 MiB, so the cancel hits a transfer that is under way, not one
    // still connecting.
    ASSERT_TRUE(waitFor([&] { return dialog->shown().fraction > 0.002; }, 60000)) << "no progress";
    ASSERT_TRUE(dialog->cancelButton());
    dialog->cancelButton()->click();
    // The click only makes a request: the flag and the "Cancelling..." text change at once, while
    // the upload itself ends later, during settleBackgroundWork().
    EXPECT_TRUE(dialog->cancelRequested());
    EXPECT_EQ(dialog->shown().rate, "Cancelling...");
    settleBackgroundWork();

    EXPECT_FALSE(completed);
    // The ASSERT protects the dereference below. A cancel does reach onFailed, with its own error
    // code, so callers can tell it from a real failure.
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->is(ErrorCode::Cancelled)) << failure->message;
    EXPECT_TRUE(dialogs_.empty()) << "a cancel is not an error";
    // A fraction well below 1 shows that the upload stopped early and did not run to its end
    // first.
    EXPECT_LT(dialog->shown().fraction, 0.9);
    EXPECT_EQ(dialog->dialog(), nullptr);
    // The old contents survive because the new data does not go straight into the target while it
    // is being sent.
    EXPECT_EQ(readLocal(remote("big.bin")), "the old contents");
    EXPECT_FALSE(std::filesystem::exists(remote("after.txt")));
    EXPECT_TRUE(leftovers(remoteDir_).empty());
}

// `context` ties the callbacks to the life of a QObject. Once that object is deleted they are not
// called, so a callback may refer to its page without outliving it.
TEST_F(UploadFilesE2E, CallbacksOfAGonePageAreDropped) {
    writeLocal(local("c.txt"), "c");
    bool called = false;
    auto* page = new QObject;
    UploadCallbacks cb;
    cb.onComplete = [&](const QString&) { called = true; };
    cb.context = page;
    auto dialog = uploadLocalFilesToRemote(&window_, rootServer(), {local("c.txt")}, remoteDir_, "Uploading Files", cb);
    // Deleted before settleBackgroundWork() runs, so the upload ends with its context already
    // gone.
    delete page;
    settleBackgroundWork();
    EXPECT_FALSE(called);
    EXPECT_EQ(readLocal(remote("c.txt")), "c") << "the upload itself outlives the page";
    EXPECT_EQ(dialog->dialog(), nullptr);
}

}  // namespace
}  // namespace vx
