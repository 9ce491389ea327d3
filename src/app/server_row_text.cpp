/*
 * Derives the display strings of a server row and its lamp's blink interval from a stored server
 * and the last known state, which may be null. Nothing is kept between calls. The tooltip builds
 * on the label, so a change to the label's fallbacks shows in both.
 */
#include "app/server_row_text.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "common/text.h"
#include "store/server_tags.h"

namespace vx {

std::string serverRowLabel(const Server& server, const ServerConnectionState* state, bool showIPAddress) {
    std::string host = trim(server.host);
    if (showIPAddress) return state && !state->displayIP.empty() ? state->displayIP : host;
    if (std::string name = trim(server.friendlyName); !name.empty()) return name;
    if (state && state->connected) return state->displayHost.empty() ? host : state->displayHost;
    return "Connecting...";
}

std::string serverRowTooltip(const Server& server, const ServerConnectionState* state, bool showIPAddress) {
    std::string text = serverRowLabel(server, state, showIPAddress) + "\n" + trim(server.username) + "@" +
                       server.networkAddress() + "\n";
    if (!server.tags.empty()) text += "Tags: " + tagsDisplayText(server.tags) + "\n";
    if (!trim(server.jumpHost).empty()) text += "Jump host: " + trim(server.jumpHost) + "\n";
    // A lastChecked still at the clock's epoch counts as never checked, like a null state,
    // whatever connected says.
    if (!state || state->lastChecked == std::chrono::system_clock::time_point{}) return text + "Not checked yet";
    if (state->connected) return text + "Connected" + (state->ping.empty() || state->ping == "-" ? "" : " (" + state->ping + ")");
    return text + "Not reachable" + (state->lastError.empty() ? "" : ": " + state->lastError);
}

std::string serverRowPing(const ServerConnectionState* state) {
    return state && !state->ping.empty() ? state->ping : "-";
}

std::chrono::milliseconds blinkIntervalFromPing(std::string_view ping) {
    using std::chrono::milliseconds;
    std::string text = toLower(ping);
    if (text.size() >= 2 && text.ends_with("ms")) text.resize(text.size() - 2);
    text = trim(text);
    if (text.empty() || text == "-") return milliseconds(1000);
    long long n = 0;
    // The number must take up the whole text, so "12.5" stops at the dot and gives 1 s, as do 0
    // and values too big for long long. A ping of 7 ms gives 70 ms, which the final max raises to
    // 100.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n <= 0) return milliseconds(1000);
    if (n > std::numeric_limits<long long>::max() / 10) return std::chrono::hours(24);  // far beyond any real ping; keeps timer arithmetic sane
    return std::max(milliseconds(n * 10), milliseconds(100));
}

}  // namespace vx
