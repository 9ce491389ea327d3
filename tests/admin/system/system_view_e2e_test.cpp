// The system page against the throw-away sshd: it must show this
// machine's own host name, memory and mounted file systems.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QWidget>

#include <fstream>
#include <sstream>

#include "admin/support/local_shell.h"
#include "admin/support/page_e2e.h"
#include "admin/system/file_system_kind.h"
#include "admin/system/system_cards.h"
#include "admin/system/system_probe.h"
#include "admin/system/system_usage.h"
#include "admin/system/system_view.h"
#include "support/gui_wait.h"
#include "ui/app_activity.h"
#include "ui/tooltip.h"
#include "ui/failure_banner.h"

namespace vx {
namespace {

// The usage rings grow with the text when the zoom makes the font larger,
// and never shrink below their base size.
TEST(RingChartSize, FollowsTheFont) {
    QWidget parent;
    QFont base = parent.font();
    base.setPointSizeF(10.0);
    parent.setFont(base);
    auto* ring = new RingChart(0.5, Qt::blue, &parent);
    EXPECT_EQ(ring->minimumSize(), QSize(140, 140));
    // The font is set on the parent alone, so the ring must notice the change it inherits. At 13
    // points the size is 140 * 13 / 10 = 182. At 8 points the same sum would give 112, and the
    // base of 140 holds instead.
    base.setPointSizeF(13.0);
    parent.setFont(base);
    EXPECT_EQ(ring->minimumSize(), QSize(182, 182));
    base.setPointSizeF(8.0);
    parent.setFont(base);
    EXPECT_EQ(ring->minimumSize(), QSize(140, 140));
}

using test::settleBackgroundWork;
using test::waitFor;

// A label that was not found yields a marker text, so a comparison fails with a readable message
// instead of crashing on a null pointer.
std::string text(const QLabel* label) { return label ? label->text().toStdString() : "<missing>"; }

// A usage card's texts.
struct CardTexts {
    std::string title, percent, used, total, free;
};
// Works for memory, swap and disk cards alike, because they name their labels the same way. The
// search covers the whole subtree, so it must be given one card and not the page, where it would
// find the labels of whichever card comes first.
CardTexts cardTexts(const QWidget* card) {
    return {text(card->findChild<QLabel*>("cardTitle")), text(card->findChild<QLabel*>("ringPercent")),
            text(card->findChild<QLabel*>("usedText")), text(card->findChild<QLabel*>("totalText")),
            text(card->findChild<QLabel*>("freeText"))};
}

// Looked up anew on each call, so a test does not hold on to a widget from before a render.
QWidget* content(SystemView& view) { return view.bodyArea()->widget(); }

// The cards come in the order findChildren meets them, and the tests rely on that when they match
// them by index with the mounts.
std::vector<QWidget*> diskCards(SystemView& view) {
    std::vector<QWidget*> cards;
    for (auto* w : content(view)->findChildren<QWidget*>("diskCard")) cards.push_back(w);
    return cards;
}

// 0 tells that the section or its grid is missing.
int diskGridColumnsShown(SystemView& view) {
    auto* section = content(view)->findChild<QWidget*>("disksSection");
    auto* grid = section ? section->findChild<QGridLayout*>() : nullptr;
    return grid ? grid->columnCount() : 0;
}

// MemTotal of this machine in bytes.
uint64_t memTotalBytes() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    uint64_t kib = 0;
    // MemTotal is the first line of /proc/meminfo, so the first pass finds it. The unit after the
    // number is not read, so this loop does not suit keys further down. The value is in KiB, hence
    // the 1024.
    while (in >> key >> kib)
        if (key == "MemTotal:") return kib * 1024;
    return 0;
}

// df's own view of the real file systems: mount point and size in bytes,
// in order (pseudo file systems are listed apart on the page).
std::vector<std::pair<std::string, uint64_t>> dfMounts() {
    // -B1 asks for sizes in bytes, -P keeps each file system on one line however long its source
    // is, and -T adds the type the filter below needs.
    auto run = test::runLocalScript("df -B1 -P -T\n");
    std::vector<std::pair<std::string, uint64_t>> mounts;
    std::istringstream lines(run.output);
    std::string line;
    std::getline(lines, line);  // header
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string source, type, size, used, avail, percent, mount;
        fields >> source >> type >> size >> used >> avail >> percent;
        // The mount point is the rest of the line after the blanks, so one with blanks in it stays
        // whole.
        std::getline(fields >> std::ws, mount);
        if (mount.empty()) continue;
        // This is the same filter the page's own count goes by, so the test checks that the page
        // shows the right rows, not how a mount is classified. Used and available space can be 0
        // here since only mount and size are kept.
        if (isRealFileSystem(SystemDisk{source, std::stoull(size), 0, 0, mount, type}))
            mounts.emplace_back(mount, std::stoull(size));
    }
    return mounts;
}

