// A small dialog that asks for one file or folder name (new folder,
// rename). The name is checked as it would be on OK (validateNewName);
// a refusal is shown in the dialog, which stays open with the text.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QLineEdit;

namespace vx {

class NameDialog : public QDialog {
public:
    // `onAccept` gets the checked name.
    NameDialog(QWidget* parent, const QString& title, const QString& prompt, const QString& initial,
               std::function<void(const std::string& name)> onAccept);

    QLineEdit* nameEdit() const { return edit_; }
    QLabel* problemLabel() const { return problem_; }
    // OK as the user would press it.
    void submit();

private:
    QLineEdit* edit_ = nullptr;
    QLabel* problem_ = nullptr;
    std::function<void(const std::string&)> onAccept_;
};

}  // namespace vx
