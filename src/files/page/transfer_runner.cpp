/*
 * Runs transfers in two background stages joined by a step on the GUI thread. upload and download
 * each hand plan a function that builds a TransferPlan over a fresh client; the result comes back
 * to accept, which settles conflicts, records the folders and fills the queue. startRun then
 * drains the queue over a second client. The tasks hold Shared by shared_ptr, while the members of
 * the runner itself are touched only in callbacks tied to guard_. running_ allows one run at a
 * time, so work queued during a run relies on the check made when that run ends.
 */
#include "files/page/transfer_runner.h"

#include <mutex>

#include "common/logger.h"
#include "files/page/conflict_dialog.h"
#include "files/page/files_tasks.h"

namespace vx {

struct TransferRunner::Shared {
    TransferQueue queue;
    std::stop_source stop;  // the runner is gone: no new items are taken
    std::mutex mu;          // guards folders
    // Folders of every accepted plan: each run makes them first (in one
    // round trip), so a retry after a lost connection finds its parents.
    std::vector<TransferPlan> folders;
};

TransferRunner::TransferRunner(QWidget* window, RemoteFSClientFactory openClient)
    : window_(window), openClient_(std::move(openClient)), shared_(std::make_shared<Shared>()),
      guard_(std::make_unique<QObject>()) {
    // The default asker is the dialog. It reads window_ at the time of the question, and
    // setConflictAsker can replace it.
    ask_ = [this](const TransferItem& item, const ExistingTarget& existing, size_t conflicts, bool& applyToAll) {
        return askConflictChoice(window_, item, existing, conflicts, applyToAll);
    };
}

TransferRunner::~TransferRunner() {
    shared_->stop.request_stop();
    shared_->queue.cancelAll();
}

const TransferQueue& TransferRunner::queue() const { return shared_->queue; }

void TransferRunner::upload(std::vector<std::string> localPaths, const std::string& remoteDir) {
    if (localPaths.empty()) return;
    plan([localPaths = std::move(localPaths), remoteDir](RemoteFSClient& c) { return planUploads(c, localPaths, remoteDir); });
}

void TransferRunner::download(std::vector<RemoteEntry> entries, const std::string& localDir) {
    if (entries.empty()) return;
    plan([entries = std::move(entries), localDir](RemoteFSClient& c) { return planDownloads(c, entries, localDir); });
}

void TransferRunner::plan(std::function<Result<TransferPlan>(RemoteFSClient&)> make) {
    QPointer<QObject> guard(guard_.get());
    // The task gets its own copy of the factory, because the runner and its openClient_ may be
    // destroyed while planning goes on.
    auto open = openClient_;
    runFilesTask([guard, open, make = std::move(make), this] {
        // The lambda is called on the spot so that an early return from VX_TRY ends only the
        // planning. A connection error then lands in planned and is reported like any other
        // failure.
        Result<TransferPlan> planned = [&]() -> Result<TransferPlan> {
            auto client = VX_TRY(open());
            auto p = make(*client);
            client->close();
            return p;
        }();
        postToGui(guard, [this, planned = std::move(planned)]() mutable {
            if (!planned) {
                appLogf("TransferRunner: plan failed err=%s", planned.error().what().c_str());
                if (onError_) onError_(planned.error());
                return;
            }
            accept(std::move(*planned));
        });
    });
}

void TransferRunner::accept(TransferPlan plan) {
    // Asked once per batch: "Apply to all" answers every other conflict.
    const size_t conflicts = conflictCount(plan);
    std::optional<ConflictChoice> forAll;
    // A false result drops the whole batch before any folder is recorded or item queued, so a
    // cancelled question leaves the queue as it was.
    bool ok = applyConflictChoices(plan, [&](const TransferItem& item, const ExistingTarget& existing) {
        if (forAll) return forAll;
        bool applyToAll = true;
        auto choice = ask_(item, existing, conflicts, applyToAll);
        // An empty choice is not remembered as the answer for all. With three conflicts and the
        // box ticked on the first, the asker runs once and the other two take forAll.
        if (choice && applyToAll) forAll = choice;
        return choice;
    });
    if (!ok) return;
    {
        std::lock_guard lock(shared_->mu);
        TransferPlan folders;
        folders.direction = plan.direction;
        folders.folders = plan.folders;
        // Must happen before startRun, whose task copies this list. Only direction and folders are
        // kept, since the items live in the queue.
        shared_->folders.push_back(std::move(folders));
    }
    enqueuePlan(plan, shared_->queue);
    startRun();
}

void TransferRunner::startRun() {
    // Called freely after an accept or a retry: it does nothing while a run is active or when no
    // item waits.
    if (running_ || shared_->queue.totals().queued == 0) return;
    running_ = true;
    QPointer<QObject> guard(guard_.get());
    auto shared = shared_;
    auto open = openClient_;
    runFilesTask([guard, shared, open, this] {
        auto client = open();
        if (client) {
            std::vector<TransferPlan> folders;
            {
                std::lock_guard lock(shared->mu);
                // Copied so that the lock is not held during the remote calls below; accept takes
                // the same mutex on the GUI thread and would stall.
                folders = shared->folders;
            }
            Status made;
            for (const auto& f : folders)
                if (made) made = createPlanFolders(**client, f);
            // A folder failure is only logged. The queue still runs, and later plans in the list
            // are skipped because made stays false.
            if (!made) appLogf("TransferRunner: folders failed err=%s", made.error().what().c_str());
            runTransferQueue(**client, shared->queue, {.channels = 6, .stop = shared->stop.get_token()});
            (*client)->close();
        } else {
            // Nothing runs without a connection: every waiting item says why.
            while (auto next = shared->queue.takeNext())
                shared->queue.finish(next->first.id, TransferState::Failed, client.error().what());
        }
        postToGui(guard, [this] {
            // Cleared before the check below, otherwise startRun would return at once and the late
            // items would stay queued. onRunFinished_ is then held back until a run ends with
            // nothing waiting.
            running_ = false;
            TransferTotals totals = shared_->queue.totals();
            if (totals.queued > 0) return startRun();  // added while the run was ending
            if (onRunFinished_) onRunFinished_(totals);
        });
    });
}

void TransferRunner::cancel(uint64_t id) { shared_->queue.cancel(id); }
void TransferRunner::cancelAll() { shared_->queue.cancelAll(); }

void TransferRunner::retry(uint64_t id) {
    if (shared_->queue.retry(id)) startRun();
}

void TransferRunner::retryFailed() {
    if (shared_->queue.retryFailed()) startRun();
}

void TransferRunner::clearFinished() { shared_->queue.clearFinished(); }

}  // namespace vx
