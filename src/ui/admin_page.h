// The background-work pattern shared by the administration pages.
//
// A page owns one AdminPage. Remote work never runs on the GUI thread and
// never touches widgets:
//   - runAsync(work, onOk, onErr): a load. `work` runs on a pool thread
//     holding an app activity; its result is handed back to the GUI
//     thread, to onOk or onErr while the page is open. A late result of a
//     page that is closed or gone is only logged: it must not open a
//     dialog over whatever page is shown now.
//   - runAction(key, what, work, onOk, onErr): a change the user asked
//     for. The row's key is marked busy first and unmarked when `work`
//     ends, before either callback; the page reloads in onOk. Its outcome
//     is always reported: while the page is open by the callbacks, after
//     that on the window (a failure as an error dialog, a success in the
//     window's status line), and in the log either way. `what` names the
//     change in those late reports ("Restart nginx.service on root@web");
//     an empty `what` marks work that changes nothing (reading a file for
//     an editor), whose late outcome is only logged. Once the app is
//     closing, late outcomes are only logged: a dialog would hold the exit.
//   - runWarnedAction(...): the same for a change that can succeed with a
//     warning (what was done is not all that was asked); `work` gives the
//     warning, empty for none. Late, a warning is shown as a "Warning"
//     dialog on the window, since it asks the user to act.
//   - runLoad(work, onOk, onErr): a load whose failure the page shows on
//     its failure banner (addFailureBanner) instead of a dialog: the
//     banner gives the reason in plain words with Retry, the log keeps the
//     technical text; the next successful load hides the banner again.
//   - runLongAction(...): runAction for a run that lasts as long as its
//     remote command (an install, a task, an update): it gets a thread of
//     its own (WorkLane::Long), so page loads never queue behind it.
//   - busy keys: isBusy(key) for drawing rows; busyChanged (GUI thread)
//     asks the page to redraw. A successful load calls clearBusy().
// Work is dropped, its activity ended, once the exit has begun.
// Closures given as `work` must capture values only (a server copy, a row
// copy): they may outlive the page. Callbacks may capture the page.
#pragma once

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QWidget>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "common/error.h"
#include "store/server.h"
#include "ui/background_work.h"

class QBoxLayout;

namespace vx {

class FailureBanner;

class AdminPage {
public:
    // `window` parents the error dialogs of results that outlive the page.
    explicit AdminPage(QWidget* window);
    ~AdminPage();
    AdminPage(const AdminPage&) = delete;
    AdminPage& operator=(const AdminPage&) = delete;

    // Runs later loads and actions on `pool` (registered with the exit's
    // wait, see background_work.h) instead of the shared load pool: a page
    // that starts one task per server must not have a dead server's task
    // queue up the others.
    void setThreadPool(QThreadPool* pool) { pool_ = pool; }

    // Marks the page closed: pending and later successes are dropped.
    void close();
    bool isClosed() const;

    template <class T>
    void runAsync(std::function<Result<T>()> work, std::function<void(T)> onOk,
                  std::function<void(const Error&)> onErr) {
        auto result = std::make_shared<std::optional<Result<T>>>();
        start([work = std::move(work), result] { result->emplace(work()); },
              [this, result, onOk = std::move(onOk), onErr = std::move(onErr)](bool alive) {
                  Result<T>& r = **result;
                  if (!alive || isClosed()) return logLateLoad(r ? nullptr : &r.error());
                  if (!r) {
                      if (onErr) onErr(r.error());
                  } else if (onOk) {
                      onOk(std::move(*r));
                  }
              });
    }

    // The page's banner for failed loads, put at the top of `box`; Retry
    // calls `retry` (the page's load).
    FailureBanner* addFailureBanner(QBoxLayout* box, const Server& server, std::function<void()> retry);
    FailureBanner* failureBanner() const;

    template <class T>
    void runLoad(std::function<Result<T>()> work, std::function<void(T)> onOk,
                 std::function<void(const Error&)> onErr) {
        runAsync<T>(
            std::move(work),
            [this, onOk = std::move(onOk)](T value) {
                loadSucceeded();
                if (onOk) onOk(std::move(value));
            },
            [this, onErr = std::move(onErr)](const Error& error) {
                loadFailed(error);
                if (onErr) onErr(error);
            });
    }
    // The load of a page whose contents do not come from the server (saved
    // packages and tasks, the update buttons): whether the server answers
    // at all, so a dead server shows on the banner when the page opens
    // instead of after the user started something.
    void runServerCheck(const Server& server, std::function<void()> onOk, std::function<void(const Error&)> onErr);

    // For pages whose load reports through another path: the same banner
    // and log as runLoad. GUI thread.
    void loadSucceeded();
    void loadFailed(const Error& error);

    void runAction(const std::string& key, const std::string& what, std::function<Status()> work,
                   std::function<void()> onOk, std::function<void(const Error&)> onErr);
    void runWarnedAction(const std::string& key, const std::string& what, std::function<Result<std::string>()> work,
                         std::function<void(const std::string& warning)> onOk, std::function<void(const Error&)> onErr);
    void runLongAction(const std::string& key, const std::string& what, std::function<Status()> work,
                       std::function<void()> onOk, std::function<void(const Error&)> onErr);

    // Any thread; the redraw request reaches the GUI thread queued.
    void setBusy(const std::string& key, bool busy);
    bool isBusy(const std::string& key) const;
    void clearBusy();
    // GUI thread: called after every change of the busy keys.
    std::function<void()> busyChanged;

private:
    struct Shared;
    // Runs `work` on a pool thread inside an app activity, then `done` on
    // the GUI thread with whether this page still exists.
    void start(std::function<void()> work, std::function<void(bool alive)> done, WorkLane lane = WorkLane::Load);
    void runWarnedActionOn(WorkLane lane, const std::string& key, const std::string& what,
                           std::function<Result<std::string>()> work,
                           std::function<void(const std::string& warning)> onOk,
                           std::function<void(const Error&)> onErr);
    static void logLateLoad(const Error* error);
    // The outcome of a change whose page is closed or gone.
    static void reportLateAction(QPointer<QWidget> window, const std::string& what, const Result<std::string>& result);

    std::shared_ptr<Shared> shared_;
    std::unique_ptr<QObject> guard_;  // queued callbacks die with it
    QPointer<QWidget> window_;
    QThreadPool* pool_ = nullptr;
    QPointer<FailureBanner> banner_;
};

}  // namespace vx
