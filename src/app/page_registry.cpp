/*
 * Maps page kinds to factories that build a page's view on demand. Nothing is constructed while
 * the registry is filled: a factory runs later with a request, takes the parent window and any
 * store or selection access from the request's host, and hands the new view to its caller as a
 * unique_ptr. Most views work on the first server of the request, while the firewall and fleet
 * pages receive the whole list.
 */
#include "app/page_registry.h"

#include "admin/cron/scheduler_view.h"
#include "admin/firewall/firewall_view.h"
#include "admin/fleet/fleet_view.h"
#include "admin/logs/log_view.h"
#include "admin/packages/software_view.h"
#include "admin/packages/tasks_view.h"
#include "admin/packages/update_view.h"
#include "admin/processes/processes_view.h"
#include "admin/services/services_view.h"
#include "admin/system/system_view.h"
#include "admin/users/users_view.h"
#include "files/page/file_page.h"
#include "ui/fanout_command_dialog.h"
#include "ui/page_host.h"

namespace vx {

PageRegistry builtinPages() {
    PageRegistry pages;
    // front() is called without an emptiness check, here and in the other single-server factories,
    // so a request for these pages must carry at least one server.
    pages[PageKind::Services] = [](const PageRequest& r) -> std::unique_ptr<PageView> {
        return std::make_unique<ServicesView>(r.host.hostWindow(), r.servers.front());
    };
    pages[PageKind::System] = [](const PageRequest& r) -> std::unique_ptr<PageView> {
        return std::make_unique<SystemView>(r.host.hostWindow(), r.servers.front());
    };
    pages[PageKind::LocalLog] = [](const PageRequest& r) -> std::unique_ptr<PageView> {
        return std::make_unique<LocalLogView>(r.host.hostWindow(), r.servers.front());
    };
    pages[PageKind::Users] = [](const PageRequest& r) -> std::unique_ptr<PageView> {
        return std::make_unique<UsersView>(r.host.hostWindow(), r.servers.front());
    };
    pages[PageKind::Firewall] = [](const PageRequest& r) -> std::unique_ptr<PageView> {
        return std::make_unique<FirewallView>(r.host.hostWindow(), r.servers);
    };
    pages[PageKind::FileSystem] = makeFilePage;
    pages[PageKind::Processes] = [](const PageRequest& r) -> std::unique_ptr<PageView> {
        return std::make_unique<ProcessesView>(r.host.hostWindow(), r.servers.front());
    };
    pages[PageKind::Software] = [](const PageRequest& r) -> std::unique_ptr<PageView> {
        return std::make_unique<SoftwareView>(r.host.hostWindow(), r.host.store(), r.servers.front());
    };
    pages[PageKind::Tasks] = [](const PageRequest& r) -> std::unique_ptr<PageView> {
        auto view = std::make_unique<TasksView>(r.host.hostWindow(), r.host.store(), r.servers.front());
        // The hook reads the selection anew at each call, so the view sees the servers selected at
        // that moment. It keeps a reference to the host, which must therefore outlive the view.
        view->setSelectedServers([&host = r.host] { return host.currentSelectedServers(); });
        return view;
    };
    pages[PageKind::Update] = [](const PageRequest& r) -> std::unique_ptr<PageView> {
        return std::make_unique<UpdateView>(r.host.hostWindow(), r.servers.front());
    };
    pages[PageKind::Scheduler] = [](const PageRequest& r) -> std::unique_ptr<PageView> {
        return std::make_unique<SchedulerView>(r.host.hostWindow(), r.servers.front());
    };
    // The board's scope and last rows live as long as the window's pages.
    auto fleetMemory = std::make_shared<FleetView::Memory>();
    // The factory holds its own share of the memory, so it outlives this function, and each fleet
    // view built from this registry gets the same object.
    pages[PageKind::Fleet] = [fleetMemory](const PageRequest& r) -> std::unique_ptr<PageView> {
        // "Run command..." on the board's picked rows asks for the command
        // as the sidebar's action does, then shows the fan-out window.
        QWidget* window = r.host.hostWindow();
        // Captures the window pointer rather than the request, since the hook can run long after
        // the factory call has returned.
        FleetView::RunCommandHook runCommand = [window](const std::vector<Server>& servers) {
            showFanOutCommandDialog(window, servers);
        };
        return std::make_unique<FleetView>(r.host, r.servers, fleetMemory, std::move(runCommand));
    };
    return pages;
}

}  // namespace vx
