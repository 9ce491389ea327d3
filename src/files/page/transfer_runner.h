// The file page's transfers: plans uploads and downloads on background
// tasks, asks about existing targets on the GUI thread, and runs the page's
// transfer queue over a connection of its own, several files at once.
// Retried items continue what a failed try kept.
//
// Threads: call everything on the GUI thread. Each background task shares
// the runner's state (the queue and its stop source), so a task that ends
// after the page owns what it touches; results come back queued and are
// dropped once the runner is gone. Destroying the runner cancels every
// transfer.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/folder_transfer.h"
#include "files/page/upload_files.h"

class QWidget;

namespace vx {

class TransferRunner {
public:
    // What the page asks about targets that exist; nothing cancels the batch.
    using ConflictAsker = std::function<std::optional<ConflictChoice>(const TransferItem& item,
                                                                      const ExistingTarget& existing, size_t conflicts,
                                                                      bool& applyToAll)>;

    TransferRunner(QWidget* window, RemoteFSClientFactory openClient);
    ~TransferRunner();
    TransferRunner(const TransferRunner&) = delete;
    TransferRunner& operator=(const TransferRunner&) = delete;

    const TransferQueue& queue() const;

    // Local files and folders into the remote folder `remoteDir`.
    void upload(std::vector<std::string> localPaths, const std::string& remoteDir);
    // Remote files and folders into the local folder `localDir`.
    void download(std::vector<RemoteEntry> entries, const std::string& localDir);

    void cancel(uint64_t id);
    void cancelAll();
    void retry(uint64_t id);
    void retryFailed();
    void clearFinished();

    // After each run, with the queue's totals (the page reloads its folder).
    void setOnRunFinished(std::function<void(const TransferTotals&)> fn) { onRunFinished_ = std::move(fn); }
    // Replaces the conflict dialog (tests).
    void setConflictAsker(ConflictAsker ask) { ask_ = std::move(ask); }
    // Planning failures (the folder cannot be read, no connection).
    void setOnError(std::function<void(const Error&)> fn) { onError_ = std::move(fn); }
    bool running() const { return running_; }

private:
    struct Shared;
    void plan(std::function<Result<TransferPlan>(RemoteFSClient&)> make);
    void accept(TransferPlan plan);
    void startRun();

    QPointer<QWidget> window_;
    RemoteFSClientFactory openClient_;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<QObject> guard_;  // queued results die with it
    ConflictAsker ask_;
    std::function<void(const TransferTotals&)> onRunFinished_;
    std::function<void(const Error&)> onError_;
    bool running_ = false;
};

}  // namespace vx
