/*
 * Runs a page's remote work on pool threads and brings each outcome back to the GUI thread, where
 * it goes to the page's callbacks or, once the page is closed or gone, to a late report. Loads and
 * changes alike funnel through start(), which brackets the work with an app activity and tells the
 * completion whether the page's guard object still exists. Changes also hold a row key busy in a
 * block shared with the worker, so the key can be released without touching the page.
 */
#include "ui/admin_page.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include "common/logger.h"
#include "remote/pool.h"
#include "ui/app_activity.h"
#include "ui/dialogs.h"
#include "ui/failure_banner.h"
#include "ui/window_status.h"

namespace vx {

// Owned jointly by the page and its running actions, so a worker can still release its key after
// the page is destroyed. The mutex covers both fields, since workers and the GUI thread reach
// them.
struct AdminPage::Shared {
    mutable std::mutex mu;
    bool closed = false;
    std::set<std::string> busy;
};

AdminPage::AdminPage(QWidget* window)
    : shared_(std::make_shared<Shared>()), guard_(std::make_unique<QObject>()), window_(window) {}

AdminPage::~AdminPage() { close(); }

// Only sets the flag: work already running carries on, and its outcome takes the late route when
// it arrives.
void AdminPage::close() {
    std::lock_guard lock(shared_->mu);
    shared_->closed = true;
}

bool AdminPage::isClosed() const {
    std::lock_guard lock(shared_->mu);
    return shared_->closed;
}

void AdminPage::start(std::function<void()> work, std::function<void(bool alive)> done, WorkLane lane) {
    // Turns null when the page destroys guard_. The queued callback tests it instead of the page
    // pointer, which could dangle by then.
    QPointer<QObject> guard(guard_.get());
    // Begun before the exit check, so the early return below has to end it as well.
    AppActivityEnd end = beginAppActivity();
    if (backgroundWorkFinishing()) {
        // The app is closing: nothing new starts, and nobody waits for it.
        end();
        appLogf("AdminPage: work not started, the application is closing");
        return;
    }
    // The page's own pool replaces only the Load lane; Long runs go to the process-wide pool even
    // after setThreadPool().
    QThreadPool* pool = pool_ && lane == WorkLane::Load ? pool_ : &backgroundPool(lane);
    pool->start([work = std::move(work), done = std::move(done), guard, end]() mutable {
        work();
        // Ended before the callback is posted, so this work no longer counts as activity when
        // `done` runs.
        end();
        // Delivered through the application so a gone page still learns of
        // it (done(false)); `done` itself never touches a gone page.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done = std::move(done), guard] { done(!guard.isNull()); },
            Qt::QueuedConnection);
    });
}

// A null `error` stands for a load that succeeded.
void AdminPage::logLateLoad(const Error* error) {
    if (error)
        appLogf("AdminPage: load failed after its page closed err=%s", error->what().c_str());
    else
        appLogf("AdminPage: load finished after its page closed; result dropped");
}

// Static and given everything by value or reference, because the page may no longer exist. The
// window can be gone too, so it is tested before each use, while the log line is written
// regardless.
void AdminPage::reportLateAction(QPointer<QWidget> window, const std::string& what,
                                 const Result<std::string>& result) {
    if (what.empty()) {
        appLogf("AdminPage: work finished after its page closed ok=%s", result ? "true" : "false");
        return;
    }
    if (backgroundWorkFinishing()) {
        // The window is closing: a dialog now would hold the exit up.
        appLogf("AdminPage: change ended while the application closes what=%s ok=%s%s%s", what.c_str(),
                result ? "true" : "false", result ? "" : " err=", result ? "" : result.error().what().c_str());
        return;
    }
    if (!result) {
        appLogf("AdminPage: change failed after its page closed what=%s err=%s", what.c_str(),
                result.error().what().c_str());
        if (window) showErrorDialog(window, result.error().wrap(what));
        return;
    }
    // A non-empty success text is a warning. With what "Update web" and text "reboot needed", the
    // status line reads "Update web: done with a warning" and the dialog "Update web: reboot
    // needed".
    if (!result->empty()) {
        appLogf("AdminPage: change done with a warning after its page closed what=%s warning=%s", what.c_str(),
                result->c_str());
        if (window) {
            showWindowStatus(window, QString::fromStdString(what + ": done with a warning"));
            showInfoDialog(window, "Warning", QString::fromStdString(what + ": " + *result));
        }
        return;
    }
    appLogf("AdminPage: change done after its page closed what=%s", what.c_str());
    if (window) showWindowStatus(window, QString::fromStdString(what + ": done"));
}

