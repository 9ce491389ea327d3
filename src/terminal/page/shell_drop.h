// Files dropped on the SSH page go into the shell's current folder (the
// login user's home folder while that is not known yet), with
// the transfer progress dialog; what each file did is written into the
// terminal below the shell's output.
#pragma once

#include <QList>
#include <QUrl>

namespace vx {

class ShellView;

// Uploads the dropped files into the view's current folder; with none
// among the items, an "Upload Skipped" notice instead.
void handleShellDrop(ShellView* view, const QList<QUrl>& items);

}  // namespace vx
