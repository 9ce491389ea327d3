// One streamed remote run of a page (an install, a task, an update): the
// status line says what runs, the output pane shows a header line, then
// every chunk as it arrives, then "Done." or the error text; the status
// line ends with "Completed: NAME" or "Failed: NAME".
#pragma once

#include <QString>

#include <functional>
#include <string>

#include "common/error.h"
#include "remote/runners.h"
#include "ui/admin_page.h"

class QLabel;

namespace vx {

class OutputPane;

struct StreamedRun {
    QString runningStatus;  // "Installing Git ...", "Running apt-get update ..."
    QString name;           // for "Completed: " and "Failed: "
    std::string header;     // first text in the pane, e.g. "$ apt-get update\n\n"
    // Runs on a thread of its own; captures values only; hands output to the sink.
    std::function<Status(const OnChunk& sink)> work;
};

// GUI thread. Clears the pane and starts `run` through `page` (an app
// activity is held while it runs). When it ends and the page still
// exists, `ended` runs first (the page marks itself idle), then the
// status and the closing text. A run goes on after the page is closed,
// on a thread of its own; the exit cancels it and logs that it did.
void startStreamedRun(AdminPage& page, OutputPane* pane, QLabel* status, StreamedRun run,
                      std::function<void()> ended);

}  // namespace vx
