/*
 * Shows the stored packages as a strip of cards and runs apt-get for one of them at a time. A load
 * fills the cached list, draws the cards and then asks whether the server answers; saving or
 * deleting an entry goes to the store and loads again. Install and removal meet in one method that
 * claims the run, streams its output into the log pane and redraws the cards at start and end. The
 * cached list and the running id share a mutex that is not held while widgets are built.
 */
#include "admin/packages/software_view.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "admin/packages/card_strip.h"
#include "admin/packages/catalog_dialog.h"
#include "admin/packages/output_pane.h"
#include "admin/packages/packages_remote.h"
#include "admin/packages/stream_page_header.h"
#include "admin/packages/streamed_run.h"
#include "store/store.h"
#include "ui/dialogs.h"
#include "ui/icons.h"
#include "ui/qt_text.h"
#include "ui/shell_style.h"
#include "ui/theme.h"
#include "ui/tooltip.h"

namespace vx {

SoftwareView::SoftwareView(QWidget* window, Store& store, Server server)
    : window_(window), store_(store), server_(std::move(server)), page_(window) {
    root_ = new QWidget;
    root_->setObjectName("softwarePage");
    status_ = new QLabel("Loading...");
    auto* add = newTooltipButtonWithIcon(window_, "", appIcon(AppIcon::ContentAdd), "Add a software package button.",
                                         [this] { showPackageDialog(std::nullopt); });
    add->setObjectName("addPackage");
    auto* refresh = newTooltipButtonWithIcon(window_, "", appIcon(AppIcon::ViewRefresh), "Reload software packages.",
                                             [this] { reload(); });
    refresh->setObjectName("reloadPackages");
    bar_ = new CardStrip;
    output_ = new OutputPane(20);
    output_->setObjectName("softwareOutput");

    auto* box = new QVBoxLayout(root_);
    box->addLayout(newPageHeader("Software", q(server_.userLabel()), status_, {add, refresh}));
    box->addWidget(bar_);
    box->addWidget(newSeparator());
    box->addWidget(wrapLogArea(output_), 1);
    page_.addFailureBanner(box, server_, [this] { reload(); });
}

// Closing comes first, so the page is closed before its widgets go. Deleting root_ also nulls the
// guards held by open confirmation dialogs, whose answers are then ignored.
SoftwareView::~SoftwareView() {
    close();
    // CloudUI releases the root from its layout before destroying the view.
    delete root_;
}

int64_t SoftwareView::runningPackage() const {
    std::lock_guard lock(mu_);
    return runningPackage_;
}

void SoftwareView::reload() {
    Store* store = &store_;  // outlives every page
    page_.runLoad<std::vector<SoftwarePackage>>(
        [store] { return store->listSoftwarePackages(); },
        [this](std::vector<SoftwarePackage> packages) {
            // Read before the move, since a moved-from vector has no dependable size.
            const size_t count = packages.size();
            {
                // This lock must end before renderPackages, which takes the same non-recursive
                // mutex and would deadlock.
                std::lock_guard lock(mu_);
                packages_ = std::move(packages);
            }
            renderPackages();
            checkServer(count);
        },
        [this](const Error&) { status_->setText("Software load failed"); });
}

void SoftwareView::checkServer(size_t count) {
    status_->setText("Checking the server...");
    page_.runServerCheck(
        server_, [this, count] { status_->setText(QString("%1 package button(s) ready").arg(count)); },
        [this](const Error&) { status_->setText("Server unreachable"); });
}

void SoftwareView::renderPackages() {
    std::vector<SoftwarePackage> packages;
    int64_t running = 0;
    {
        std::lock_guard lock(mu_);
        packages = packages_;
        running = runningPackage_;
    }
    std::vector<QWidget*> cards;
    for (const auto& p : packages) {
        // The closure holds its own copy of the record, so replacing packages_ on a later load
        // does not change what a click acts on.
        auto* install = new TooltipButton(q(p.name), appIcon(AppIcon::Download),
                                          "Install this package on the selected server.",
                                          [this, p] { runPackageAction(p, true); });
        install->setObjectName(QString("install-%1").arg(p.id));
        install->setLeadingAlignment(true);
        // With package 7 running, card 7's install button is highlighted and disabled; card 9's
        // stays enabled, but a click there returns early in runPackageAction. An id of 0 means no
        // run, so this relies on stored ids being non-zero.
        if (running == p.id) {
            install->setImportance(Importance::Success);
            install->setEnabled(false);
        }
        // Uninstalling and dropping the button are far apart in effect: their
        // icons differ and each tooltip says what stays.
        auto* remove = new TooltipButton("", appIcon(AppIcon::RedPackageRemove),
                                         "Uninstall this package from the selected server (apt-get remove).",
                                         [this, p] { confirmRemovePackage(p); });
        remove->setObjectName(QString("remove-%1").arg(p.id));
        auto* edit = new TooltipButton("", appIcon(AppIcon::DocumentCreate), "Edit this software package.",
                                       [this, p] { showPackageDialog(p); });
        edit->setObjectName(QString("edit-%1").arg(p.id));
        auto* del = new TooltipButton("", appIcon(AppIcon::Close),
                                      "Delete this software button from the list; the package stays installed.",
                                      [this, p] { confirmDeletePackage(p); });
        del->setObjectName(QString("delete-%1").arg(p.id));
        for (auto* b : {remove, edit, del}) {
            b->setImportance(Importance::Low);
            // Any run disables these three on every card; the redraw after the run enables them
            // again.
            b->setEnabled(running == 0);
        }
        cards.push_back(newActionCard(q(p.packageName), install, {remove, edit, del}));
    }
    bar_->setCards(cards, "No software buttons yet. Use + to create one.");
}

void SoftwareView::showPackageDialog(const std::optional<SoftwarePackage>& existing) {
    CatalogDialogSpec spec;
    spec.objectName = "softwareDialog";
    spec.title = existing ? "Edit Software" : "Add Software";
    spec.width = 440;
    spec.valueLabel = "Package";
    spec.valuePlaceholder = "clamav";
    if (existing) {
        spec.name = q(existing->name);
        spec.value = q(existing->packageName);
    }
    // Copied because the dialog does not block: `existing` may refer to a record in a button's
    // closure that a redraw has replaced by the time Save is pressed. An empty id means add, a set
    // one update.
    const std::optional<int64_t> id = existing ? std::optional(existing->id) : std::nullopt;
    // The dialog goes away with root_, so this closure holds a plain `this`, unlike the
    // confirmations below.
    showCatalogDialog(window_, root_, spec, [this, id](const QString& name, const QString& package) -> Status {
        auto saved = id ? store_.updateSoftwarePackage(*id, name.toStdString(), package.toStdString())
                        : store_.addSoftwarePackage(name.toStdString(), package.toStdString());
        if (!saved) return std::unexpected(saved.error());
        reload();
        return {};
    });
}

void SoftwareView::confirmDeletePackage(const SoftwarePackage& package) {
    showConfirmDialog(window_, "Delete Software Button", q("Delete software button " + package.name + "?"),
                      [this, alive = QPointer<QWidget>(root_), package] {
                          // The confirmation is given the window, not root_, so it may be answered
                          // after the view is gone; this check must come before any use of `this`.
                          if (!alive) return;
                          if (auto st = store_.deleteSoftwarePackage(package.id); !st)
                              showErrorDialog(window_, st.error());
                          else
                              reload();
                      });
}

void SoftwareView::confirmRemovePackage(const SoftwarePackage& package) {
    showConfirmDialog(window_, "Remove Package",
                      q("Remove package " + package.packageName + " from " + server_.userLabel() + "?"),
                      [this, alive = QPointer<QWidget>(root_), package] {
                          if (alive) runPackageAction(package, false);
                      });
}

void SoftwareView::runPackageAction(const SoftwarePackage& package, bool install) {
    if (page_.isClosed()) return;
    {
        std::lock_guard lock(mu_);
        // Test and set happen under one lock, so a second click during a run returns without
        // effect. The id stays set until the completion callback clears it.
        if (runningPackage_ != 0) return;
        runningPackage_ = package.id;
    }
    StreamedRun run;
    run.runningStatus = q(std::string(install ? "Installing " : "Removing ") + package.name + " ...");
    run.name = q(package.name);
    run.header = aptPackageHeader(package.packageName, install);
    // The work captures copies and not `this`, so it does not depend on the view's lifetime. The
    // vx:: prefix is required: inside the class the bare name finds the member function instead.
    run.work = [server = server_, packageName = package.packageName, install](const OnChunk& sink) {
        return vx::runPackageAction(server, packageName, install, sink);
    };
    startStreamedRun(page_, output_, status_, std::move(run), [this] {
        {
            // Cleared before the redraw, which would otherwise still draw the buttons as busy.
            std::lock_guard lock(mu_);
            runningPackage_ = 0;
        }
        renderPackages();
    });
    renderPackages();
}

}  // namespace vx
