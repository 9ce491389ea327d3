// The update page: refreshes the package lists or upgrades every package
// of the selected server with apt-get, elevated and non-interactive, and
// streams the output. One command at a time; both buttons are disabled
// while one runs.
#pragma once

#include <mutex>
#include <optional>

#include "admin/packages/packages.h"
#include "store/server.h"
#include "ui/admin_page.h"
#include "ui/pages.h"

class QLabel;
class QWidget;

namespace vx {

class OutputPane;
class TooltipButton;

class UpdateView : public PageView {
public:
    UpdateView(QWidget* window, Server server);
    ~UpdateView() override;

    QWidget* root() override { return root_; }
    // Runs no command until a button is pressed; only checks that the
    // server answers.
    void start() override { checkServer(); }
    void checkServer();
    void close() override { page_.close(); }

    void runCommand(const AptCommand& command);
    // "Upgrade": counts what a dry run would upgrade, then asks, naming the
    // server and the count, before apt-get upgrade -y runs.
    void confirmUpgrade();
    void setRunning(bool running);
    bool isRunning() const;

    // For tests and screenshots.
    QLabel* statusLabel() const { return status_; }
    OutputPane* output() const { return output_; }
    TooltipButton* updateButton() const { return update_; }
    TooltipButton* upgradeButton() const { return upgrade_; }

private:
    void askUpgrade(std::optional<int> count);

    QWidget* window_;
    Server server_;
    AdminPage page_;
    QWidget* root_;
    QLabel* status_;
    OutputPane* output_;
    TooltipButton* update_;
    TooltipButton* upgrade_;

    mutable std::mutex mu_;  // guards running_
    bool running_ = false;
};

}  // namespace vx