using SystemViewE2E = test::PageE2E;

TEST_F(SystemViewE2E, ShowsThisMachinesMemoryAndDisks) {
    Server user = server_->userServer(1);
    SystemView view(&window_, user);
    EXPECT_EQ(text(view.statusLabel()), "Loading system information...");
    EXPECT_EQ(text(view.detailsLabel()), "OS, CPU, memory, and storage layout for the selected server.");
    EXPECT_EQ(view.refreshButton()->text(), "");
    EXPECT_EQ(view.refreshButton()->tooltipText(), "Reload system information.");
    // The page may be built without being opened, so the texts above are placeholders and no work
    // is under way until start().
    EXPECT_EQ(appActivityCount(), 0) << "construction starts nothing";

    view.start();
    ASSERT_TRUE(waitFor([&] { return text(view.statusLabel()) != "Loading system information..."; }));
    // The status text changes as soon as the result is shown. Settling as well makes sure that
    // nothing still running alters the page during the checks.
    settleBackgroundWork();
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    const std::string status = text(view.statusLabel());
    EXPECT_TRUE(status.ends_with(std::string(" on ") + host)) << status << " / " << text(view.detailsLabel());
    EXPECT_FALSE(status.starts_with("Unknown OS")) << status;
    // Asked after the page has loaded, so both lists describe nearly the same moment. A file
    // system mounted in between would make them differ.
    const auto mounts = dfMounts();
    EXPECT_EQ(text(view.detailsLabel()),
              strprintf("Kernel %s, %ld CPU core(s), %zu disk(s).",
                        trim(test::runLocalScript("uname -r\n").output).c_str(), sysconf(_SC_NPROCESSORS_ONLN),
                        mounts.size()));

    // The eight facts, host name first, uptime and load last.
    auto facts = content(view)->findChildren<QWidget*>("infoCard");
    // The cards are addressed by position from here on, so a wrong count has to stop the test
    // first.
    ASSERT_EQ(facts.size(), 8);
    EXPECT_EQ(text(facts[6]->findChild<QLabel*>("cardTitle")), "Uptime");
    EXPECT_NE(text(facts[6]->findChild<QLabel*>("cardValue")), "Unknown");
    EXPECT_EQ(text(facts[7]->findChild<QLabel*>("cardTitle")), "Load Average");
    EXPECT_EQ(splitOn(text(facts[7]->findChild<QLabel*>("cardValue")), ' ').size(), 3u);
    EXPECT_EQ(text(facts[0]->findChild<QLabel*>("cardTitle")), "Hostname");
    EXPECT_EQ(text(facts[0]->findChild<QLabel*>("cardValue")), host);
    EXPECT_EQ(text(facts[5]->findChild<QLabel*>("cardTitle")), "CPU Cores");

    // Memory: the real total; the used share of a running machine.
    auto* memory = content(view)->findChild<QWidget*>("memoryCard");
    ASSERT_NE(memory, nullptr);
    CardTexts mem = cardTexts(memory);
    EXPECT_EQ(mem.title, "Memory");
    // The total stays the same while the machine runs and can be compared exactly. The used share
    // keeps moving, so the ring is just checked to be neither empty nor full.
    EXPECT_EQ(mem.total, "Total: " + formatBytes(memTotalBytes()));
    auto* ring = memory->findChild<RingChart*>();
    ASSERT_NE(ring, nullptr);
    EXPECT_GT(ring->ratio(), 0.0);
    EXPECT_LT(ring->ratio(), 1.0);

    // One card per file system df reports, in its order, with its size.
    auto cards = diskCards(view);
    // The loop below uses one index for both lists and needs them to be equally long.
    ASSERT_EQ(cards.size(), mounts.size());
    bool sawRoot = false;
    for (size_t i = 0; i < cards.size(); ++i) {
        CardTexts disk = cardTexts(cards[i]);
        // The two blanks belong to the comparison: without them the expected "/" would also match
        // the title of "/boot".
        EXPECT_TRUE(disk.title.starts_with(mounts[i].first + "  ")) << disk.title;
        EXPECT_EQ(disk.total, "Total: " + formatBytes(mounts[i].second)) << disk.title;
        sawRoot = sawRoot || mounts[i].first == "/";
    }
    EXPECT_TRUE(sawRoot);
    EXPECT_EQ(diskGridColumnsShown(view), diskGridColumns(cards.size()));
    EXPECT_TRUE(dialogs_.empty());
}

