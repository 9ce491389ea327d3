// The tabs of the file page: the browser first ("Files", never closed),
// then one editor tab per remote text file opened for editing. A file
// already open is shown again rather than opened twice. Closing a tab
// with unsaved changes asks first.
#pragma once

#include <QTabWidget>

#include <string>
#include <vector>

#include "files/page/remote_text_editor.h"

namespace vx {

class FileEditorTabs : public QTabWidget {
public:
    FileEditorTabs(QWidget* browserRoot, EditorClientSource client, QWidget* parent = nullptr);

    // Opens `path` in a new editor tab (or shows its tab). A file that
    // cannot be edited closes its tab again and says why in a dialog.
    void openInEditor(const std::string& path);
    // Closes the tab at `index`, asking when it has unsaved changes.
    void requestClose(int index);

    RemoteTextEditor* editorAt(int index) const;
    RemoteTextEditor* editorFor(const std::string& path) const;
    // The files of the tabs with unsaved changes, in tab order.
    std::vector<std::string> unsavedPaths() const;

private:
    void updateTitle(RemoteTextEditor* editor);
    void removeEditor(RemoteTextEditor* editor);

    EditorClientSource client_;
};

}  // namespace vx
