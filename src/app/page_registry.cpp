#include "app/page_registry.h"

#include "admin/firewall_view.h"
#include "admin/log_view.h"
#include "admin/processes_view.h"
#include "admin/scheduler_view.h"
#include "admin/services_view.h"
#include "admin/software_view.h"
#include "admin/system_view.h"
#include "admin/tasks_view.h"
#include "admin/update_view.h"
#include "admin/users_view.h"
#include "app/cloud_ui.h"
#include "files/file_page.h"

namespace vx {

PageRegistry builtinPages() {
    PageRegistry pages;
    pages[PageKind::Services] = [](const PageRequest& r) -> std::unique_ptr<PageView> {
        return std::make_unique<ServicesView>(r.ui.window(), r.servers.front());
    };
    pages[PageKind::System] = [](const PageRequest& r) -> std::unique_ptr<PageView> {
        return std::make_unique<SystemView>(r.ui.window(), r.servers.front());
    };
    pages[PageKind::LocalLog] = [](const PageRequest& r) -> std::unique_ptr<PageView> {
        return std::make_unique<LocalLogView>(r.ui.window(), r.servers.front());
    };
    pages[PageKind::Users] = [](const PageRequest& r) -> std::unique_ptr<PageView> {
        return std::make_unique<UsersView>(r.ui.window(), r.servers.front());
    };
    pages[PageKind::Firewall] = [](const PageRequest& r) -> std::unique_ptr<PageView> {
        return std::make_unique<FirewallView>(r.ui.window(), r.servers);
    };
    pages[PageKind::FileSystem] = makeFilePage;
    pages[PageKind::Processes] = [](const PageRequest& r) -> std::unique_ptr<PageView> {
        return std::make_unique<ProcessesView>(r.ui.window(), r.servers.front());
    };
    pages[PageKind::Software] = [](const PageRequest& r) -> std::unique_ptr<PageView> {
        return std::make_unique<SoftwareView>(r.ui.window(), r.ui.store(), r.servers.front());
    };
    pages[PageKind::Tasks] = [](const PageRequest& r) -> std::unique_ptr<PageView> {
        return std::make_unique<TasksView>(r.ui.window(), r.ui.store(), r.servers.front());
    };
    pages[PageKind::Update] = [](const PageRequest& r) -> std::unique_ptr<PageView> {
        return std::make_unique<UpdateView>(r.ui.window(), r.servers.front());
    };
    pages[PageKind::Scheduler] = [](const PageRequest& r) -> std::unique_ptr<PageView> {
        return std::make_unique<SchedulerView>(r.ui.window(), r.servers.front());
    };
    return pages;
}

}  // namespace vx