TEST_F(SystemViewE2E, RendersCardsAndGrids) {
    // This view is not started. Its snapshots are handed in directly, which allows exact texts
    // where the machine's own values would vary.
    SystemView view(&window_, server_->userServer(2));
    SystemSnapshot s;
    s.hostname = " web-1 ";
    s.osName = "Debian GNU/Linux 12 (bookworm)";
    s.memoryTotal = 8589934592ULL;
    // Total minus 2 GiB leaves 6 GiB used of 8, which gives the 75% below.
    s.memoryUsed = 8589934592ULL - 2147483648ULL;
    s.disks = {{"/dev/sda1", 1000, 0, 1000, "/"}};
    view.renderSnapshot(s);
    EXPECT_EQ(text(view.statusLabel()), "Debian GNU/Linux 12 (bookworm) on web-1");
    EXPECT_EQ(text(view.detailsLabel()), "Kernel ?, 0 CPU core(s), 1 disk(s).");
    CardTexts mem = cardTexts(content(view)->findChild<QWidget*>("memoryCard"));
    EXPECT_EQ(mem.percent, "75%");
    EXPECT_EQ(mem.used, "Used: 6.0 GiB");
    EXPECT_EQ(mem.total, "Total: 8.0 GiB");
    EXPECT_EQ(mem.free, "Free: 2.0 GiB");
    EXPECT_EQ(diskGridColumnsShown(view), 1);
    auto facts = content(view)->findChildren<QWidget*>("infoCard");
    ASSERT_EQ(facts.size(), 8);
    EXPECT_EQ(text(facts[2]->findChild<QLabel*>("cardValue")), "Unknown");  // kernel
    EXPECT_EQ(text(facts[5]->findChild<QLabel*>("cardValue")), "0");
    EXPECT_EQ(text(facts[6]->findChild<QLabel*>("cardValue")), "Unknown");  // uptime
    // The snapshot has a swap total of 0, so a label takes the place of a swap card with an empty
    // ring.
    EXPECT_NE(content(view)->findChild<QLabel*>("swapNone"), nullptr);

    // Real file systems get cards, two columns for more than one; pseudo
    // and empty mounts go to the compact list; a zero total is an empty ring.
    s.memoryTotal = s.memoryUsed = 0;
    s.swapTotal = 4096;
    s.swapUsed = 1024;
    // Gives the "3 days, 4 h 5 min" expected below. In the first snapshot the uptime was 0, which
    // is shown as "Unknown".
    s.uptimeSeconds = 3 * 86400 + 4 * 3600 + 5 * 60;
    // Two of these four become cards and so fill two columns. The entry without any data and the
    // tmpfs do not, and the details text counts 2 disks as well.
    s.disks = {{"", 0, 0, 0, "", ""},
               {"/dev/sda1", 10, 5, 5, "/", "ext4"},
               {"tmpfs", 10, 5, 5, "/run", "tmpfs"},
               {"/dev/sdb1", 10, 10, 0, "/mnt/My Backups", "xfs"}};
    // The same view is drawn again, so the counts below would be too high if cards of the first
    // snapshot were left over.
    view.renderSnapshot(s);
    EXPECT_EQ(diskGridColumnsShown(view), 2);
    mem = cardTexts(content(view)->findChild<QWidget*>("memoryCard"));
    EXPECT_EQ(mem.percent, "0%");
    EXPECT_EQ(mem.free, "Free: 0 B");
    // 1024 of 4096 is a quarter.
    EXPECT_EQ(cardTexts(content(view)->findChild<QWidget*>("swapCard")).percent, "25%");
    EXPECT_EQ(text(content(view)->findChildren<QWidget*>("infoCard")[6]->findChild<QLabel*>("cardValue")),
              "3 days, 4 h 5 min");
    auto cards = diskCards(view);
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cardTexts(cards[0]).title, "/  /dev/sda1");
    EXPECT_EQ(cardTexts(cards[0]).percent, "50%");
    EXPECT_EQ(cardTexts(cards[1]).title, "/mnt/My Backups  /dev/sdb1");
    EXPECT_EQ(cardTexts(cards[1]).percent, "100%");
    auto* others = content(view)->findChild<QLabel*>("otherMounts");
    ASSERT_NE(others, nullptr);
    EXPECT_TRUE(others->text().contains("/run  tmpfs")) << text(others);
    EXPECT_EQ(text(view.detailsLabel()), "Kernel ?, 0 CPU core(s), 2 disk(s).");

    // Without disks the section stays, with its heading and one line of text and no leftover card
    // or list of other mounts.
    s.disks.clear();
    view.renderSnapshot(s);
    auto* section = content(view)->findChild<QWidget*>("disksSection");
    ASSERT_NE(section, nullptr);
    QStringList labels;
    for (auto* l : section->findChildren<QLabel*>()) labels << l->text();
    EXPECT_EQ(labels, (QStringList{"Disks", "No disk data returned."}));
}

