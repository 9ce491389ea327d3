/*
 * Keeps the remote file browser as tab 0 and puts a RemoteTextEditor in each tab it adds after
 * that, with the cleaned remote path as the key that stops a file being opened twice. openInEditor
 * adds the tab and then starts the load; a failed load and a close both end in removeEditor. Load
 * and dialog callbacks run later, so they hold a QPointer and check it first.
 */
#include "files/page/file_editor_tabs.h"

#include <QPointer>
#include <QTabBar>

#include "files/remote_entry.h"
#include "ui/dialogs.h"
#include "ui/qt_text.h"

namespace vx {

FileEditorTabs::FileEditorTabs(QWidget* browserRoot, EditorClientSource client, QWidget* parent)
    : QTabWidget(parent), client_(std::move(client)) {
    setObjectName("fileEditorTabs");
    setDocumentMode(true);
    setTabsClosable(true);
    setMovable(false);
    addTab(browserRoot, "Files");
    // The browser stays: no close button on its tab.
    tabBar()->setTabButton(0, QTabBar::RightSide, nullptr);
    tabBar()->setTabButton(0, QTabBar::LeftSide, nullptr);
    connect(this, &QTabWidget::tabCloseRequested, this, [this](int index) { requestClose(index); });
}

// Index 0 is the browser and yields null, as does an index past the end, for which widget() is
// null.
RemoteTextEditor* FileEditorTabs::editorAt(int index) const {
    return index > 0 ? dynamic_cast<RemoteTextEditor*>(widget(index)) : nullptr;
}

RemoteTextEditor* FileEditorTabs::editorFor(const std::string& path) const {
    for (int i = 1; i < count(); ++i)
        if (auto* e = editorAt(i); e && e->path() == path) return e;
    return nullptr;
}

std::vector<std::string> FileEditorTabs::unsavedPaths() const {
    std::vector<std::string> paths;
    for (int i = 1; i < count(); ++i)
        if (auto* e = editorAt(i); e && e->isModified()) paths.push_back(e->path());
    return paths;
}

void FileEditorTabs::openInEditor(const std::string& rawPath) {
    const std::string path = cleanRemotePath(rawPath);
    if (auto* open = editorFor(path)) {
        setCurrentWidget(open);
        return;
    }
    auto* editor = new RemoteTextEditor(path, client_);
    const int index = addTab(editor, q(remoteBaseName(path)));
    setTabToolTip(index, q(path));
    setCurrentIndex(index);
    editor->onStateChanged = [this, editor] { updateTitle(editor); };
    QPointer<RemoteTextEditor> alive(editor);
    // The tab exists before the load starts, so a failure can find and remove it. If the user
    // closed the tab meanwhile, the guard drops the error.
    editor->load([this, alive](const Error& error) {
        if (!alive) return;
        removeEditor(alive);
        showErrorDialog(window(), q("Cannot edit this file: " + error.message));
    });
}

void FileEditorTabs::updateTitle(RemoteTextEditor* editor) {
    const int index = indexOf(editor);
    if (index < 0) return;
    // The usual mark of unsaved changes.
    const QString name = q(remoteBaseName(editor->path()));
    setTabText(index, editor->isModified() ? "*" + name : name);
}

void FileEditorTabs::requestClose(int index) {
    RemoteTextEditor* editor = editorAt(index);
    if (!editor) return;
    if (!editor->isModified()) return removeEditor(editor);
    QPointer<RemoteTextEditor> alive(editor);
    showConfirmDialog(window(), "Discard Changes",
                      q(editor->path() + " has changes that are not saved. Close it and discard them?"), [this, alive] {
                          if (alive) removeEditor(alive);
                      });
}

// removeTab leaves the widget alive, so the editor is deleted separately, and with deleteLater
// because the call may come from the editor's own load callback. Once the tab is gone editorFor no
// longer finds it, and the same path can be opened anew.
void FileEditorTabs::removeEditor(RemoteTextEditor* editor) {
    const int index = indexOf(editor);
    if (index > 0) removeTab(index);
    editor->deleteLater();
}

}  // namespace vx
