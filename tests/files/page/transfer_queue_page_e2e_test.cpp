// The file page's transfer actions and queue panel against the test sshd:
// uploads by the buttons (files and whole folders), downloads of selected
// folders, the question about existing targets, and what the panel shows.
// A screenshot of the page with the panel is taken when VX_SCREENSHOT_DIR
// names a folder (under a real X server, see file_page_screenshot_test.cpp).
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>

#include <filesystem>
#include <map>
#include <thread>

#include "files/page/file_page.h"
#include "files/page/remote_file_browser.h"
#include "files/page/transfer_queue_model.h"
#include "files/page/transfer_queue_panel.h"
#include "files/page/transfer_runner.h"
#include "files/page/transfer_toolbar.h"
#include "file_page_fixture.h"
#include "store/file_data_key.h"
#include "store/store.h"
#include "ui/dialogs.h"
#include "ui/theme.h"
#include "ui/tooltip.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::waitFor;

// The paths are relative to `root`, so two trees in different places compare equal when they hold
// the same names and contents. Folders count as well, empty ones too, under the marker "<dir>".
// The iterator throws when `root` does not exist.
std::map<std::string, std::string> tree(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        out[fs::relative(e.path(), root).string()] = e.is_directory() ? "<dir>" : test::readLocal(e.path().string());
    return out;
}

class TransferQueuePage : public test::FilePageFixture {
protected:
    // GTEST_SKIP() in a base SetUp() only returns from that function, so the skip has to be
    // checked here before a page is built. Each wait is an ASSERT: the tests rely on a ready page
    // that already shows `remoteDir_`.
    void SetUp() override {
        FilePageFixture::SetUp();
        if (IsSkipped()) return;
        window_.resize(1400, 900);
        makePage();
        page_->start();
        ASSERT_TRUE(waitFor([&] { return status() == "Ready"; }));
        page_->browser().showDirectoryAsync(remoteDir_, true);
        ASSERT_TRUE(waitFor([&] { return page_->browser().currentDirectory() == remoteDir_; }));
    }
    void TearDown() override {
        // The picker set by a test captures that test's locals by reference. They are gone once
        // the body has returned, so it is dropped before the rest of the tear-down runs.
        setLocalPickInterceptor({});
        FilePageFixture::TearDown();
    }
    // An empty queue does not count as idle, so a wait cannot end before the first item is queued.
    // After an earlier batch this can still be true right after a click, which is why later waits
    // also look at a total that only the new batch can reach.
    bool queueIdle() {
        auto t = page_->transfers().queue().totals();
        return t.items > 0 && t.finished() && !page_->transfers().running();
    }
};

