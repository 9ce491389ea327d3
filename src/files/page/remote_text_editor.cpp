/*
 * Loads a remote text file into an editor widget and writes the edited text back. load() and
 * startSave() copy what they need into a background task, and the outcome returns to the GUI
 * thread as showLoaded() or finishSave(). Nothing can be edited or saved until showLoaded() has
 * set opened_, whose stamp each checked save hands over for comparison. saving_ allows one save at
 * a time.
 */
#include "files/page/remote_text_editor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QShortcut>
#include <QTextDocument>
#include <QVBoxLayout>

#include "common/logger.h"
#include "common/text.h"
#include "files/page/files_tasks.h"
#include "files/remote_fs.h"
#include "ui/dialogs.h"
#include "ui/line_numbered_edit.h"
#include "ui/qt_text.h"
#include "ui/text_find_bar.h"
#include "ui/tooltip.h"

namespace vx {

RemoteTextEditor::RemoteTextEditor(std::string path, EditorClientSource client, QWidget* parent)
    : QWidget(parent), path_(std::move(path)), client_(std::move(client)) {
    setObjectName("remoteTextEditor");
    pathLabel_ = new QLabel(q(path_));
    pathLabel_->setObjectName("editorPath");
    pathLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status_ = new QLabel(q("Loading " + path_ + " ..."));
    status_->setObjectName("editorStatus");
    status_->setProperty("role", "muted");
    saveButton_ = newTooltipButton(this, "Save", "Write the changes back to the server (Ctrl+S).", [this] { save(); });
    saveButton_->setObjectName("editorSave");
    saveButton_->setEnabled(false);
    auto* top = new QHBoxLayout;
    auto* labels = new QVBoxLayout;
    labels->addWidget(pathLabel_);
    labels->addWidget(status_);
    top->addLayout(labels, 1);
    top->addWidget(saveButton_, 0, Qt::AlignTop);

    edit_ = new LineNumberedEdit;
    edit_->setReadOnly(true);  // until loaded
    findBar_ = new TextFindBar(edit_);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(4, 4, 4, 4);
    box->addLayout(top);
    box->addWidget(edit_, 1);
    box->addWidget(findBar_);

    auto* saveKey = new QShortcut(QKeySequence::Save, this);
    // The shortcut fires only while the focus is in this editor; with window-wide shortcuts, two
    // open editors would make the key ambiguous in Qt and neither would save.
    saveKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(saveKey, &QShortcut::activated, this, [this] { save(); });
    auto* findKey = new QShortcut(QKeySequence::Find, this);
    findKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(findKey, &QShortcut::activated, this, [this] {
        findBar_->queryEdit()->setFocus();
        findBar_->queryEdit()->selectAll();
    });
    // Save depends on loading and saving, not on the modified flag, so an unmodified file can be
    // saved too.
    connect(edit_->document(), &QTextDocument::modificationChanged, this, [this](bool) {
        saveButton_->setEnabled(isLoaded() && !saving_);
        if (onStateChanged) onStateChanged();
    });
}

bool RemoteTextEditor::isModified() const { return isLoaded() && edit_->document()->isModified(); }

void RemoteTextEditor::setStatus(const QString& text) { status_->setText(text); }

void RemoteTextEditor::load(std::function<void(const Error&)> onRefused) {
    QPointer<QObject> guard(this);
    // The task works on its own copies of client and path. It captures this only for the posted
    // step, which the guard drops once the editor is gone.
    runFilesTask([this, guard, client = client_, path = path_, onRefused = std::move(onRefused)] {
        // The inner lambda gives VX_TRY a place to return to, so a failed client and a failed read
        // end in the same Result.
        Result<RemoteTextFile> file = [&]() -> Result<RemoteTextFile> {
            auto c = VX_TRY(client());
            return readRemoteTextFile(*c, path);
        }();
        if (!file) appLogf("RemoteTextEditor.load: refused path=%s err=%s", path.c_str(), file.error().what().c_str());
        postToGui(guard, [this, onRefused, file = std::move(file)]() mutable {
            if (!file) {
                setStatus(q(file.error().message));
                if (onRefused) onRefused(file.error());
                return;
            }
            showLoaded(std::move(*file));
        });
    });
}

// opened_ is set before the text goes in, because the modificationChanged handler asks isLoaded().
// Filling the document is not an edit, so the modified flag is cleared afterwards.
void RemoteTextEditor::showLoaded(RemoteTextFile file) {
    crlf_ = endsLinesWithCrlf(file.bytes);
    const QString text = QString::fromStdString(toEditorLines(file.bytes, crlf_));
    // Each save copies opened_ into its task, so keeping the bytes would also copy the old text
    // every time.
    file.bytes.clear();  // the document holds the text now
    opened_ = std::move(file);
    edit_->setPlainText(text);
    edit_->document()->setModified(false);
    edit_->setReadOnly(false);
    QString note = crlf_ ? "CR LF line ends, kept when saved." : QString();
    // Qt's document knows only line breaks: a lone CR would be saved as LF.
    if (edit_->exactText() != text) note = "Some line breaks (lone CR) will be saved as LF.";
    setStatus(note.isEmpty() ? QString("Loaded") : "Loaded. " + note);
    saveButton_->setEnabled(true);
    if (onStateChanged) onStateChanged();
}

void RemoteTextEditor::save() { startSave(SaveCheck::IfUnchanged); }

// Text and revision are taken together on the GUI thread, so the revision identifies exactly the
// text being sent. An overwrite comes through here again and sends what the editor holds at that
// moment, not the bytes of the refused save.
void RemoteTextEditor::startSave(SaveCheck check) {
    if (!opened_ || saving_) return;
    saving_ = true;
    saveButton_->setEnabled(false);
    setStatus(q("Saving " + path_ + " ..."));
    const int revision = edit_->document()->revision();
    std::string bytes = toFileLines(edit_->exactText().toStdString(), crlf_);
    QPointer<QObject> guard(this);
    runFilesTask([this, guard, client = client_, opened = *opened_, bytes = std::move(bytes), check, revision] {
        Result<SaveOutcome> outcome = [&]() -> Result<SaveOutcome> {
            auto c = VX_TRY(client());
            return saveRemoteTextFile(*c, opened, bytes, check);
        }();
        appLogf("RemoteTextEditor.save: path=%s ok=%s", opened.path.c_str(), boolText(outcome.has_value()));
        postToGui(guard, [this, outcome = std::move(outcome), revision] { finishSave(outcome, revision); });
    });
}

// saving_ is cleared before any branch, since the overwrite answer calls startSave(), which
// returns at once while a save is running. A failed or refused save leaves the modified flag and
// the stamp as they were.
void RemoteTextEditor::finishSave(const Result<SaveOutcome>& outcome, int revision) {
    saving_ = false;
    saveButton_->setEnabled(true);
    if (!outcome) {
        setStatus("Save failed");
        showErrorDialog(window(), outcome.error());
        return;
    }
    if (!outcome->saved) {
        setStatus("Not saved: the file changed on the server");
        const QString text = q(outcome->changed.message) + "\n\nOverwrite it with the text in the editor?";
        // The editor may be destroyed before the question is answered, so the callback checks a
        // QPointer instead of relying on this.
        QPointer<RemoteTextEditor> self(this);
        showConfirmDialog(window(), "File Changed on Server", text, [self] {
            if (self) self->startSave(SaveCheck::Overwrite);
        });
        return;
    }
    // The next checked save must compare with the file just written; with the old stamp, the
    // editor's own save would look like a change made on the server.
    opened_->stamp = outcome->stamp;
    // Typing during the save is not on the server yet.
    if (edit_->document()->revision() == revision) edit_->document()->setModified(false);
    setStatus(q("Saved " + path_));
    if (onStateChanged) onStateChanged();
}

}  // namespace vx
