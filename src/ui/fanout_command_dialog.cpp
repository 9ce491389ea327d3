/*
 * Collects a command and its run settings in a form and turns them into a fan-out run. The free
 * function at the end is the entry point: it turns away an empty server list, then opens the
 * dialog. A click on Run goes to run(), which checks the command, packs the fields into a job and
 * options, opens the result window and closes the form.
 */
#include "ui/fanout_command_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "common/text.h"
#include "remote/fanout.h"
#include "remote/fanout_report.h"
#include "ui/dialog_buttons.h"
#include "ui/dialogs.h"
#include "ui/fanout_window.h"
#include "ui/form_problem.h"
#include "ui/qt_text.h"

namespace vx {
namespace {

// "web1, web2, db1 and 9 more".
QString serverNames(const std::vector<Server>& servers) {
    constexpr size_t kNamed = 4;
    QString text;
    for (size_t i = 0; i < servers.size() && i < kNamed; ++i)
        text += (i ? ", " : "") + q(fanOutServerName(servers[i]));
    // With 12 servers this gives four names and "and 8 more"; with exactly four there is no
    // suffix.
    if (servers.size() > kNamed) text += QStringLiteral(" and %1 more").arg(servers.size() - kNamed);
    return text;
}

}  // namespace

FanOutCommandDialog::FanOutCommandDialog(std::vector<Server> servers, QWidget* parent)
    : QDialog(parent), servers_(std::move(servers)) {
    setObjectName("fanOutCommandDialog");
    setWindowTitle("Run Command on Selected Servers");
    problem_ = newFormProblemLabel("fanOutCommandProblem");
    auto* who = new QLabel(QStringLiteral("On %1 server%2: %3")
                               .arg(servers_.size())
                               .arg(servers_.size() == 1 ? "" : "s")
                               .arg(serverNames(servers_)));
    who->setWordWrap(true);
    command_ = new QLineEdit();
    command_->setObjectName("fanOutCommand");
    command_->setPlaceholderText("uptime");
    elevated_ = new QCheckBox("Run as root (sudo with the stored password)");
    parallel_ = new QSpinBox();
    parallel_->setRange(1, 256);
    parallel_->setValue(FanOutOptions::kDefaultParallel);
    timeout_ = new QSpinBox();
    // One second up to a week, 604800 seconds.
    timeout_->setRange(1, 7 * 24 * 3600);
    timeout_->setValue(static_cast<int>(FanOutOptions::kDefaultTimeout.count()));
    timeout_->setSuffix(" s");

    auto* form = new QFormLayout();
    form->addRow("Command", command_);
    form->addRow("", elevated_);
    form->addRow("Servers at a time", parallel_);
    form->addRow("Time limit per server", timeout_);

    auto [buttons, runButton] = newAcceptCancelButtons(this, "Run");
    run_ = runButton;
    run_->setProperty("importance", "high");
    connect(run_, &QPushButton::clicked, this, [this] { run(); });

    auto* box = new QVBoxLayout(this);
    box->addWidget(problem_);
    box->addWidget(who);
    box->addLayout(form);
    box->addWidget(buttons);
    setMinimumWidth(520);
}

FanOutWindow* FanOutCommandDialog::run() {
    // Trimmed before the check, so a command of spaces counts as empty; the trimmed text is also
    // what runs and what titles the window.
    const std::string command = trim(command_->text().toStdString());
    if (command.empty()) {
        showFormProblem(problem_, "command is required");
        return nullptr;
    }
    FanOutOptions options;
    options.parallel = parallel_->value();
    options.timeout = std::chrono::seconds(timeout_->value());
    FanOutJob job{.title = command, .command = command, .elevated = elevated_->isChecked()};
    // The window gets the dialog's parent, not the dialog: as a child of the dialog it would be
    // destroyed together with it. It also gets its own copy of the server list.
    auto* window = openFanOutRun(parentWidget(), servers_, std::move(job), options);
    accept();
    return window;
}

void showFanOutCommandDialog(QWidget* parent, std::vector<Server> servers) {
    if (servers.empty()) {
        showErrorDialog(parent, QStringLiteral("no servers are selected"));
        return;
    }
    // Nothing else holds this pointer: closing the dialog frees it, and open() returns at once.
    auto* dialog = new FanOutCommandDialog(std::move(servers), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

}  // namespace vx