TEST_F(TransferQueuePage, UploadButtonsAndDownloadRunThroughTheQueue) {
    const std::string src = local("up folder");
    // Ten files go into each of "sub 0" to "sub 2", and no two have the same size: f4 lands in
    // "sub 1" with 104 bytes. A mixed-up or cut-off file therefore shows when the trees are
    // compared.
    for (int i = 0; i < 30; ++i)
        test::writeLocal(src + "/sub " + std::to_string(i % 3) + "/f" + std::to_string(i), std::string(100 + i, 'x'));
    test::writeLocal(local("single 'one'.txt"), "single");
    // Stands in for the file pickers. The last return serves the download, whose target is the
    // local folder "down".
    setLocalPickInterceptor([&](LocalPick what) -> std::vector<std::string> {
        if (what == LocalPick::UploadFolder) return {src};
        if (what == LocalPick::Files) return {local("single 'one'.txt")};
        return {local("down")};
    });
    const auto& bar = page_->transferToolbar();
    bar.uploadFolder->click();
    ASSERT_TRUE(waitFor([&] { return queueIdle(); }, 60000));
    bar.uploadFiles->click();
    // 30 files from the folder plus this one make 31. queueIdle() alone could still be answering
    // for the finished folder upload.
    ASSERT_TRUE(waitFor([&] { return queueIdle() && page_->transfers().queue().totals().done == 31; }, 60000));
    EXPECT_EQ(tree(remote("up folder")), tree(src));
    EXPECT_EQ(test::readLocal(remote("single 'one'.txt")), "single");

    auto* panel = page_->transferPanel();
    panel->refresh();
    EXPECT_EQ(panel->summaryLabel()->text().toStdString(), "Finished: 31 done, 0 failed, 0 skipped");
    EXPECT_EQ(panel->model()->rowCount(), 31);
    EXPECT_TRUE(panel->totalsLabel()->text().startsWith("31 of 31 files"));

    // Again: the existing targets are asked about once, "Apply to all".
    int asked = 0;
    // Setting `all` makes the first answer hold for the other 29 conflicts too, so the counter
    // must stay at 1. The count passed in is the whole batch's, not what is left.
    page_->transfers().setConflictAsker([&](const TransferItem&, const ExistingTarget&, size_t conflicts, bool& all) {
        ++asked;
        EXPECT_EQ(conflicts, 30u);
        all = true;
        return std::optional(ConflictChoice::Skip);
    });
    bar.uploadFolder->click();
    // The totals run on across batches: the 31 done stay and 30 skipped are added. Waiting for
    // idle alone could end before the new batch has started.
    ASSERT_TRUE(waitFor([&] { return page_->transfers().queue().totals().skipped == 30; }, 60000));
    EXPECT_EQ(asked, 1);
    panel->refresh();
    EXPECT_EQ(panel->summaryLabel()->text().toStdString(), "Finished: 31 done, 0 failed, 30 skipped");

    // The folder row selected, Download… fetches it whole.
    page_->browser().showDirectoryAsync(remoteDir_, true);
    // The folder was empty when SetUp() listed it. The two entries are the uploaded folder and the
    // single file, and the selection below needs the new listing to have arrived.
    ASSERT_TRUE(waitFor([&] { return page_->browser().entries().size() == 2; }));
    auto* list = page_->browser().listView();
    const auto entries = page_->browser().entries();
    // Rows of the list follow the order of entries(), so the index found here is also the row to
    // select.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].name == "up folder")
            list->selectionModel()->select(list->model()->index(static_cast<int>(i), 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    fs::create_directories(local("down"));
    bar.download->click();
    // Only the folder's 30 files are fetched, on top of the 31 uploads: 61. The skipped ones never
    // count as done.
    ASSERT_TRUE(waitFor([&] { return page_->transfers().queue().totals().done == 61 && queueIdle(); }, 60000));
    EXPECT_EQ(tree(local("down/up folder")), tree(src));
}

// The order of `paths` matters: the big file goes first, so it is item 0 of the queue and row 0 of
// the table in every check below. The small files must finish while it is still being sent, so the
// test needs transfers that run side by side.
TEST_F(TransferQueuePage, CancelAndRetryFromThePanel) {
    // Sparse: quick to make, slow enough to send to be caught running.
    const std::string big = local("backup-2026-12-15.tar.gz");
    std::ofstream(big).put('x');
    fs::resize_file(big, 2LL * 1024 * 1024 * 1024);
    for (int i = 0; i < 5; ++i) test::writeLocal(local("notes-" + std::to_string(i) + ".txt"), "n");
    test::writeLocal(local("report.pdf"), std::string(300000, 'r'));
    fs::create_directories(remote("report.pdf"));  // a folder where a file goes: skipped, with its reason
    std::vector<std::string> paths = {big, local("report.pdf")};
    for (int i = 0; i < 5; ++i) paths.push_back(local("notes-" + std::to_string(i) + ".txt"));
    // Replace is the answer to every conflict, yet a folder is not replaced by a file: report.pdf
    // still ends as skipped.
    page_->transfers().setConflictAsker([](const TransferItem&, const ExistingTarget&, size_t, bool& all) {
        all = true;
        return std::optional(ConflictChoice::Replace);
    });
    auto* panel = page_->transferPanel();
    // Nothing queued yet: the panel is its header line, with nothing to act on.
    EXPECT_TRUE(panel->table()->isHidden());
    EXPECT_FALSE(panel->cancelButton()->isEnabled());
    EXPECT_FALSE(panel->retryButton()->isEnabled());
    page_->uploadThroughQueue(paths);
    const auto& queue = page_->transfers().queue();
    // 64 MiB is about 3% of the 2 GiB, so data is really flowing and plenty is left to cancel. The
    // check for an empty snapshot guards items[0] until the queue is filled.
    ASSERT_TRUE(waitFor([&] {
        auto items = queue.snapshot();
        return !items.empty() && items[0].state == TransferState::Running && items[0].done > 64 * 1024 * 1024;
    }, 60000));
    // The five notes are done and report.pdf is skipped, so just the big upload is left. The "1
    // transfer" in the question below depends on this.
    ASSERT_TRUE(waitFor([&] { return queue.totals().done == 5; }, 60000));
    // Leaving the page would stop the upload: the user is asked first.
    QString asked;
    // Returning false is the user's "no": the callback given to askToLeave() must then not run,
    // and the upload goes on.
    setConfirmInterceptor([&](const QString& title, const QString& text) {
        asked = title + ": " + text;
        return false;
    });
    bool left = false;
    page_->askToLeave([&] { left = true; });
    setConfirmInterceptor(nullptr);
    EXPECT_EQ(asked.toStdString(), "Leave Page: 1 transfer is still running. Leave this page and lose them?");
    EXPECT_FALSE(left);
    panel->refresh();
    const char* shots = std::getenv("VX_SCREENSHOT_DIR");
    if (shots) {
        ScalableTheme().install(*qApp);
        window_.show();
        // About half a second of event handling lets the window appear and paint before the screen
        // is grabbed. The panel is refreshed again because the upload has moved on meanwhile.
        for (int i = 0; i < 8; ++i) {
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
        panel->refresh();
        QApplication::processEvents();
        ASSERT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(QString(shots) + "/file-page-transfers.png"));
    }
    EXPECT_EQ(panel->model()->data(panel->model()->index(0, TransferQueueModel::State)).toString(), "Running");
    EXPECT_FALSE(panel->model()->data(panel->model()->index(0, TransferQueueModel::Rate)).toString().isEmpty());
    EXPECT_FALSE(panel->table()->isHidden());
    // The buttons follow the selected row: a running item can be cancelled but not retried. After
    // the cancel it is the other way round.
    panel->table()->selectRow(0);
    EXPECT_TRUE(panel->cancelButton()->isEnabled());  // the running upload
    EXPECT_FALSE(panel->retryButton()->isEnabled());
    panel->findChild<QPushButton*>("transferCancel")->click();
    ASSERT_TRUE(waitFor([&] { return queueIdle(); }, 60000));
    panel->refresh();
    // All seven paths are accounted for: 5 notes, report.pdf skipped and the big file cancelled.
    EXPECT_EQ(panel->summaryLabel()->text().toStdString(), "Finished: 5 done, 0 failed, 1 skipped, 1 cancelled");
    for (const auto& item : queue.snapshot()) {
        if (item.source == local("report.pdf")) {
            EXPECT_EQ(item.reason, "a folder of that name exists");
        }
    }
    // A cancelled upload leaves neither the target nor its temporary .vxpart file behind.
    EXPECT_FALSE(fs::exists(remote("backup-2026-12-15.tar.gz")));
    EXPECT_TRUE(test::leftovers(remoteDir_).empty());

    // Retry: the cancelled item runs again (cancelled once more here, to end quickly).
    panel->table()->selectRow(0);
    EXPECT_FALSE(panel->cancelButton()->isEnabled());
    EXPECT_TRUE(panel->retryButton()->isEnabled());
    panel->findChild<QPushButton*>("transferRetry")->click();
    ASSERT_TRUE(waitFor([&] { return queue.snapshot()[0].state == TransferState::Running; }, 60000));
    // The retry reuses the same queue item, still at index 0, and the count includes the first
    // run.
    EXPECT_EQ(queue.snapshot()[0].attempts, 2);
    panel->cancelAllButton()->click();
    // Wait for the cancel to take effect, so that no upload is still running when the fixture
    // removes the folders.
    ASSERT_TRUE(waitFor([&] { return queueIdle(); }, 60000));
}

}  // namespace
}  // namespace vx
