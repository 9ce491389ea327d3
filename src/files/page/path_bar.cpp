/*
 * Shows the current folder in an editable field and turns Up and Enter into the two callbacks
 * given to the constructor. The owner reports the folder really shown through showFolder(), which
 * stores it in shown_ for Escape to restore. The field's modified flag tells typed text from shown
 * text and decides whether showFolder() may overwrite it.
 */
#include "files/page/path_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/form_problem.h"
#include "ui/qt_text.h"

namespace vx {
namespace {

// Escape in the field puts the shown folder back.
class EscapeFilter : public QObject {
public:
    explicit EscapeFilter(std::function<void()> onEscape) : onEscape_(std::move(onEscape)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            onEscape_();
            // Returning true consumes the key, so neither the field nor a parent widget acts on
            // Escape as well.
            return true;
        }
        return false;
    }

private:
    std::function<void()> onEscape_;
};

}  // namespace

PathBar::PathBar(std::function<void()> onUp, std::function<void(const QString&)> onGo) {
    setObjectName("pathBar");
    up_ = new QToolButton;
    up_->setObjectName("pathUp");
    up_->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    up_->setText("Up");
    up_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    up_->setToolTip("Go to the parent folder (Backspace or Alt+Up).");
    field_ = new QLineEdit("/");
    field_->setObjectName("pathField");
    field_->setToolTip("Type or paste a remote path and press Enter to go there.");
    field_->setClearButtonEnabled(true);
    // Local files dropped on the page are uploads, not text for the field.
    field_->setAcceptDrops(false);
    // shown_ is read when Escape is pressed, so the text restored is the latest folder, not the
    // one at construction.
    auto* escape = new EscapeFilter([this] {
        field_->setText(q(shown_));
        field_->setModified(false);
        showProblem("");
    });
    // The filter is built without a parent; this makes the field delete it.
    escape->setParent(field_);
    field_->installEventFilter(escape);
    problem_ = newFormProblemLabel("pathProblem");

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(up_);
    row->addWidget(field_, 1);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(2);
    box->addLayout(row);
    box->addWidget(problem_);

    QObject::connect(up_, &QToolButton::clicked, this, [onUp = std::move(onUp)] { onUp(); });
    QObject::connect(field_, &QLineEdit::returnPressed, this, [this, onGo = std::move(onGo)] {
        // The flag is cleared before onGo so that a showFolder() call resulting from it can
        // replace the typed text.
        field_->setModified(false);
        onGo(field_->text());
    });
    // textEdited fires for typing but not for setText(), so a problem stays visible until the user
    // changes the path.
    QObject::connect(field_, &QLineEdit::textEdited, this, [this] { showProblem(""); });
}

void PathBar::showFolder(const std::string& dir) {
    shown_ = dir;
    // The root has no parent folder to go to.
    up_->setEnabled(dir != "/");
    // Text the user is still editing stays; Enter and Escape end the edit.
    if (!field_->isModified()) {
        field_->setText(q(dir));
        field_->setModified(false);
    }
}

void PathBar::showProblem(const QString& text) { showFormProblem(problem_, text); }

}  // namespace vx
