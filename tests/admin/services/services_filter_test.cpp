/*
 * Checks the pure text side of the services list: which items a query and a mode keep, the count
 * line over the list, and the texts of one row. Each table calls its function directly on literal
 * data, so no view, server or event loop takes part. The filter cases share one constant inventory
 * and compare names in order, so a result with the right units in another order fails too.
 */
#include <gtest/gtest.h>

#include "admin/services/services_display.h"
#include "admin/services/services_filter.h"

namespace vx {
namespace {

// The rows are chosen so that the modes disagree: nginx is failed yet enabled, ssh-agent is
// activating and so neither running nor stopped, and sshguard is masked. Changing a row changes
// what several cases below expect.
const std::vector<ServiceInfo> kItems = {
    {"cron.service", "active", "running", "enabled", "/lib/systemd/system/cron.service", "Regular daemon"},
    {"nginx.service", "failed", "failed", "enabled", "/lib/systemd/system/nginx.service", "Web server"},
    {"rsync.service", "inactive", "dead", "disabled", "/lib/systemd/system/rsync.service", "Copy daemon"},
    {"ssh.service", "active", "running", "enabled", "/lib/systemd/system/ssh.service", "OpenBSD Secure Shell"},
    {"ssh-agent.service", "activating", "start", "static", "", "Agent for SSH keys"},
    {"sshguard.service", "inactive", "dead", "masked", "/etc/x/sshguard.service", ""},
};

std::vector<std::string> names(const std::vector<ServiceInfo>& v) {
    std::vector<std::string> out;
    for (const auto& s : v) out.push_back(s.name);
    return out;
}

TEST(FilterServices, Table) {
    // A blank or unknown mode keeps all items, and case and outer blanks do not count. Failed is
    // stopped, static is enabled, masked is disabled. Query and mode must both match: "SSH" fits
    // three units, and Running leaves only ssh.service of them.
    struct Case { const char* query; const char* mode; std::vector<std::string> want; } cases[] = {
        {"", "All", {"cron.service", "nginx.service", "rsync.service", "ssh.service", "ssh-agent.service", "sshguard.service"}},
        {"   ", "", {"cron.service", "nginx.service", "rsync.service", "ssh.service", "ssh-agent.service", "sshguard.service"}},
        {"", "Running", {"cron.service", "ssh.service"}},
        {"", " stopped ", {"nginx.service", "rsync.service", "sshguard.service"}},
        {"", "Enabled", {"cron.service", "nginx.service", "ssh.service", "ssh-agent.service"}},
        {"", "DISABLED", {"rsync.service", "sshguard.service"}},
        {"", "(Select one)", {"cron.service", "nginx.service", "rsync.service", "ssh.service", "ssh-agent.service", "sshguard.service"}},
        {"SSH", "Running", {"ssh.service"}},
        {" daemon ", "", {"cron.service", "rsync.service"}},
        {"failed", "", {"nginx.service"}},                      // matches a state
        {"/etc/x", "", {"sshguard.service"}},                   // matches the path
        {"service regular", "", {"cron.service"}},              // spans two fields
        {"nothing-like-this", "", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(filterServices(kItems, c.query, c.mode)), c.want) << c.query << " / " << c.mode;
}

TEST(ServicesCountLine, Table) {
    // Without a query and with a blank or "all" mode the line gives one number. A filter brings in
    // the second one: 1 shown of 6 loaded reads "1 of 6".
    struct Case { size_t shown, loaded; const char* query; const char* mode; const char* want; } cases[] = {
        {6, 6, "", "All", "6 service(s) found on root@web1"},
        {1, 1, "  ", "", "1 service(s) found on root@web1"},
        {6, 6, "", "all", "6 service(s) found on root@web1"},
        {1, 6, "ssh", "Running", "1 of 6 service(s) shown on root@web1"},
        {2, 6, "", "Running", "2 of 6 service(s) shown on root@web1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(servicesCountLine(c.shown, c.loaded, c.query, c.mode, "root@web1"), c.want);
}

TEST(ServiceRowTexts, Table) {
    // Blank state fields show as dashes. A blank description falls back to the trimmed path, so "
    // /p " shows as "/p"; without a path the text stays empty and there is nothing to edit.
    struct Case { ServiceInfo s; const char* states; const char* description; bool editable; } cases[] = {
        {{"a", "active", "running", "enabled", "/p", "Desc"}, "active / running / enabled", "Desc", true},
        {{"a", "", " ", "", " /p ", "  "}, "- / - / -", "/p", true},
        {{"a", "failed", "failed", "masked", "", ""}, "failed / failed / masked", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(serviceStatesText(c.s), c.states);
        EXPECT_EQ(serviceDescriptionText(c.s), c.description);
        EXPECT_EQ(serviceHasUnitFile(c.s), c.editable);
    }
}

}  // namespace
}  // namespace vx
