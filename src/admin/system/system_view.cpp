/*
 * Builds the system page once and then fills it from a SystemSnapshot. The constructor lays out a
 * header, a details line and a scroll area that starts with a loading text. connect() loads a
 * snapshot through page_ and passes it to renderSnapshot(), or on an error puts a failure text
 * into the scroll area. The status label, details label and scroll area stay the same widgets
 * across loads, while the widget inside the scroll area is replaced as a whole. Anything kept as a
 * pointer to a card would therefore dangle after the next load.
 */
#include "admin/system/system_view.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "admin/system/file_system_kind.h"
#include "admin/system/system_cards.h"
#include "admin/system/system_remote.h"
#include "admin/system/system_usage.h"
#include "common/text.h"
#include "ui/icons.h"
#include "ui/placeholder.h"
#include "ui/qt_text.h"
#include "ui/theme.h"
#include "ui/tooltip.h"

namespace vx {
namespace {
// Shown both in the status line and in the body until the first load ends, so both have to be
// replaced on success and on failure.
constexpr const char* kLoadingText = "Loading system information...";

// Two columns of equal width, cards in reading order.
QGridLayout* cardGrid(int columns) {
    // The layout is created without a parent. The caller has to add it to another layout, which
    // then takes ownership.
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    // Equal stretch factors share the width evenly; without them a column with longer texts would
    // grow wider than its neighbour.
    for (int c = 0; c < columns; ++c) grid->setColumnStretch(c, 1);
    return grid;
}

}  // namespace

SystemView::SystemView(QWidget* window, Server server) : window_(window), server_(std::move(server)), page_(window) {
    // root_ has no parent here and the destructor deletes it. The widgets below become its
    // children once their layouts are added to the box at the end.
    root_ = new QWidget;
    root_->setObjectName("systemPage");

    auto* left = new QVBoxLayout;
    left->addWidget(boldLabel("System"));
    left->addWidget(new QLabel(q(server_.userLabel())));
    status_ = new QLabel(kLoadingText);
    status_->setObjectName("systemStatus");
    left->addWidget(status_);
    // The handler captures this, which works because the button ends up under root_ and so goes
    // away in the destructor together with the view.
    refresh_ = newTooltipButtonWithIcon(window_, "", appIcon(AppIcon::ViewRefresh), "Reload system information.",
                                        [this] { connect(); });
    refresh_->setObjectName("systemRefresh");
    auto* header = new QHBoxLayout;
    header->addLayout(left, 1);
    header->addWidget(refresh_, 0, Qt::AlignTop);

    details_ = new QLabel("OS, CPU, memory, and storage layout for the selected server.");
    details_->setObjectName("systemDetails");
    details_->setWordWrap(true);

    body_ = new QScrollArea;
    body_->setObjectName("systemBody");
    // Lets the contents grow with the scroll area; otherwise they would stay at their own
    // preferred size.
    body_->setWidgetResizable(true);
    // Two columns of rings need about 620 pixels; a narrower window
    // scrolls sideways instead of cutting the cards off.
    body_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* loading = new QLabel(kLoadingText);
    loading->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    body_->setWidget(loading);

    auto* box = new QVBoxLayout(root_);
    box->setContentsMargins(0, 0, 0, 0);
    box->addLayout(header);
    box->addWidget(details_);
    box->addWidget(body_, 1);
    page_.addFailureBanner(box, server_, [this] { connect(); });
}

SystemView::~SystemView() {
    // Comes before the delete because the load callbacks write to status_, details_ and body_,
    // which are destroyed together with root_.
    close();
    // CloudUI releases the root from its layout before destroying the view.
    delete root_;
}

void SystemView::connect() {
    // The background job captures this copy and not the view, so it never reads server_ from
    // another thread.
    Server server = server_;
    page_.runLoad<SystemSnapshot>(
        [server] { return loadSystemSnapshot(server); }, [this](SystemSnapshot s) { renderSnapshot(s); },
        [this](const Error&) {
            status_->setText("System load failed");
            // The body said "Loading..." until now; it must not go on saying so.
            auto* failed = new QLabel(
                "System information could not be loaded: the message above says why, and Retry tries again.");
            failed->setObjectName("systemLoadFailed");
            failed->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            // Replaces whatever the body held, so after a failed refresh the cards of an earlier
            // load are gone too.
            body_->setWidget(failed);
        });
}

void SystemView::renderSnapshot(const SystemSnapshot& s) {
    status_->setText(q(systemStatusText(s, server_.host)));
    details_->setText(q(systemDetailsText(s)));

    auto* summary = cardGrid(2);
    const std::pair<const char*, std::string> facts[] = {
        {"Hostname", fallbackString(s.hostname, fallbackString(server_.host, "Unknown"))},
        {"Operating System", fallbackString(s.osName, "Unknown")},
        {"Kernel", fallbackString(s.kernel, "Unknown")},
        {"Architecture", fallbackString(s.architecture, "Unknown")},
        {"CPU", fallbackString(s.cpuModel, "Unknown")},
        {"CPU Cores", std::to_string(s.cpuCount)},
        {"Uptime", s.uptimeSeconds ? uptimeText(s.uptimeSeconds) : "Unknown"},
        {"Load Average", fallbackString(s.loadAverage, "Unknown")},
    };
    int i = 0;
    for (const auto& [title, value] : facts) {
        // Fills the grid row by row: "CPU Cores" has i = 5 and lands in row 5 / 2 = 2, column 5 %
        // 2 = 1.
        summary->addWidget(systemInfoCard(title, q(value)), i / 2, i % 2);
        ++i;
    }

    auto* content = new QWidget;
    content->setObjectName("systemContent");
    auto* box = new QVBoxLayout(content);
    box->setContentsMargins(0, 4, 12, 4);  // room for the scroll bar
    box->addLayout(summary);
    box->addWidget(newSeparator());
    auto* memory = systemUsageCard("Memory", s.memoryUsed, s.memoryTotal, kMemoryColor);
    memory->setObjectName("memoryCard");
    box->addWidget(memory);
    // A server without swap has a total of 0, which leaves nothing to draw a share of, so a plain
    // line takes the place of the card.
    if (s.swapTotal > 0) {
        auto* swap = systemUsageCard("Swap", s.swapUsed, s.swapTotal, kMemoryColor);
        swap->setObjectName("swapCard");
        box->addWidget(swap);
    } else {
        auto* noSwap = new QLabel("Swap: none");
        noSwap->setObjectName("swapNone");
        box->addWidget(noSwap);
    }
    box->addWidget(newSeparator());
    box->addWidget(disksSection(s));
    // Takes up spare height at the bottom, so the cards stay at the top of a tall window.
    box->addStretch(1);
    body_->setWidget(content);  // deletes the previous contents
}

namespace {

// Pseudo and helper mounts in one compact, muted list: worth a glance,
// not a chart each.
QWidget* otherMountsList(const std::vector<SystemDisk>& mounts) {
    // The four values go into one arg() call, which replaces the markers in a single pass. With
    // chained calls, a "%2" inside a mount path would be taken for a marker. A mount without a
    // type shows its source instead.
    QStringList lines;
    for (const auto& d : mounts)
        lines << QString("%1  %2  %3 of %4")
                     .arg(q(d.mount), q(fallbackString(d.type, d.source)), q(formatBytes(d.usedBytes)),
                          q(formatBytes(d.sizeBytes)));
    auto* list = new QLabel("Other mounts\n" + lines.join("\n"));
    list->setObjectName("otherMounts");
    list->setTextInteractionFlags(Qt::TextSelectableByMouse);
    list->setStyleSheet(QString("color: %1;").arg(colors::kMutedText.name()));
    return list;
}

}  // namespace

// Builds a fresh section for each snapshot; the caller places it in its layout and so hands over
// ownership. groupDisks decides which mounts get a card and which go into the text list, and an
// empty card group still leaves that list visible.
QWidget* SystemView::disksSection(const SystemSnapshot& s) const {
    auto* section = new QWidget;
    section->setObjectName("disksSection");
    auto* box = new QVBoxLayout(section);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(boldLabel("Disks"));
    const DiskGroups disks = groupDisks(s.disks);
    if (disks.real.empty()) box->addWidget(new QLabel("No disk data returned."));
    // Used as a divisor below, so diskGridColumns must return at least 1 whenever there is a real
    // disk.
    const int columns = diskGridColumns(disks.real.size());
    auto* grid = cardGrid(columns);
    for (size_t i = 0; i < disks.real.size(); ++i) {
        const SystemDisk& d = disks.real[i];
        auto* card = systemUsageCard(q(diskCardTitle(d)), d.usedBytes, d.sizeBytes, kDiskColor);
        card->setObjectName("diskCard");
        // With two columns the third disk (i = 2) goes to row 1, column 0.
        grid->addWidget(card, static_cast<int>(i) / columns, static_cast<int>(i) % columns);
    }
    box->addLayout(grid);
    if (!disks.other.empty()) box->addWidget(otherMountsList(disks.other));
    return section;
}

}  // namespace vx
