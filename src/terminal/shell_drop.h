// Files dropped on the SSH page go into the shell's current folder, with
// the transfer progress dialog; what each file did is written into the
// terminal below the shell's output.
#pragma once

#include <QList>
#include <QUrl>

#include <string>
#include <vector>

namespace vx {

class ShellView;

// The local files among dropped items: "file" URLs (any case) with a path
// that exists and is not a folder. Items that cannot be examined are
// left out.
std::vector<std::string> droppedLocalFiles(const QList<QUrl>& items);

// Uploads the dropped files into the view's current folder; with none
// among the items, an "Upload Skipped" notice instead.
void handleShellDrop(ShellView* view, const QList<QUrl>& items);

}  // namespace vx
