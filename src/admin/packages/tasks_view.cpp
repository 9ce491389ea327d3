/*
 * Builds the tasks page and keeps its cards, menu and status line in step with the store and with
 * the running task. A reload reads the tasks from the store, puts them in tasks_, draws them and
 * then checks the server. Edits and deletes go to the store and end in another reload, so the
 * cards show what was stored. A run claims runningTask_ under mu_, streams through
 * startStreamedRun and releases the claim when it ends, redrawing the cards both times.
 */
#include "admin/packages/tasks_view.h"

#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

#include "admin/packages/card_strip.h"
#include "admin/packages/catalog_dialog.h"
#include "admin/packages/output_pane.h"
#include "admin/packages/stream_page_header.h"
#include "admin/packages/streamed_run.h"
#include "admin/packages/tasks.h"
#include "store/store.h"
#include "ui/dialogs.h"
#include "ui/fanout_window.h"
#include "ui/icons.h"
#include "ui/qt_text.h"
#include "ui/shell_style.h"
#include "ui/theme.h"
#include "ui/tooltip.h"

namespace vx {

TasksView::TasksView(QWidget* window, Store& store, Server server)
    : window_(window), store_(store), server_(std::move(server)), page_(window) {
    root_ = new QWidget;
    root_->setObjectName("tasksPage");
    status_ = new QLabel("Loading...");
    auto* add = newTooltipButtonWithIcon(window_, "", appIcon(AppIcon::ContentAdd), "Create a new task script.",
                                         [this] { showTaskDialog(std::nullopt); });
    add->setObjectName("addTask");
    auto* refresh = newTooltipButtonWithIcon(window_, "", appIcon(AppIcon::ViewRefresh), "Reload saved tasks.",
                                             [this] { reload(); });
    refresh->setObjectName("reloadTasks");
    // The click handler is empty because the button works through the menu set on it below, which
    // renderTasks fills with one entry per task.
    auto* onSelected = newTooltipButtonWithIcon(window_, "Run on selected servers", appIcon(AppIcon::MediaPlay),
                                                "Run a task on every server selected in the sidebar, with a result "
                                                "per server.",
                                                [] {});
    onSelected->setObjectName("runOnSelected");
    runOnSelectedMenu_ = new QMenu(onSelected);
    runOnSelectedMenu_->setObjectName("runOnSelectedMenu");
    onSelected->setMenu(runOnSelectedMenu_);
    bar_ = new CardStrip;
    output_ = new OutputPane(20);
    output_->setObjectName("tasksOutput");

    auto* box = new QVBoxLayout(root_);
    box->addLayout(newPageHeader("Tasks", q(server_.userLabel()), status_, {onSelected, add, refresh}));
    box->addWidget(bar_);
    box->addWidget(newSeparator());
    box->addWidget(wrapLogArea(output_), 1);
    page_.addFailureBanner(box, server_, [this] { reload(); });
}

// The page is closed before its widgets are deleted, since the callbacks given to page_ use the
// status label, the cards and the pane under root_.
TasksView::~TasksView() {
    close();
    delete root_;
}

int64_t TasksView::runningTask() const {
    std::lock_guard lock(mu_);
    return runningTask_;
}

void TasksView::reload() {
    // The loader captures this pointer instead of the view, so reading the store does not touch
    // the view's members.
    Store* store = &store_;  // outlives every page
    page_.runLoad<std::vector<TaskScript>>(
        [store] { return store->listTaskScripts(); },
        [this](std::vector<TaskScript> tasks) {
            // The count is taken before the move, which leaves the local vector without its tasks.
            const size_t count = tasks.size();
            {
                std::lock_guard lock(mu_);
                tasks_ = std::move(tasks);
            }
            renderTasks();
            checkServer(count);
        },
        [this](const Error&) { status_->setText("Task load failed"); });
}

void TasksView::checkServer(size_t count) {
    status_->setText("Checking the server...");
    page_.runServerCheck(
        server_, [this, count] { status_->setText(QString("%1 task(s) ready").arg(count)); },
        [this](const Error&) { status_->setText("Server unreachable"); });
}

// Copies the shared fields under the lock and builds the widgets from the copies, so mu_ is not
// held during GUI work. With task 7 running, its own button is marked and disabled, and edit and
// delete are disabled on all cards. The other run buttons stay enabled, but runTask ignores them
// until the claim is released.
void TasksView::renderTasks() {
    std::vector<TaskScript> tasks;
    int64_t running = 0;
    {
        std::lock_guard lock(mu_);
        tasks = tasks_;
        running = runningTask_;
    }
    std::vector<QWidget*> cards;
    for (const auto& t : tasks) {
        // The handlers capture the task by value, because the local vector is gone by the time a
        // button is clicked. They act on the task as it was when drawn, so a changed task needs a
        // redraw.
        auto* run = new TooltipButton(q(t.name), appIcon(AppIcon::MediaPlay), "Run this task on the selected server.",
                                      [this, t] { runTask(t); });
        run->setObjectName(QString("run-%1").arg(t.id));
        run->setLeadingAlignment(true);
        if (running == t.id) {
            run->setImportance(Importance::Success);
            run->setEnabled(false);
        }
        auto* edit = new TooltipButton("", appIcon(AppIcon::DocumentCreate), "Edit this task script.",
                                       [this, t] { showTaskDialog(t); });
        edit->setObjectName(QString("edit-%1").arg(t.id));
        auto* del = new TooltipButton("", redTrashIcon(), "Delete this task script.",
                                      [this, t] { confirmDeleteTask(t); });
        del->setObjectName(QString("delete-%1").arg(t.id));
        for (auto* b : {edit, del}) {
            b->setImportance(Importance::Low);
            b->setEnabled(running == 0);
        }
        cards.push_back(newActionCard(QString(), run, {edit, del}));
    }
    bar_->setCards(cards, "No tasks yet. Use + to create one.");
    // The menu is rebuilt with the cards; without the clear, each redraw would add the same
    // entries again.
    runOnSelectedMenu_->clear();
    for (const auto& t : tasks)
        runOnSelectedMenu_->addAction(q(t.name), [this, t] { runTaskOnSelected(t); });
    runOnSelectedMenu_->setEnabled(!tasks.empty());
}

void TasksView::showTaskDialog(const std::optional<TaskScript>& existing) {
    CatalogDialogSpec spec;
    spec.objectName = "taskDialog";
    spec.title = existing ? "Edit Task" : "Add Task";
    spec.width = 560;
    spec.valueLabel = "Script";
    spec.valuePlaceholder = "#!/bin/sh\npwd\nls -la\n";
    spec.valueRows = 12;
    if (existing) {
        spec.name = q(existing->name);
        spec.value = q(existing->script);
    }
    // Only the id is kept, by value: the caller's task may be gone when the dialog is confirmed.
    // No id means a new task is added, an id means that one is updated.
    const std::optional<int64_t> id = existing ? std::optional(existing->id) : std::nullopt;
    showCatalogDialog(window_, root_, spec, [this, id](const QString& name, const QString& script) -> Status {
        auto saved = id ? store_.updateTaskScript(*id, name.toStdString(), script.toStdString())
                        : store_.addTaskScript(name.toStdString(), script.toStdString());
        // A store error goes back to the dialog as the result, and the page is not reloaded since
        // nothing was saved.
        if (!saved) return std::unexpected(saved.error());
        reload();
        return {};
    });
}

void TasksView::confirmDeleteTask(const TaskScript& task) {
    showConfirmDialog(window_, "Delete Task", q("Delete task " + task.name + "?"),
                      [this, alive = QPointer<QWidget>(root_), task] {
                          if (!alive) return;
                          if (auto st = store_.deleteTaskScript(task.id); !st)
                              showErrorDialog(window_, st.error());
                          else
                              reload();
                      });
}

// Tests and sets runningTask_ under one lock, so two starts cannot both find it free. The value 0
// stands for no running task.
void TasksView::runTask(const TaskScript& task) {
    if (page_.isClosed()) return;
    {
        std::lock_guard lock(mu_);
        if (runningTask_ != 0) return;
        runningTask_ = task.id;
    }
    StreamedRun run;
    run.runningStatus = q("Running " + task.name + " ...");
    run.name = q(task.name);
    run.header = taskRunHeader(task.name);
    // The work runs on another thread, so it gets its own copies of the server and the task and
    // does not reach into the view.
    run.work = [server = server_, task](const OnChunk& sink) { return runTaskScript(server, task, sink); };
    startStreamedRun(page_, output_, status_, std::move(run), [this] {
        {
            // The inner scope must end before the redraw: renderTasks locks mu_ itself, and a
            // std::mutex cannot be locked twice by the same thread.
            std::lock_guard lock(mu_);
            runningTask_ = 0;
        }
        renderTasks();
    });
    // Redraws with the claim in place, which marks the running card and disables edit and delete.
    renderTasks();
}

// Settles the server list before asking, so the number in the question is the number of servers
// the run is started on. A failed or empty selection ends in an error dialog.
void TasksView::runTaskOnSelected(const TaskScript& task) {
    auto servers = selectedServers_ ? selectedServers_() : Result<std::vector<Server>>(std::vector<Server>{server_});
    if (!servers) return showErrorDialog(window_, servers.error());
    if (servers->empty()) return showErrorDialog(window_, QString("no servers are selected"));
    const QString text = QString("Run %1 on %2 selected server(s)?").arg(q(task.name)).arg(servers->size());
    showConfirmDialog(window_, "Run on Selected Servers", text,
                      [window = QPointer<QWidget>(window_), servers = *servers, task] {
                          openFanOutRun(window, servers,
                                        FanOutJob{.title = task.name, .script = taskScriptPayload(task.script)});
                      });
}

}  // namespace vx
