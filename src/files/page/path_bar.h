// The row above the explorer list: an Up button and the path of the shown
// folder in an editable field. Enter asks to go to the typed path; Escape
// puts the shown folder back. A path that cannot be shown is told in the
// line below the field, and the field keeps what was typed.
#pragma once

#include <QWidget>

#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QToolButton;

namespace vx {

class PathBar : public QWidget {
public:
    PathBar(std::function<void()> onUp, std::function<void(const QString& typed)> onGo);

    // The folder shown now; replaces the field unless the user is typing.
    void showFolder(const std::string& dir);
    // A refusal of the typed path (empty: none).
    void showProblem(const QString& text);

    QLineEdit* field() const { return field_; }
    QToolButton* upButton() const { return up_; }
    QLabel* problemLabel() const { return problem_; }

private:
    QLineEdit* field_ = nullptr;
    QToolButton* up_ = nullptr;
    QLabel* problem_ = nullptr;
    std::string shown_ = "/";
};

}  // namespace vx
