/*
 * Runs the scheduler page: loads a server's cron entries, filters them into the list and sends
 * adds, edits, deletes and toggles to the server. Remote work goes through page_, which takes the
 * function to run and a handler each for success and failure. The sources, the full and the
 * filtered entries and the busy flag are guarded by mu_, shared for readers and exclusive for
 * changes. A successful write is followed by a full load, so the list shows what the server holds,
 * not what was typed.
 */
#include "admin/cron/scheduler_view.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "admin/cron/cron_entry_dialog.h"
#include "admin/cron/cron_filter.h"
#include "admin/cron/cron_remote.h"
#include "admin/cron/cron_validate.h"
#include "admin/cron/scheduler_model.h"
#include "common/text.h"
#include "ui/dialogs.h"
#include "ui/icons.h"
#include "ui/page_header.h"
#include "ui/qt_text.h"
#include "ui/tooltip.h"

namespace vx {

// Builds the widgets and connects them but starts no load; the list stays empty until loadAsync
// has delivered.
SchedulerView::SchedulerView(QWidget* window, Server server)
    : window_(window), server_(std::move(server)), page_(window) {
    root_ = new QWidget;
    root_->setObjectName("schedulerPage");

    sourceFilter_ = new QComboBox;
    sourceFilter_->addItem(q(std::string(kAllCronSources)));
    sourceFilter_->setFixedSize(190, 36);
    // Long paths are shown whole in the open list, not cut to the cell.
    sourceFilter_->view()->setTextElideMode(Qt::ElideMiddle);
    sourceFilter_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    add_ = newTooltipButtonWithIcon(window_, "", appIcon(AppIcon::ContentAdd), "Add a new cron entry.",
                                    [this] { showEntryDialog(std::nullopt); });
    refresh_ = newTooltipButtonWithIcon(window_, "", appIcon(AppIcon::ViewRefresh),
                                        "Reload cron entries from the remote server.", [this] { loadAsync(); });
    PageHeader header = buildPageHeader("Scheduler", q(server_.userLabel()), "Filter cron jobs", sourceFilter_,
                                        {add_, refresh_});
    search_ = header.search;

    details_ = new QLabel("View and edit cron jobs for the selected server.");
    details_->setWordWrap(true);
    status_ = new QLabel("Loading scheduler...");

    // These callbacks are asked again on painting and clicking, and both lock mu_, so the model
    // must not be changed while mu_ is held exclusively.
    model_ = new SchedulerModel([this] { return busy(); },
                                [this](const std::string& key) { return isSourceWritable(key); }, root_);
    delegate_ = new SchedulerDelegate(
        *model_, [this](const CronEntry& e, CronButton b) { onRowButton(e, b); }, root_);
    list_ = new QListView;
    list_->setObjectName("schedulerList");
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    list_->setMouseTracking(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);

    auto* box = new QVBoxLayout(root_);
    box->addLayout(header.layout);
    box->addWidget(details_);
    box->addWidget(list_, 1);
    box->addWidget(status_);
    page_.addFailureBanner(box, server_, [this] { loadAsync(); });

    page_.busyChanged = [this] { model_->refreshAll(); };
    // Each handler passes on the other control's current value, so search text and source choice
    // apply together.
    QObject::connect(search_, &QLineEdit::textChanged, root_,
                     [this](const QString& t) { applyFilter(t, sourceFilter_->currentText()); });
    QObject::connect(sourceFilter_, &QComboBox::currentTextChanged, root_,
                     [this](const QString& s) { applyFilter(search_->text(), s); });
}

// Deleting root_ here takes the model, the delegate and the child widgets with it while mu_ and
// the other members used by their callbacks still exist.
SchedulerView::~SchedulerView() {
    close();
    // CloudUI releases the root from its layout before destroying the view.
    delete root_;
}

void SchedulerView::close() { page_.close(); }

bool SchedulerView::busy() const {
    std::shared_lock lock(mu_);
    return busy_;
}

// Returns a copy, so the caller needs no lock while it reads.
std::vector<CronEntry> SchedulerView::filteredEntries() const {
    std::shared_lock lock(mu_);
    return filtered_;
}

std::vector<CronSource> SchedulerView::sources() const {
    std::shared_lock lock(mu_);
    return sources_;
}

std::vector<CronSource> SchedulerView::writableSources() const {
    std::shared_lock lock(mu_);
    return writableCronSources(sources_);
}

bool SchedulerView::isSourceWritable(const std::string& key) const {
    std::shared_lock lock(mu_);
    return isCronSourceWritable(sources_, key);
}

// The inner block ends the exclusive lock first: writableSources() and the model's callbacks lock
// mu_ again, and this thread would otherwise wait for itself. The add button also needs at least
// one writable source.
void SchedulerView::setBusy(bool busy) {
    {
        std::unique_lock lock(mu_);
        busy_ = busy;
    }
    refresh_->setEnabled(!busy);
    add_->setEnabled(!busy && !writableSources().empty());
    model_->refreshAll();
}

void SchedulerView::loadAsync() {
    setBusy(true);
    status_->setText("Loading cron entries...");
    // The work function gets a copy, so the remote call touches no member of the view.
    Server server = server_;
    page_.runLoad<CronLoadResult>(
        [server] { return loadCronEntries(server); },
        [this](CronLoadResult r) {
            // Counted before the move below empties r.entries.
            const size_t total = r.entries.size();
            {
                std::unique_lock lock(mu_);
                sources_ = std::move(r.sources);
                entries_ = std::move(r.entries);
            }
            // The choices are renewed before the filter runs, because the chosen source may be
            // gone and the filter reads the choice that is left.
            updateSourceFilterOptions();
            details_->setText(q(r.details));
            status_->setText(q(strprintf("%zu cron entrie(s) ready", total)));
            applyFilter(search_->text(), sourceFilter_->currentText());
            // Comes after the new sources are stored, since setBusy decides from them whether the
            // add button is enabled.
            setBusy(false);
        },
        [this](const Error&) {
            setBusy(false);
            status_->setText("Scheduler load failed");
        });
}

void SchedulerView::updateSourceFilterOptions() {
    std::vector<std::string> options;
    {
        std::shared_lock lock(mu_);
        options = cronSourceFilterOptions(sources_);
    }
    // Has to be read before clear(), which empties the current text.
    const std::string kept = keptCronSourceChoice(options, sourceFilter_->currentText().toStdString());
    // The loader applies the filter right after; no change handler here.
    QSignalBlocker quiet(sourceFilter_);
    sourceFilter_->clear();
    for (const auto& o : options) sourceFilter_->addItem(q(o));
    sourceFilter_->setCurrentText(q(kept));
}

// Filters the full entries_ each time, not the last result, so a shorter search text brings rows
// back. The rows are copied out and given to the model after the lock is released, because the
// reset can lead back to callbacks that lock mu_.
void SchedulerView::applyFilter(const QString& search, const QString& sourceLabel) {
    std::vector<CronEntry> shown;
    {
        std::unique_lock lock(mu_);
        CronFilter f = makeCronFilter(search.toStdString(), sourceLabel.toStdString());
        query_ = f.query;
        filterSource_ = f.source;
        filtered_ = filterCronEntries(entries_, f);
        shown = filtered_;
    }
    model_->setRows(std::move(shown));
}

void SchedulerView::onRowButton(const CronEntry& entry, CronButton button) {
    switch (button) {
        case CronButton::Toggle: return toggleEntry(entry);
        case CronButton::Edit: return showEntryDialog(entry);
        case CronButton::Delete: return confirmDeleteEntry(entry);
    }
}

// Without an entry the dialog adds, with one it edits. The save callback keeps its own copy, as
// the optional that onRowButton passes is a temporary and may be gone when the user saves.
void SchedulerView::showEntryDialog(const std::optional<CronEntry>& entry) {
    auto sources = writableSources();
    if (sources.empty()) {
        showInfoDialog(window_, "Scheduler", "No writable cron source is available for this server.");
        return;
    }
    const QString title = entry ? "Edit Cron Entry" : "Add Cron Entry";
    showCronEntryDialog(window_, root_, sources, entry,
                        [this, entry, title](CronEntry typed) { return saveEntry(entry, std::move(typed), title); });
}

// A validation error goes back to the caller before anything is sent. Success means only that the
// write was started; a remote failure is shown later by runWriteAction.
Status SchedulerView::saveEntry(const std::optional<CronEntry>& edited, CronEntry entry, const QString& label) {
    VX_TRY_VOID(validateCronEntry(entry));
    Server server = server_;
    if (edited) {
        // The typed entry takes over the line number and raw text of the entry being edited, so
        // both versions passed on refer to the same line.
        entry.lineNumber = edited->lineNumber;
        entry.rawLine = edited->rawLine;
        CronEntry loaded = *edited;
        runWriteAction(label, [server, loaded, entry] { return updateCronEntry(server, loaded, entry); });
    } else {
        runWriteAction(label, [server, entry] { return addCronEntry(server, entry); });
    }
    return {};
}

// The entry is copied at the click, so the deletion concerns the line the user saw, even if the
// list changes while the question is open.
void SchedulerView::confirmDeleteEntry(const CronEntry& entry) {
    showConfirmDialog(window_, "Delete Cron Entry", q("Delete this cron entry from " + entry.sourceLabel + "?"),
                      [this, entry, server = server_] {
                          runWriteAction("Delete cron entry", [server, entry] { return deleteCronEntry(server, entry); });
                      });
}

// The two entries differ in the enabled flag alone; the raw line in the flipped one is still the
// text as loaded.
void SchedulerView::toggleEntry(const CronEntry& entry) {
    CronEntry flipped = entry;
    flipped.enabled = !entry.enabled;
    Server server = server_;
    runWriteAction("Toggle cron entry",
                   [server, entry, flipped] { return updateCronEntry(server, entry, flipped); });
}

// Goes busy before the action starts, which greys the page's add, refresh and row buttons while it
// runs.
void SchedulerView::runWriteAction(const QString& label, std::function<Status()> action) {
    setBusy(true);
    status_->setText(label + " ...");
    page_.runAction(
        "cron-write", label.toStdString() + " on " + server_.userLabel(), std::move(action),
        [this, label] {
            setBusy(false);
            status_->setText(label + " complete");
            // An added or removed line can shift those after it, so the line numbers are read
            // afresh. The load sets busy again and replaces the status text.
            loadAsync();
        },
        [this, label](const Error& e) {
            setBusy(false);
            status_->setText(label + " failed");
            showErrorDialog(window_, e);
        });
}

}  // namespace vx