TEST_F(SystemViewE2E, FailureAndClosedPage) {
    // Nobody listens on the port: the load fails fast.
    Server dead = server_->userServer(3);
    // Declared ahead of the view and kept to the end of the test, so the port goes on refusing for
    // as long as the view may try it.
    const test::RefusingLoopbackPort refusing;
    dead.host = "127.0.0.1:" + std::to_string(refusing.port());
    SystemView failing(&window_, dead);
    failing.start();
    settleBackgroundWork();
    EXPECT_EQ(text(failing.statusLabel()), "System load failed");
    ASSERT_NE(failing.root()->findChild<QLabel*>("systemLoadFailed"), nullptr);
    // Looks through every label on the page, because the loading text could also remain somewhere
    // other than in the status line.
    for (auto* label : failing.root()->findChildren<QLabel*>())
        EXPECT_NE(label->text(), "Loading system information...") << "failed and loading at once";
    auto* banner = failing.root()->findChild<FailureBanner*>("failureBanner");
    ASSERT_NE(banner, nullptr);
    // Asks whether the banner would be seen once the page is, so the check does not depend on the
    // test window being on screen.
    EXPECT_TRUE(banner->isVisibleTo(failing.root()));
    EXPECT_EQ(banner->reasonText(), QString("Connection refused on port %1").arg(refusing.port()));
    EXPECT_TRUE(dialogs_.empty()) << "the page's banner reports it";

    // Leaving the page while a load runs: its success shows nothing.
    SystemView closed(&window_, server_->userServer(4));
    closed.start();
    closed.close();
    // Lets the load run to its end after the page was closed, so a late result has its chance to
    // change the page. The loading text and the missing memory card show that it did not.
    settleBackgroundWork();
    EXPECT_EQ(text(closed.statusLabel()), "Loading system information...");
    EXPECT_EQ(content(closed)->findChild<QWidget*>("memoryCard"), nullptr);
}

}  // namespace
}  // namespace vx
