// The result window of a fan-out run: every server with its state, time
// and first output line, grouped by identical output with the majority
// and the servers that differ marked; a click on a server shows its full
// output; the whole result can be copied or saved as text or JSON.
//
// The run itself goes on one background task of the long-run lane
// (background_work.h), which owns the run's threads and joins them; each
// server's news reaches the window by a queued call. Closing the window,
// or "Stop", cancels the run; the exit's cancel ends it too.
#pragma once

#include <QWidget>

#include <memory>
#include <vector>

#include "remote/fanout.h"
#include "store/server.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QTableView;

namespace vx {

class FanOutOutputBatch;
class FanOutResultsModel;
class TooltipButton;

class FanOutWindow : public QWidget {
    Q_OBJECT

public:
    FanOutWindow(std::vector<Server> servers, FanOutJob job, FanOutOptions options, QWidget* parent = nullptr);
    ~FanOutWindow() override;

    // Starts the run (once).
    void start();
    // Stops servers not yet finished.
    void stop();
    // After the run: the same job in a new window on the servers that did
    // not exit 0 (failed, not reached, timed out, stopped); null when none.
    FanOutWindow* runAgainOnFailed();
    bool running() const { return running_; }

    // The whole result as text and as JSON (fanout_report.h).
    QString reportText() const;
    QString reportJson() const;

    // For tests and screenshots.
    FanOutResultsModel* model() const { return model_; }
    QTableView* table() const { return table_; }
    QListWidget* groups() const { return groups_; }
    QPlainTextEdit* output() const { return output_; }
    QLabel* statusLabel() const { return status_; }
    // Shows the full output of the server on `row`.
    void showRow(int row);

signals:
    // The run ended (every server finished, stopped or cancelled).
    void finished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void onResult(size_t index, const FanOutResult& result);
    void onFinished();
    void takeOutput();
    void showMoreOutput();
    void refreshStatus();
    void refreshGroups();
    void saveAs(bool json);

    FanOutJob job_;
    FanOutOptions options_;
    std::shared_ptr<FanOutCancel> cancel_ = std::make_shared<FanOutCancel>();
    bool started_ = false;
    bool running_ = false;
    int shownResult_ = -1;
    size_t shownBytes_ = 0;  // of the shown server's output, in the view
    std::shared_ptr<FanOutOutputBatch> pendingOutput_;

    FanOutResultsModel* model_;
    QLabel* status_;
    QListWidget* groups_;
    QTableView* table_;
    QLabel* outputTitle_;
    QPlainTextEdit* output_;
    TooltipButton* stop_;
    TooltipButton* again_;
};

// Opens a result window over `parent` for `job` on `servers` and starts
// it: the one entry point for runs on many servers (the tasks page, the
// sidebar's "Run command on selected...", a board's selected rows). The
// window deletes itself when closed.
FanOutWindow* openFanOutRun(QWidget* parent, std::vector<Server> servers, FanOutJob job,
                            FanOutOptions options = {});

}  // namespace vx
