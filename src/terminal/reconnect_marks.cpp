/*
 * Builds the two notices as text with terminal escape codes, both wrapped by dimLine, which
 * returns the bytes without writing them anywhere.
 */
#include "terminal/reconnect_marks.h"

#include <cstdio>

namespace vx {
namespace {

// CR LF first: the cursor may sit after a prompt.
std::string dimLine(std::string_view text) {
    std::string out = "\r\n\x1b[38;5;244m";
    out += text;
    // The reset comes before the line break, so whatever the next shell prints is not grey.
    out += "\x1b[m\r\n";
    return out;
}

}  // namespace

std::string connectionLostMark(std::string_view reason) {
    std::string text = "Connection lost \u2014 reconnecting\u2026";
    if (!reason.empty()) text += " (" + std::string(reason) + ")";
    return dimLine(text);
}

std::string reconnectedMark(std::time_t at) {
    std::tm local{};
    localtime_r(&at, &local);
    // HH:MM:SS takes 8 characters plus the terminator.
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return dimLine("\u2500\u2500\u2500\u2500 reconnected at " + std::string(clock) + " \u2500\u2500\u2500\u2500");
}

}  // namespace vx
