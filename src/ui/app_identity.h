// The application identifier "com.morlenby.tarnvelle" and the four
// preferences kept under it. QSettings derives its file from the
// organisation and application names, so every QSettings made after
// configureApplicationIdentity() reads and writes the same store
// ($XDG_CONFIG_HOME/com.morlenby/tarnvelle.conf on Linux).
#pragma once

namespace vx {

inline constexpr const char* kAppIdentifier = "com.morlenby.tarnvelle";

inline constexpr const char* kPrefLeftPaneOffset = "layout.left_pane_offset";
inline constexpr const char* kPrefRightPaneOffset = "layout.right_pane_offset";
inline constexpr const char* kPrefUiScale = "ui.scale";
inline constexpr const char* kPrefKeepShell = "ssh.keep_shell";

inline constexpr double kDefaultLeftPaneOffset = 0.22;
// The server list gets about a quarter of what the page sidebar leaves, room
// for a server name at the default window size.
inline constexpr double kDefaultRightPaneOffset = 0.72;

// Sets organisation, application and desktop-file names from the
// identifier. Call before the first QSettings is made.
void configureApplicationIdentity();

}  // namespace vx