namespace {

// A change without warnings, in the shape of one that can have them.
std::function<Result<std::string>()> withoutWarning(std::function<Status()> work) {
    // Success becomes an empty string, which means no warning, so plain changes can share the path
    // of warned ones.
    return [work = std::move(work)]() -> Result<std::string> {
        auto done = work();
        if (!done) return std::unexpected(done.error());
        return std::string();
    };
}

std::function<void(const std::string&)> ignoringWarning(std::function<void()> onOk) {
    return [onOk = std::move(onOk)](const std::string&) {
        if (onOk) onOk();
    };
}

}  // namespace

void AdminPage::runAction(const std::string& key, const std::string& what, std::function<Status()> work,
                          std::function<void()> onOk, std::function<void(const Error&)> onErr) {
    runWarnedActionOn(WorkLane::Load, key, what, withoutWarning(std::move(work)), ignoringWarning(std::move(onOk)),
                      std::move(onErr));
}

void AdminPage::runLongAction(const std::string& key, const std::string& what, std::function<Status()> work,
                              std::function<void()> onOk, std::function<void(const Error&)> onErr) {
    runWarnedActionOn(WorkLane::Long, key, what, withoutWarning(std::move(work)), ignoringWarning(std::move(onOk)),
                      std::move(onErr));
}

void AdminPage::runWarnedAction(const std::string& key, const std::string& what,
                                std::function<Result<std::string>()> work,
                                std::function<void(const std::string& warning)> onOk,
                                std::function<void(const Error&)> onErr) {
    runWarnedActionOn(WorkLane::Load, key, what, std::move(work), std::move(onOk), std::move(onErr));
}

void AdminPage::runWarnedActionOn(WorkLane lane, const std::string& key, const std::string& what,
                                  std::function<Result<std::string>()> work,
                                  std::function<void(const std::string& warning)> onOk,
                                  std::function<void(const Error&)> onErr) {
    // Marked before the work is queued; otherwise a quick worker could erase the key first and the
    // insert would leave it busy.
    setBusy(key, true);
    auto shared = shared_;
    // Written by the worker and read by the callback, which is posted only after the work has
    // ended, so it needs no lock.
    auto result = std::make_shared<Result<std::string>>();
    start(
        [key, work = std::move(work), result, shared] {
            *result = work();
            // Erased directly rather than through setBusy(), which needs the page and its guard.
            // The redraw is left to the callback below.
            std::lock_guard lock(shared->mu);
            shared->busy.erase(key);
        },
        [this, window = window_, what, result, onOk = std::move(onOk), onErr = std::move(onErr)](bool alive) {
            // `alive` has to be tested first: isClosed() reads members of a page that may be gone.
            if (!alive || isClosed()) return reportLateAction(window, what, *result);
            // The worker has already released the key, so rows redraw as free before onOk or onErr
            // runs.
            if (busyChanged) busyChanged();
            if (!*result) {
                if (onErr) onErr(result->error());
            } else if (onOk) {
                onOk(**result);
            }
        },
        lane);
}

FailureBanner* AdminPage::addFailureBanner(QBoxLayout* box, const Server& server, std::function<void()> retry) {
    // banner_ is a QPointer, so it goes null if the banner is deleted, and later loads then skip
    // it.
    banner_ = FailureBanner::addTo(box, server, std::move(retry));
    return banner_;
}

FailureBanner* AdminPage::failureBanner() const { return banner_; }

// The bool only gives runLoad a value type to carry: success yields true and is ignored, while a
// failure reaches the banner before onErr.
void AdminPage::runServerCheck(const Server& server, std::function<void()> onOk,
                               std::function<void(const Error&)> onErr) {
    runLoad<bool>(
        [server]() -> Result<bool> {
            VX_TRY_VOID(checkServerConnection(server));
            return true;
        },
        [onOk = std::move(onOk)](bool) {
            if (onOk) onOk();
        },
        std::move(onErr));
}

void AdminPage::loadSucceeded() {
    if (banner_) banner_->clear();
}

void AdminPage::loadFailed(const Error& error) {
    appLogf("AdminPage: load failed err=%s", error.what().c_str());
    if (banner_) banner_->showFailure(error);
}

// Keys are a set, not counts: marking one key twice is undone by a single release. The lock ends
// before the redraw is posted, and the guard as context drops that request if the page goes first.
void AdminPage::setBusy(const std::string& key, bool busy) {
    {
        std::lock_guard lock(shared_->mu);
        if (busy)
            shared_->busy.insert(key);
        else
            shared_->busy.erase(key);
    }
    QMetaObject::invokeMethod(
        guard_.get(), [this] { if (busyChanged) busyChanged(); }, Qt::QueuedConnection);
}

bool AdminPage::isBusy(const std::string& key) const {
    std::lock_guard lock(shared_->mu);
    return shared_->busy.contains(key);
}

// Also forgets keys of actions still running; their later erase then finds nothing and does no
// harm. Unlike setBusy(), this posts no busyChanged.
void AdminPage::clearBusy() {
    std::lock_guard lock(shared_->mu);
    shared_->busy.clear();
}

}  // namespace vx
