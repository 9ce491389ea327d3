// What a page may ask of the window that shows it. The main window
// implements it; pages see only this, so they never depend on the layer
// that composes them.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "common/error.h"
#include "store/server.h"
#include "ui/pages.h"

class QWidget;

namespace vx {

class Store;

class PageHost {
public:
    virtual ~PageHost() = default;

    virtual Store& store() = 0;
    // The top-level window, parent of the pages' dialogs.
    virtual QWidget* hostWindow() const = 0;

    // Runs a user action with logging and the crash guard.
    virtual void safeUIAction(const QString& actionName, const std::function<void()>& operation) = 0;
    virtual void showPage(PageKind kind) = 0;
    // Makes `serverIds` the sidebar's selection (the first the primary)
    // and shows `kind` for them. The page that asks is replaced after its
    // handler has returned, never from inside it.
    virtual void openServersInPage(const std::vector<int64_t>& serverIds, PageKind kind) = 0;
    // Reloads the server list; callable from any thread.
    virtual void refreshServerSidebar() = 0;
    // The servers selected in the sidebar now, in list order (the primary
    // alone when no other is selected): what a page that works on one
    // server hands to a run on many (openFanOutRun, ui/fanout_window.h).
    virtual Result<std::vector<Server>> currentSelectedServers() = 0;

    // Shell views kept between visits of the SSH page, per server id.
    virtual bool keepShell() const = 0;
    virtual void setKeepShell(bool keep) = 0;
    virtual void clearInactiveShells(int64_t keepServerId) = 0;
    virtual std::map<int64_t, std::unique_ptr<PageView>>& shellCache() = 0;
};

}  // namespace vx
