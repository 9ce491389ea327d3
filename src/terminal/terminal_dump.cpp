/*
 * Renders a snapshot as plain text or as JSON. Both forms take line text from
 * TerminalLine::text(); the JSON adds a second pass over the rows that writes every cell with its
 * resolved colours. Everything is appended to one string, and commas go before each element but
 * the first.
 */
#include "terminal/terminal_dump.h"

#include <cstdio>

namespace vx {
namespace {

// Bytes from 0x80 up pass through unchanged, so UTF-8 sequences stay whole. Reading them as
// unsigned char matters: as negative values they would fall into the control-character branch.
void appendJsonString(std::string& out, const std::string& s) {
    out.push_back('"');
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('"');
}

void appendColor(std::string& out, TerminalColor c) {
    // The longest result, [255,255,255,255], is 17 characters.
    char buf[32];
    std::snprintf(buf, sizeof buf, "[%d,%d,%d,%d]", c.r, c.g, c.b, c.a);
    out += buf;
}

const char* boolText(bool b) { return b ? "true" : "false"; }

}  // namespace

std::string terminalDumpText(const TerminalSnapshot& snap) {
    std::string out;
    for (const auto& line : snap.rows) {
        out += line.text();
        out.push_back('\n');
    }
    // Row and column are counted from 0 within the window.
    out += "cursor " + std::to_string(snap.cursorRow) + "," + std::to_string(snap.cursorCol) + "\n";
    return out;
}

std::string terminalDumpJson(const TerminalSnapshot& snap) {
    std::string out = "{\"lines\":[";
    for (std::size_t r = 0; r < snap.rows.size(); ++r) {
        if (r) out.push_back(',');
        appendJsonString(out, snap.rows[r].text());
    }
    out += "],\"cursor\":[" + std::to_string(snap.cursorRow) + "," + std::to_string(snap.cursorCol) + "]";
    out += ",\"cursorVisible\":";
    out += boolText(snap.cursorVisible);
    out += ",\"alt\":";
    out += boolText(snap.altActive);
    out += ",\"cells\":[";
    std::string ch;
    for (std::size_t r = 0; r < snap.rows.size(); ++r) {
        if (r) out.push_back(',');
        out.push_back('[');
        const auto& line = snap.rows[r];
        for (std::size_t c = 0; c < line.cells.size(); ++c) {
            if (c) out.push_back(',');
            const auto& cell = line.cells[c];
            ch.clear();
            // The right half of a wide character yields an empty "ch" but still gets its entry, so
            // the position in the array stays equal to the column.
            line.appendCellText(ch, static_cast<int>(c));
            out += "{\"ch\":";
            appendJsonString(out, ch);
            out += ",\"fg\":";
            // Reverse video is already applied to both colours here, which is why the output has
            // no separate flag for it.
            appendColor(out, cell.style.textColor());
            out += ",\"bg\":";
            appendColor(out, cell.style.backgroundColor());
            out += ",\"bold\":";
            out += boolText(cell.style.bold);
            out += ",\"underline\":";
            out += boolText(cell.style.underline);
            out.push_back('}');
        }
        out.push_back(']');
    }
    out += "]}\n";
    return out;
}

}  // namespace vx
