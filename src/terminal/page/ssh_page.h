// The "ssh" page of the main window: a header with the server's label, the
// persistent-shell switch, the bookmark, root and key buttons; a bar of the
// server's folder bookmarks; the shell view inside the terminal area.
// With the switch on, the whole page view (and its shell) is kept in
// the window's shell cache and shown again on the next visit.
#pragma once

#include <memory>

#include "ui/pages.h"

namespace vx {

class ShellView;

// The page factory for PageKind::Ssh; reuses a kept, open view of the
// server when the persistent-shell option is on.
std::unique_ptr<PageView> makeSshPage(const PageRequest& request);

// For tests: the shell view inside a page view made by makeSshPage.
ShellView* shellViewOf(PageView* page);

}  // namespace vx
