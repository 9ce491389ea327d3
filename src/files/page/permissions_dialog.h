// The permissions dialog of the file page: a grid of read, write and
// execute boxes for owner, group and others, the three special bits, and
// the same mode in octal; each side follows the other as it changes. For
// a folder a box applies the mode to everything inside (links excluded).
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vx {

class PermissionsDialog : public QDialog {
public:
    // `onAccept` gets the mode and the recursive choice when OK is pressed
    // with a valid mode.
    PermissionsDialog(QWidget* parent, const QString& path, uint32_t mode, bool folder,
                      std::function<void(uint32_t mode, bool recursive)> onAccept);

    uint32_t mode() const { return mode_; }
    // Row 0..3 (owner, group, others, special), column 0..2.
    QCheckBox* box(int row, int column) const { return boxes_[row][column]; }
    QLineEdit* octalEdit() const { return octal_; }
    QCheckBox* recursiveBox() const { return recursive_; }
    QPushButton* okButton() const { return ok_; }
    QLabel* problemLabel() const { return problem_; }

private:
    static uint32_t bitOf(int row, int column);
    void showMode(uint32_t mode, bool keepOctalText);
    void onBoxToggled();
    void onOctalEdited(const QString& text);

    uint32_t mode_ = 0;
    QCheckBox* boxes_[4][3] = {};
    QLineEdit* octal_ = nullptr;
    QLabel* text_ = nullptr;
    QLabel* problem_ = nullptr;
    QCheckBox* recursive_ = nullptr;
    QPushButton* ok_ = nullptr;
    bool syncing_ = false;
};

}  // namespace vx
