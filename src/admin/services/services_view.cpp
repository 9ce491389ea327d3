/*
 * Runs the services page: it loads the inventory, filters it into a list, and carries out row
 * actions and unit-file edits. Remote work goes through page_ as a job plus callbacks; the jobs
 * capture copies and never the view, while the callbacks update labels and the model. items_ holds
 * the full inventory and filtered_ the part derived from it by query_ and filterMode_, all guarded
 * by mu_. A change to any input recomputes filtered_ under the lock, and refreshList() then copies
 * it into the model. Successful state changes and saves end in a fresh load.
 */
#include "admin/services/services_view.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "admin/services/service_actions.h"
#include "admin/services/services_filter.h"
#include "admin/services/services_model.h"
#include "admin/services/services_remote.h"
#include "admin/services/unit_file_edit.h"
#include "admin/shared/row_list.h"
#include "common/text.h"
#include "ui/dialog_buttons.h"
#include "ui/dialogs.h"
#include "ui/form_problem.h"
#include "ui/icons.h"
#include "ui/page_header.h"
#include "ui/qt_text.h"
#include "ui/tooltip.h"

namespace vx {

// Builds the widgets first and connects the filter signals last, so filling the combo box does not
// trigger a filter run. No load is started here.
ServicesView::ServicesView(QWidget* window, Server server)
    : window_(window), server_(std::move(server)), page_(window) {
    root_ = new QWidget;
    root_->setObjectName("servicesPage");

    mode_ = new QComboBox;
    mode_->addItems({"All", "Stopped", "Running", "Enabled", "Disabled"});
    mode_->setPlaceholderText("(Select one)");
    mode_->setFixedSize(150, 36);
    auto* refresh = newTooltipButtonWithIcon(window_, "Refresh", appIcon(AppIcon::ViewRefresh),
                                             "Reload the remote service list.", [this] { loadAsync(); });
    PageHeader header = buildPageHeader("Services", q(server_.userLabel()), "Filter services", mode_, {refresh});
    search_ = header.search;

    details_ = new QLabel("System services with start, stop, restart, and unit-file editing.");
    details_->setWordWrap(true);
    status_ = new QLabel("Loading services...");

    // The model asks page_ for busy marks on demand; busyChanged below only triggers the repaint.
    model_ = new ServicesModel([this](const std::string& name) { return page_.isBusy(name); }, root_);
    delegate_ = new ServicesDelegate(
        *model_, [this](const ServiceInfo& s, ServiceButton b) { onRowButton(s, b); }, root_);
    // The model and delegate are children of root_, so they go when the root is deleted.
    list_ = newRowListView(model_, delegate_);

    auto* box = new QVBoxLayout(root_);
    box->addLayout(header.layout);
    box->addWidget(details_);
    box->addWidget(list_, 1);
    box->addWidget(status_);
    page_.addFailureBanner(box, server_, [this] { loadAsync(); });

    page_.busyChanged = [this] { model_->refreshAll(); };
    QObject::connect(search_, &QLineEdit::textChanged, root_, [this](const QString& t) { applyFilter(t); });
    QObject::connect(mode_, &QComboBox::currentTextChanged, root_, [this](const QString& m) { applyModeFilter(m); });
}

ServicesView::~ServicesView() {
    // Closing comes first because the page's callbacks use widgets that are deleted with the root.
    close();
    // CloudUI releases the root from its layout before destroying the view.
    delete root_;
}

void ServicesView::close() { page_.close(); }

std::any ServicesView::snapshot() const {
    std::shared_lock lock(mu_);
    return ServicesPageCache{status_->text(), details_->text(), items_};
}

// A snapshot that is empty or of another type is ignored: the pointer form of any_cast gives null
// instead of throwing.
void ServicesView::applySnapshot(const std::any& snapshot) {
    const auto* cache = std::any_cast<ServicesPageCache>(&snapshot);
    if (!cache) return;
    {
        std::unique_lock lock(mu_);
        items_ = cache->items;
        // The cached items are filtered with this view's current query and mode, as a snapshot
        // carries neither.
        filtered_ = filterServices(items_, query_, filterMode_);
    }
    details_->setText(cache->details);
    status_->setText(cache->status);
    refreshList();
}

// Storing the items, recounting and refilling the list happen in that order, since the count line
// and the model both read filtered_. On failure the old items stay in place and only the status
// text changes here.
void ServicesView::loadAsync() {
    // The job captures this copy, so it needs nothing from the view while it runs.
    Server server = server_;
    page_.runLoad<std::vector<ServiceInfo>>(
        [server] { return loadServices(server); },
        [this](std::vector<ServiceInfo> items) {
            {
                std::unique_lock lock(mu_);
                items_ = std::move(items);
                filtered_ = filterServices(items_, query_, filterMode_);
            }
            page_.clearBusy();
            updateCountLine(search_->text());
            status_->setText("Ready");
            refreshList();
        },
        [this](const Error&) { status_->setText("Service load failed"); });
}

// Filters the items already loaded, with no remote call.
void ServicesView::applyFilter(const QString& query) {
    {
        std::unique_lock lock(mu_);
        query_ = trim(query.toStdString());
        filtered_ = filterServices(items_, query_, filterMode_);
    }
    // The exclusive lock must be released by now: updateCountLine() takes mu_ again, and a thread
    // that already holds it would block itself.
    updateCountLine(q(query_));
    refreshList();
}

void ServicesView::applyModeFilter(const QString& mode) {
    {
        std::unique_lock lock(mu_);
        filterMode_ = trim(mode.toStdString());
        filtered_ = filterServices(items_, query_, filterMode_);
    }
    updateCountLine(q(query_));
    refreshList();
}

// Returns a copy, so the caller can use the rows after the lock is gone.
std::vector<ServiceInfo> ServicesView::filteredServices() const {
    std::shared_lock lock(mu_);
    return filtered_;
}

// Takes a shared lock on mu_, so call it without holding the mutex. The query only selects the
// wording; the numbers come from filtered_ and items_.
void ServicesView::updateCountLine(const QString& query) {
    std::shared_lock lock(mu_);
    details_->setText(
        q(servicesCountLine(filtered_.size(), items_.size(), query.toStdString(), filterMode_, server_.userLabel())));
}

void ServicesView::refreshList() { model_->setRows(filteredServices()); }

// Common end of a failed action: status text, error dialog, then the list filled again from the
// unchanged items.
void ServicesView::actionFailed(const QString& status, const Error& error) {
    status_->setText(status);
    showErrorDialog(window_, error);
    refreshList();
}

void ServicesView::onRowButton(const ServiceInfo& service, ServiceButton button) {
    switch (button) {
        case ServiceButton::Start: return changeServiceState(service, "start");
        case ServiceButton::Stop: return changeServiceState(service, "stop");
        case ServiceButton::Restart: return changeServiceState(service, "restart");
        case ServiceButton::Toggle: return toggleServiceEnabled(service);
        case ServiceButton::Edit: return editServiceConfig(service);
    }
}

// The service name is the busy key that the model looks up, so it must equal the name in the row.
void ServicesView::changeServiceState(const ServiceInfo& service, const std::string& action) {
    status_->setText(q(serviceActionLabel(action) + " " + service.name + " ..."));
    Server server = server_;
    page_.runAction(
        service.name, "Service " + toLower(trim(action)) + " " + service.name + " on " + server.userLabel(),
        [server, service, action] { return runServiceAction(server, action, service.name); },
        [this] {
            // The action itself returns no new state, so only this reload makes the row show the
            // outcome.
            status_->setText("Service updated, refreshing list...");
            loadAsync();
        },
        [this](const Error& e) { actionFailed("Service action failed", e); });
}

void ServicesView::toggleServiceEnabled(const ServiceInfo& service) {
    // Read from the same copy of the service that the job later uses to choose its action, so the
    // wording and the command agree.
    const bool disabling = isServiceEnabled(service);
    status_->setText(q(std::string(disabling ? "Disabling" : "Enabling") + " " + service.name + " ..."));
    Server server = server_;
    // The job needs the vx:: prefix, because this member function hides the free function of the
    // same name.
    page_.runAction(
        service.name,
        std::string(disabling ? "Disable " : "Enable ") + service.name + " on " + server.userLabel(),
        [server, service] { return vx::toggleServiceEnabled(server, service); },
        [this] {
            status_->setText("Service enable state updated, refreshing list...");
            loadAsync();
        },
        [this](const Error& e) { actionFailed("Service enable state update failed", e); });
}

// Goes through two refusals before any remote work: no unit-file path, then a masked unit.
// Otherwise the file is read in a job and the editor opens from its success callback.
void ServicesView::editServiceConfig(const ServiceInfo& service) {
    const std::string path = trim(service.fragmentPath);
    if (path.empty()) {
        showInfoDialog(window_, "No Config File", "This service does not expose a unit file path to edit.");
        return;
    }
    // Saving over a masked unit's /dev/null link would unmask it.
    if (isServiceMasked(service)) {
        showInfoDialog(window_, "Service Masked", q(maskedUnitMessage(service.name)));
        return;
    }
    status_->setText(q("Loading " + service.fragmentPath + " ..."));
    Server server = server_;
    // The job reports only a Status, so the text travels to the success callback in this shared
    // string, which both lambdas keep alive.
    auto content = std::make_shared<std::string>();
    page_.runAction(
        service.name, "",  // a read for the editor: nothing to report once the page is gone
        [server, service, content]() -> Status {
            auto text = readUnitFile(server, service);
            // The early return leaves the shared string empty; the failure callback does not read
            // it.
            if (!text) return std::unexpected(text.error());
            *content = std::move(*text);
            return {};
        },
        [this, service, content] { showServiceEditor(service, q(*content)); },
        [this](const Error& e) { actionFailed("Service file load failed", e); });
}

// Opens the editor for a first edit and again after a failed save; in the second case problemText
// carries the error message and content the unsaved text.
void ServicesView::showServiceEditor(const ServiceInfo& service, const QString& content, const QString& problemText) {
    auto* dialog = new QDialog(window_);
    dialog->setObjectName("serviceEditor");
    dialog->setWindowTitle("Edit Service File");
    // The dialog deletes itself on closing, so no pointer to it is kept in the view.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->resize(900, 640);
    auto* name = new QLabel(q(service.name));
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    auto* editor = new QPlainTextEdit(content);
    editor->setObjectName("serviceEditorText");
    editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    editor->setMinimumHeight(editor->fontMetrics().lineSpacing() * 24);
    // Enter is a new line in the unit's text.
    auto* buttons = newAcceptCancelButtons(dialog, "Save", false).box;
    auto* problem = newFormProblemLabel("serviceEditorProblem");
    showFormProblem(problem, problemText);
    auto* box = new QVBoxLayout(dialog);
    box->addWidget(problem);
    box->addWidget(name);
    box->addWidget(new QLabel(q(service.fragmentPath)));
    box->addWidget(editor, 1);
    box->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [this, dialog, editor, service] {
        // The text is taken before the dialog closes, since closing schedules the editor's
        // deletion.
        const QString text = editor->toPlainText();
        dialog->accept();
        saveServiceConfig(service, text);
    });
    // The dialog belongs to the window; it must not call into a closed page.
    QObject::connect(root_, &QObject::destroyed, dialog, &QDialog::reject);
    // Returns at once instead of waiting; saving continues from the accepted handler.
    dialog->open();
}

