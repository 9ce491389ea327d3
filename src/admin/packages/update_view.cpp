/*
 * Runs apt-get update or upgrade for one server, with running_ as the gate that admits one
 * operation at a time. An upgrade takes three steps: a dry run counts the packages, a dialog asks,
 * and the confirmed answer goes through runCommand like the update button does. setRunning changes
 * the flag and both buttons together.
 */
#include "admin/packages/update_view.h"

#include <QLabel>
#include <QVBoxLayout>

#include "admin/packages/output_pane.h"
#include "admin/packages/packages_remote.h"
#include "admin/packages/stream_page_header.h"
#include "admin/packages/streamed_run.h"
#include "ui/dialogs.h"
#include "ui/icons.h"
#include "ui/shell_style.h"
#include "ui/tooltip.h"

namespace vx {

UpdateView::UpdateView(QWidget* window, Server server)
    : window_(window), server_(std::move(server)), page_(window) {
    root_ = new QWidget;
    root_->setObjectName("updatePage");
    status_ = new QLabel("Checking the server...");
    update_ = newTooltipButtonWithIcon(window_, "Update", appIcon(AppIcon::ViewRefresh), "Run apt-get update.",
                                       [this] { runCommand(aptUpdateCommand()); });
    update_->setObjectName("aptUpdate");
    upgrade_ = newTooltipButtonWithIcon(window_, "Upgrade", appIcon(AppIcon::Download),
                                        "Run apt-get upgrade -y, after a confirmation that says how many packages "
                                        "it will upgrade.",
                                        [this] { confirmUpgrade(); });
    upgrade_->setObjectName("aptUpgrade");
    output_ = new OutputPane(24);
    output_->setObjectName("updateOutput");

    auto* box = new QVBoxLayout(root_);
    box->addLayout(newPageHeader("Update", QString::fromStdString(server_.userLabel()), status_, {update_, upgrade_}));
    box->addWidget(wrapLogArea(output_), 1);
    page_.addFailureBanner(box, server_, [this] { checkServer(); });
}

void UpdateView::checkServer() {
    status_->setText("Checking the server...");
    page_.runServerCheck(
        server_, [this] { status_->setText("Ready"); }, [this](const Error&) { status_->setText("Server unreachable"); });
}

// Closing comes first because the page's callbacks use widgets that are deleted with root_.
UpdateView::~UpdateView() {
    close();
    delete root_;
}

bool UpdateView::isRunning() const {
    std::lock_guard lock(mu_);
    return running_;
}

// The lock covers only the flag. Callers must not hold mu_ here, since it is locked again, and
// must be on the GUI thread because buttons are changed.
void UpdateView::setRunning(bool running) {
    {
        std::lock_guard lock(mu_);
        running_ = running;
    }
    update_->setEnabled(!running);
    upgrade_->setEnabled(!running);
}

void UpdateView::confirmUpgrade() {
    {
        std::lock_guard lock(mu_);
        if (running_) return;
        running_ = true;  // no second question or command meanwhile
    }
    // The flag is already set; this call is for the buttons, and has to wait until the lock above
    // is released.
    setRunning(true);
    // Kept so that the text from before the count, such as "Ready", returns once the count is
    // done.
    const QString before = status_->text();
    status_->setText("Counting the packages to upgrade ...");
    // A server that does not answer the dry run shows on the banner, like
    // any failed load; nothing is asked then.
    page_.runLoad<std::optional<int>>(
        [server = server_] { return countAptUpgrades(server); },
        [this, before](std::optional<int> count) {
            // The gate is opened before the question is asked: runCommand claims it anew, and
            // would return without doing anything if it were still held.
            setRunning(false);
            status_->setText(before);
            askUpgrade(count);
        },
        [this](const Error&) {
            setRunning(false);
            status_->setText("Server unreachable");
        });
}

void UpdateView::askUpgrade(std::optional<int> count) {
    showConfirmDialog(window_, "Upgrade Packages", QString::fromStdString(aptUpgradeConfirmText(server_.userLabel(), count)),
                      [this] { runCommand(aptUpgradeCommand()); });
}

// Claims the gate in one locked step, so a call while another command or a count is in progress is
// dropped, not queued.
void UpdateView::runCommand(const AptCommand& command) {
    {
        std::lock_guard lock(mu_);
        if (running_) return;
        running_ = true;
    }
    StreamedRun run;
    run.runningStatus = QString("Running %1 ...").arg(command.label);
    run.name = command.label;
    run.header = std::string("$ ") + command.label + "\n\n";
    // Server and command are copied into the work, which runs on a thread of its own.
    run.work = [server = server_, command](const OnChunk& sink) { return runAptCommand(server, command, sink); };
    startStreamedRun(page_, output_, status_, std::move(run), [this] { setRunning(false); });
    setRunning(true);
}

}  // namespace vx
