/*
 * Holds the fixed descriptions of the pages in one table and finds an entry in it by kind or by
 * id. Both lookups walk the table from its start and compare the stored field, so neither relies
 * on an entry's position matching its enum value. They differ on a miss: the lookup by kind falls
 * back to the first entry, the lookup by id returns nothing.
 */
#include "ui/pages.h"

namespace vx {

// Built on the first call and never changed, so references into it stay valid while the program
// runs.
const std::array<PageInfo, 13>& pageTable() {
    // The count is part of the type, here and in the header. A fourteenth entry without raising it
    // fails to compile; a missing one compiles and leaves a last entry with null strings, which
    // pageKindFromId() must never compare. The flag is true for the pages that take all selected
    // servers: Firewall and Fleet.
    static const std::array<PageInfo, 13> table = {{
        {PageKind::Ssh, "ssh", "SSH", AppIcon::OrangeSSH, "Open the shell for the selected server.", "open ssh page",
         false, "SSH", "Add a server, then highlight it on the right to open its SSH shell here."},
        {PageKind::FileSystem, "filesystem", "File System", AppIcon::YellowFolderOpen,
         "Browse remote files on the selected server.", "open file system page", false, "Remote File System",
         "Add a server first, then select it from the server menu on the right to browse its remote file system."},
        {PageKind::Firewall, "firewall", "Firewall", AppIcon::LightBlueFirewall,
         "View and manage firewall rules on the selected server.", "open firewall page", true, "Firewall",
         "Add a server first, then select one or more servers on the right to inspect their firewall rules."},
        {PageKind::Services, "services", "Services", AppIcon::GreenServices,
         "Manage remote system services and service files.", "open services page", false, "Services",
         "Add a server first, then select it on the right to manage its services."},
        {PageKind::Processes, "processes", "Processes", AppIcon::Storage, "View and manage remote processes.",
         "open processes page", false, "Processes",
         "Add a server first, then select it on the right to browse remote processes."},
        {PageKind::Software, "software", "Software", AppIcon::Download,
         "Install and remove saved software packages on the selected server.", "open software page", false,
         "Software", "Add a server first, then select it on the right to manage saved software packages."},
        {PageKind::Update, "update", "Update", AppIcon::Download, "Run apt update and upgrade on the selected server.",
         "open update page", false, "Update", "Add a server first, then select it on the right to run updates."},
        {PageKind::Tasks, "tasks", "Tasks", AppIcon::Computer, "Run saved bash tasks on the selected server.",
         "open tasks page", false, "Tasks", "Add a server first, then select it on the right to run saved bash tasks."},
        {PageKind::Scheduler, "scheduler", "Scheduler", AppIcon::History,
         "View and edit cron jobs on the selected server.", "open scheduler page", false, "Scheduler",
         "Add a server first, then select it on the right to inspect and edit cron jobs."},
        {PageKind::Users, "users", "Users", AppIcon::Account, "View and manage remote user accounts.",
         "open users page", false, "Users",
         "Add a server first, then select it on the right to inspect and manage user accounts."},
        {PageKind::System, "system", "System", AppIcon::Info, "View system specification and resource usage.",
         "open system page", false, "System",
         "Add a server first, then select it on the right to inspect system information."},
        {PageKind::Fleet, "fleet", "Fleet", AppIcon::TealFleet,
         "See the health of many servers at once: reachability, load, disks, updates and failed units.",
         "open fleet page", true, "Fleet",
         "Add servers first, then select some on the right, or choose All servers, to see their health side by side."},
        {PageKind::LocalLog, "locallog", "Logs", AppIcon::PurpleLog, "View remote log files for the selected server.",
         "open local log page", false, "Logs",
         "Add a server first, then select it on the right to browse /var/log on that machine."},
    }};
    return table;
}

const PageInfo& pageInfo(PageKind kind) {
    for (const auto& p : pageTable())
        if (p.kind == kind) return p;
    // Reached only for a value with no entry, and each enumerator has one now; a reference must
    // still be returned, so the SSH entry stands in.
    return pageTable().front();
}

// The whole id must match, case included: "firewall" gives PageKind::Firewall, while "Firewall",
// the label, gives nullopt.
std::optional<PageKind> pageKindFromId(std::string_view id) {
    for (const auto& p : pageTable())
        if (id == p.id) return p.kind;
    return std::nullopt;
}

}  // namespace vx
