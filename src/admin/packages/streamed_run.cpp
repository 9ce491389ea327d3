#include "admin/packages/streamed_run.h"

#include <QLabel>

#include "admin/packages/output_pane.h"

namespace vx {

void startStreamedRun(AdminPage& page, OutputPane* pane, QLabel* status, StreamedRun run,
                      std::function<void()> ended) {
    pane->clearOutput();
    status->setText(run.runningStatus);
    pane->append(run.header);
    page.runAction(
        "stream", run.name.toStdString(), [work = std::move(run.work), sink = pane->sink()] { return work(sink); },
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
