// "Run command on selected...": asks for a command line, whether it runs
// as root, how many servers at a time and each server's time limit, then
// opens the result window (openFanOutRun) for the given servers.
#pragma once

#include <QDialog>

#include <vector>

#include "store/server.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace vx {

class FanOutWindow;

class FanOutCommandDialog : public QDialog {
    Q_OBJECT

public:
    FanOutCommandDialog(std::vector<Server> servers, QWidget* parent = nullptr);

    // Opens the result window and closes the dialog; a blank command is
    // refused on the form ("command is required"). Null when refused.
    FanOutWindow* run();

    QLineEdit* command() const { return command_; }
    QCheckBox* elevated() const { return elevated_; }
    QSpinBox* parallel() const { return parallel_; }
    QSpinBox* timeout() const { return timeout_; }
    QPushButton* runButton() const { return run_; }

private:
    std::vector<Server> servers_;
    QLabel* problem_;
    QLineEdit* command_;
    QCheckBox* elevated_;
    QSpinBox* parallel_;
    QSpinBox* timeout_;
    QPushButton* run_;
};

// Opens the dialog (not blocking); it deletes itself when closed. With
// no servers it shows an error instead.
void showFanOutCommandDialog(QWidget* parent, std::vector<Server> servers);

}  // namespace vx
