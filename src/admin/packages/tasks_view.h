// The tasks page: the library of saved shell scripts (shared by all
// servers) as a row of run buttons, each with edit and delete; a run sends
// the script to "sh" on the selected server as the login user and streams
// its output into the pane. One run at a time per page.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "store/records.h"
#include "store/server.h"
#include "ui/admin_page.h"
#include "ui/pages.h"

class QLabel;
class QMenu;
class QWidget;

namespace vx {

class CardStrip;
class OutputPane;
class Store;

class TasksView : public PageView {
public:
    TasksView(QWidget* window, Store& store, Server server);
    ~TasksView() override;

    QWidget* root() override { return root_; }
    void start() override { reload(); }
    void close() override { page_.close(); }

    void reload();
    // After the store load: whether the server answers; the status says
    // "ready" only when it does.
    void checkServer(size_t count);
    void renderTasks();
    void showTaskDialog(const std::optional<TaskScript>& existing);
    void confirmDeleteTask(const TaskScript& task);
    void runTask(const TaskScript& task);
    // "Run on selected servers": after a confirmation, the task on every
    // server selected in the sidebar, in a fan-out result window.
    void runTaskOnSelected(const TaskScript& task);

    // Where the sidebar's selection comes from (the window); without one
    // the page's own server is the selection.
    using SelectedServers = std::function<Result<std::vector<Server>>()>;
    void setSelectedServers(SelectedServers source) { selectedServers_ = std::move(source); }

    // For tests and screenshots.
    QLabel* statusLabel() const { return status_; }
    OutputPane* output() const { return output_; }
    CardStrip* tasksBar() const { return bar_; }
    QMenu* runOnSelectedMenu() const { return runOnSelectedMenu_; }
    int64_t runningTask() const;

private:
    QWidget* window_;
    Store& store_;
    Server server_;
    AdminPage page_;
    QWidget* root_;
    QLabel* status_;
    CardStrip* bar_;
    OutputPane* output_;
    QMenu* runOnSelectedMenu_;
    SelectedServers selectedServers_;

    mutable std::mutex mu_;  // guards the two fields below
    std::vector<TaskScript> tasks_;
    int64_t runningTask_ = 0;  // id of the running task
};

}  // namespace vx
