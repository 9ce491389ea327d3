/*
 * Takes one run description and wires it to the page's long action: the pane and status line are
 * reset first, the work then runs with the pane's sink, and one of two callbacks writes the
 * closing text.
 */
#include "admin/packages/streamed_run.h"

#include <QLabel>

#include "admin/packages/output_pane.h"
#include "common/logger.h"
#include "remote/remote_cancel.h"

namespace vx {

void startStreamedRun(AdminPage& page, OutputPane* pane, QLabel* status, StreamedRun run,
                      std::function<void()> ended) {
    pane->clearOutput();
    status->setText(run.runningStatus);
    pane->append(run.header);
    page.runLongAction(
        "stream", run.name.toStdString(),
        [work = std::move(run.work), sink = pane->sink(), name = run.name.toStdString()]() -> Status {
            // A success is returned even when a cancel arrived meanwhile; only a failure during a
            // cancel is replaced by the cancel error.
            Status st = work(sink);
            if (st || !remoteWorkCancelled()) return st;
            // The window closed while it ran: its connection was cut.
            appLogf("streamed run cancelled by the exit: %s", name.c_str());
            return std::unexpected(remoteWorkCancelledError());
        },
        [pane, status, name = run.name, ended] {
            ended();
            status->setText("Completed: " + name);
            pane->append("\nDone.\n");
        },
        [pane, status, name = run.name, ended](const Error& e) {
            ended();
            status->setText("Failed: " + name);
            pane->append("\n" + e.what() + "\n");
        });
}

}  // namespace vx