// Sends the edited text as UTF-8 and keeps the QString as well, so that a failure can reopen the
// editor with it.
void ServicesView::saveServiceConfig(const ServiceInfo& service, const QString& content) {
    status_->setText(q("Saving " + service.name + " config ..."));
    Server server = server_;
    std::string text = content.toStdString();
    // Carries the backup path from the job to the success callback, as the job's Status has no
    // room for it.
    auto backup = std::make_shared<std::string>();
    page_.runAction(
        service.name, "Save unit file of " + service.name + " on " + server.userLabel(),
        [server, service, text, backup]() -> Status {
            auto path = writeRemoteServiceConfig(server, service, text);
            if (!path) return std::unexpected(path.error());
            *backup = std::move(*path);
            return {};
        },
        [this, service, backup] {
            status_->setText(q("Config saved, service reloaded. Backup: " + *backup));
            showInfoDialog(window_, "Service Updated",
                           q("Saved service file, reloaded systemd, and restarted " + service.name +
                             ".\nBackup: " + *backup));
            // A restart may have changed the unit's states, so the inventory is read again.
            loadAsync();
        },
        // The edit is not lost: the editor comes back with the text as typed
        // and the server's reason at its top.
        [this, service, content](const Error& e) {
            status_->setText("Service file save failed");
            // The service copy is the one the edit began with, so another save targets the same
            // unit and path.
            showServiceEditor(service, content, QString::fromStdString(e.message));
            refreshList();
        });
}

}  // namespace vx
