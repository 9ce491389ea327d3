// The pages of the main window and the contract every page view
// follows. A page is shown by the main window: it closes the previous view,
// asks the server sidebar for the selected server(s), builds the view
// through the page's factory, applies a cached snapshot if the page keeps
// one, puts the view's root into the content area and starts its first load.
#pragma once

#include <QString>
#include <QWidget>

#include <any>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "store/server.h"
#include "ui/icons.h"

namespace vx {

class PageHost;

enum class PageKind { Ssh, FileSystem, Firewall, Services, Processes, Software, Update, Tasks, Scheduler, Users, System, Fleet, LocalLog };

struct PageInfo {
    PageKind kind;
    const char* id;           // "ssh", "filesystem", ...
    const char* label;        // sidebar button text
    AppIcon icon;
    const char* helpText;
    const char* actionName;   // logged by safeUIAction
    bool multiServer;         // works on all selected servers (firewall, fleet)
    const char* placeholderTitle;
    const char* placeholderMessage;
};

// In sidebar order.
const std::array<PageInfo, 13>& pageTable();
const PageInfo& pageInfo(PageKind kind);
std::optional<PageKind> pageKindFromId(std::string_view id);

// A page's view. Built on the GUI thread without remote work; start()
// begins the first load in the background; close() stops background work,
// releases connections and may be called more than once. Late results of a
// closed view are dropped by the view itself.
class PageView {
public:
    virtual ~PageView() = default;
    virtual QWidget* root() = 0;
    virtual void start() = 0;
    virtual void close() = 0;

    // Pages that keep their last contents between visits return the cache
    // key (the server id) and their contents; others return nothing.
    virtual std::optional<int64_t> cacheKey() const { return std::nullopt; }
    virtual std::any snapshot() const { return {}; }
    virtual void applySnapshot(const std::any& /*snapshot*/) {}

    // Asked before the view is replaced or the window closes. A view with
    // work that would be lost asks the user, and calls `leave` only when
    // they agree; the question must not block (no nested event loop).
    virtual void askToLeave(std::function<void()> leave) { leave(); }
};

// What a factory gets to build a view: the window that hosts it and the
// selected server(s); single-server pages get exactly one.
struct PageRequest {
    PageHost& host;
    std::vector<Server> servers;
};

using PageFactory = std::function<std::unique_ptr<PageView>(const PageRequest&)>;

// The pages the running build provides; a page without a factory shows its
// placeholder.
using PageRegistry = std::map<PageKind, PageFactory>;

}  // namespace vx
