/*
 * Turns raw text from the caller into records that are ready to store, or into the first
 * validation error met. Fields are trimmed before they are checked, so input of spaces alone
 * counts as missing. The functions keep no state and touch no database, which lets the store call
 * them on any thread before it queues a write. Records come back with id 0, and the store fills in
 * the real one.
 */
#include "store/validate.h"

#include "common/text.h"
#include "store/server_address_check.h"

namespace vx {

Result<Server> validateServerInput(std::string_view friendlyName, std::string_view publicKey,
                                   std::string_view privateKey, std::string_view host,
                                   std::string_view username, std::string_view password,
                                   std::string_view keyFile) {
    Server s;
    s.friendlyName = trim(friendlyName);
    s.publicKey = trim(publicKey);
    s.privateKey = trim(privateKey);
    s.host = trim(host);
    s.username = trim(username);
    s.password = std::string(password);
    s.keyFile = trim(keyFile);
    if (s.host.empty()) return fail(ErrorCode::Validation, "host or IP is required");
    if (s.username.empty()) return fail(ErrorCode::Validation, "username is required");
    // Comes last, so that a blank host gets the plainer "required" message and the address check
    // sees only trimmed, non-empty text.
    VX_TRY_VOID(checkServerAddress(s.host));
    return s;
}

Result<std::string> validateJumpHost(std::string_view jumpHost) {
    std::string text = trim(jumpHost);
    // Blank is valid and means no jump host; without this return it would fail below as an empty
    // entry.
    if (text.empty()) return text;
    std::string out;
    for (const auto& part : splitOn(text, ',')) {
        std::string hop = trim(part);
        // "a, ,b" fails here: its middle part trims to nothing.
        if (hop.empty()) return fail(ErrorCode::Validation, "jump host list has an empty entry");
        // Looks at the trimmed entry, so it concerns characters left inside it, as in "a\tb".
        if (hop.find_first_of("\t\r\n") != std::string::npos)
            return fail(ErrorCode::Validation, "jump host must be one line");
        // The comma goes before every entry but the first: " a , b " gives "a", then "a,b".
        out += (out.empty() ? "" : ",") + hop;
    }
    return out;
}

Result<TaskScript> validateTaskScript(std::string_view name, std::string_view script) {
    TaskScript t{0, trim(name), trim(script)};
    if (t.name.empty()) return fail(ErrorCode::Validation, "task name is required");
    if (t.script.empty()) return fail(ErrorCode::Validation, "task script is required");
    return t;
}

Result<SoftwarePackage> validateSoftwarePackage(std::string_view name, std::string_view packageName) {
    SoftwarePackage p{0, trim(name), trim(packageName)};
    if (p.name.empty()) return fail(ErrorCode::Validation, "software name is required");
    if (p.packageName.empty()) return fail(ErrorCode::Validation, "package name is required");
    return p;
}

Result<Bookmark> validateBookmark(int64_t serverId, std::string_view name, std::string_view path) {
    // Checked before the texts, so a missing server is reported even when the name is blank too.
    if (serverId == 0) return fail(ErrorCode::Validation, "server is required");
    Bookmark b = VX_TRY(validateBookmarkFields(name, path));
    b.serverId = serverId;
    return b;
}

Result<Bookmark> validateBookmarkFields(std::string_view name, std::string_view path) {
    Bookmark b{0, 0, trim(name), trim(path)};
    if (b.name.empty()) return fail(ErrorCode::Validation, "bookmark name is required");
    if (b.path.empty()) return fail(ErrorCode::Validation, "bookmark path is required");
    return b;
}

}  // namespace vx
