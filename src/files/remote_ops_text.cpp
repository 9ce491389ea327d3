/*
 * Checks what a person typed as a name or mode, converts modes between text and bits, and words
 * the delete question. The functions keep no state; bad input comes back as a Validation error or,
 * from permissionBits(), as 0.
 */
#include "files/remote_ops_text.h"

#include "common/text.h"

namespace vx {

Result<std::string> validateNewName(std::string_view typed) {
    std::string name = trim(typed);
    if (name.empty()) return fail(ErrorCode::Validation, "name is required");
    if (name.find('/') != std::string::npos) return fail(ErrorCode::Validation, "a name cannot contain \"/\"");
    if (name == "." || name == "..") return fail(ErrorCode::Validation, "\".\" and \"..\" cannot be used as names");
    if (name.find('\0') != std::string::npos) return fail(ErrorCode::Validation, "a name cannot contain a zero byte");
    return name;
}

Result<uint32_t> parseOctalMode(std::string_view typed) {
    std::string t = trim(typed);
    uint32_t mode = 0;
    bool ok = t.size() == 3 || t.size() == 4;
    for (char c : t) {
        if (c < '0' || c > '7') ok = false;
        // Each digit adds three bits: "755" goes 7, 61, 493, which is 0755. A bad character still
        // runs through the sum, but `ok` keeps the result from being used.
        mode = mode * 8 + static_cast<uint32_t>(c - '0');
    }
    if (!ok) return fail(ErrorCode::Validation, "invalid mode " + quoted(t) + ": give three or four octal digits such as 755");
    return mode;
}

uint32_t permissionBits(std::string_view text) {
    if (text.size() != 10) return 0;
    uint32_t mode = 0;
    for (int i = 0; i < 9; ++i) {
        const char c = text[static_cast<size_t>(i) + 1];
        // Character 1 maps to bit 8 and character 9 to bit 0. Capital S and T mean the special bit
        // without execute, so they set nothing here: "-rwsr-xr-x" gives 04755 and "-rwSr--r--"
        // gives 04644.
        if (c != '-' && c != 'S' && c != 'T') mode |= 1u << (8 - i);
    }
    auto special = [&](size_t at, uint32_t bit, char letter) {
        if (text[at] == letter || text[at] == static_cast<char>(letter - 'a' + 'A')) mode |= bit;
    };
    special(3, 04000, 's');
    special(6, 02000, 's');
    special(9, 01000, 't');
    return mode;
}

std::string octalModeText(uint32_t mode) {
    // File type bits are dropped first, or they would force the longer format: 0100644 prints as
    // "644".
    mode &= 07777;
    return strprintf(mode > 0777 ? "%04o" : "%03o", mode);
}

namespace {

std::string items(int64_t n, const char* one, const char* many) {
    return strprintf("%lld %s", static_cast<long long>(n), n == 1 ? one : many);
}

}  // namespace

std::string deleteConfirmationText(const RemoteEntry& entry, const TreeCount& count) {
    if (!entry.isDir) {
        const char* kind = entry.isLink ? "link" : "file";
        std::string text = strprintf("Delete the %s %s?\n1 item will be deleted", kind, quoted(entry.path).c_str());
        return text + (entry.isLink ? " (the link only, not what it points to)." : ".");
    }
    std::string text = "Delete the folder " + quoted(entry.path) + " and everything in it?\n";
    // An incomplete count is a lower bound, and the sentence has to say so.
    text += count.complete ? "" : "At least ";
    text += items(count.total(), "item", "items") + " will be deleted: " + items(count.folders, "folder", "folders") + " and " +
            items(count.others, "file or link", "files or links") + " (the folder itself included).";
    if (!count.complete) text += "\nSome folders inside could not be read.";
    return text;
}

}  // namespace vx
