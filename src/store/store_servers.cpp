// Server rows: listing with secrets revealed, changes with secrets
// protected before they are queued for the writer.
#include "common/logger.h"
#include "common/text.h"
#include "store/server_tags.h"
#include "store/store.h"
#include "store/validate.h"

namespace vx {

// Works on its own copy, so the caller's record keeps its plain text. Both values are sealed
// before either field is replaced, and a failure returns an error naming the server, so a
// half-protected record never gets out.
Result<Server> Store::protectSecrets(Server s) {
    auto password = secrets_.protect(s.password);
    if (!password) return std::unexpected(password.error().wrap("protect password of " + s.userLabel()));
    auto key = secrets_.protect(s.privateKey);
    if (!key) return std::unexpected(key.error().wrap("protect private key of " + s.userLabel()));
    s.password = std::move(*password);
    s.privateKey = std::move(*key);
    return s;
}

// A value that cannot be decrypted is left as it is in the database and
// reported on the record, so one bad row never hides the other servers.
void Store::revealSecrets(Server& s) {
    std::vector<std::string> failed;
    std::string cause;
    // Handles one field: on success the plain text replaces the stored form, on failure the field
    // is blanked, its flag set and its name noted for the message. The other field is still tried.
    auto reveal = [&](std::string& field, bool& unreadable, const char* what) {
        auto plain = secrets_.reveal(field);
        if (plain) {
            field = std::move(*plain);
            return;
        }
        // Blanked so that the sealed text cannot be mistaken for the real password or key.
        field.clear();
        unreadable = true;
        failed.emplace_back(what);
        // When both fields fail, the later one wins, so the message ends with the private key's
        // cause.
        cause = plain.error().message;
    };
    reveal(s.password, s.passwordUnreadable, "password");
    reveal(s.privateKey, s.privateKeyUnreadable, "private key");
    if (failed.empty()) return;
    // With both unreadable this gives "password and private key"; with one, just that name.
    std::string which = failed.size() == 2 ? failed[0] + " and " + failed[1] : failed[0];
    s.secretError = "cannot decrypt the stored " + which + " of " + s.userLabel() + ": " + cause;
    // Lists may run on several threads at once, so the set needs its own lock. insert().second is
    // true only the first time an id is added: a server that fails on ten listings is logged once,
    // while secretError is set on all ten.
    std::lock_guard lock(loggedMu_);
    if (loggedSecretFailures_.insert(s.id).second) appLogf("listServers: %s", s.secretError.c_str());
}

Result<std::vector<Server>> Store::listServers() {
    auto rows = VX_TRY(listServersSealed());
    // Runs after the read connection has been given back, so slow decryption does not hold a
    // pooled connection.
    revealSecrets(rows);
    return rows;
}

void Store::revealSecrets(std::vector<Server>& sealedRows) {
    for (auto& s : sealedRows) revealSecrets(s);
}

Result<std::vector<Server>> Store::listServersSealed() {
    return read([](sql::Database& db) -> Result<std::vector<Server>> {
        // The column numbers below follow this list, so a new column belongs at the end, or every
        // index after it must shift.
        auto st = VX_TRY(db.prepare(
            "SELECT id, friendly_name, public_key, private_key, host, username, password, key_enabled, key_file, tags, jump_host "
            "FROM servers ORDER BY host, username"));
        std::vector<Server> out;
        while (VX_TRY(st.step())) {
            Server s;
            s.id = st.columnInt(0);
            s.friendlyName = st.columnText(1);
            s.publicKey = st.columnText(2);
            s.privateKey = st.columnText(3);
            s.host = st.columnText(4);
            s.username = st.columnText(5);
            s.password = st.columnText(6);
            s.keyEnabled = st.columnInt(7) == 1;
            s.keyFile = st.columnText(8);
            s.tags = tagsFromColumn(st.columnText(9));
            s.jumpHost = st.columnText(10);
            out.push_back(std::move(s));
        }
        return out;
    });
}

namespace {

// The database's "UNIQUE constraint failed" said in the user's terms.
Error duplicateServerOr(Error error, const Server& s) {
    // ErrorCode::Database covers every SQLite failure, so the message text is what tells a
    // duplicate from, say, a full disk. Other errors pass through unchanged.
    if (error.is(ErrorCode::Database) && error.message.find("UNIQUE constraint failed") != std::string::npos)
        return Error(ErrorCode::Validation, "A server for " + s.username + "@" + s.networkAddress() + " already exists.");
    return error;
}

}  // namespace

Result<Server> Store::addServer(std::string_view friendlyName, std::string_view publicKey,
                                std::string_view privateKey, std::string_view host, std::string_view username,
                                std::string_view password, std::string_view keyFile, std::string_view jumpHost) {
    Server s = VX_TRY(validateServerInput(friendlyName, publicKey, privateKey, host, username, password, keyFile));
    s.jumpHost = VX_TRY(validateJumpHost(jumpHost));
    // Two records from here on: `stored` holds the sealed secrets and goes to the writer, while
    // `s` keeps the plain ones for the caller. Sealing here also keeps that work off the writer
    // thread.
    Server stored = VX_TRY(protectSecrets(s));
    // key_enabled is written as 0, matching the false in the validated record. Tags are not named,
    // so the column takes its default.
    auto id = runWrite([stored](sql::Database& db) {
        return db.insert(
            "INSERT INTO servers (friendly_name, public_key, private_key, host, username, password, key_enabled, "
            "key_file, jump_host) VALUES (?, ?, ?, ?, ?, ?, 0, ?, ?)",
            stored.friendlyName, stored.publicKey, stored.privateKey, stored.host, stored.username, stored.password,
            stored.keyFile, stored.jumpHost);
    });
    if (!id) return std::unexpected(duplicateServerOr(id.error(), s));
    s.id = *id;
    return s;
}

Result<Server> Store::updateServer(int64_t id, std::string_view friendlyName, std::string_view publicKey,
                                   std::string_view privateKey, std::string_view host, std::string_view username,
                                   std::string_view password, std::string_view keyFile,
                                   std::optional<std::string_view> jumpHost) {
    Server s = VX_TRY(validateServerInput(friendlyName, publicKey, privateKey, host, username, password, keyFile));
    // An absent jump host and a blank one differ: nullopt keeps the stored value, while "" passes
    // validation as empty text and clears it.
    if (jumpHost) s.jumpHost = VX_TRY(validateJumpHost(*jumpHost));
    Server stored = VX_TRY(protectSecrets(s));
    const bool keepJump = !jumpHost;
    // The flag picks between two fixed statements that differ only in jump_host. In both, the
    // placeholders follow the order of the arguments, with the id last for the WHERE.
    auto changed = runWrite([stored, id, keepJump](sql::Database& db) -> Result<int64_t> {
        if (keepJump)
            return db.execute(
                "UPDATE servers SET friendly_name = ?, public_key = ?, private_key = ?, host = ?, username = ?, "
                "password = ?, key_enabled = 0, key_file = ? WHERE id = ?",
                stored.friendlyName, stored.publicKey, stored.privateKey, stored.host, stored.username,
                stored.password, stored.keyFile, id);
        return db.execute(
            "UPDATE servers SET friendly_name = ?, public_key = ?, private_key = ?, host = ?, username = ?, "
            "password = ?, key_enabled = 0, key_file = ?, jump_host = ? WHERE id = ?",
            stored.friendlyName, stored.publicKey, stored.privateKey, stored.host, stored.username, stored.password,
            stored.keyFile, stored.jumpHost, id);
    });
    // Changing host or user name to a pair another server holds breaks the same constraint as an
    // insert, so the error gets the same wording.
    if (!changed) return std::unexpected(duplicateServerOr(changed.error(), s));
    const int64_t n = *changed;
    if (n == 0) return fail(ErrorCode::NotFound, "server not found");
    s.id = id;
    if (keepJump) {
        // The caller left the jump host alone: give back the stored one.
        s.jumpHost = VX_TRY(read([id](sql::Database& db) -> Result<std::string> {
            auto st = VX_TRY(db.prepare("SELECT jump_host FROM servers WHERE id = ?"));
            VX_TRY_VOID(st.bind(1, id));
            // The update has finished by now, but another caller may have deleted the server
            // since; no row then gives a blank jump host instead of an error.
            return VX_TRY(st.step()) ? st.columnText(0) : std::string();
        }));
    }
    return s;
}

// addServer and updateServer both write key_enabled as 0, so a caller that wants it on must call
// this after them.
Status Store::updateServerKeyEnabled(int64_t id, bool enabled) {
    VX_TRY(runWrite([id, enabled](sql::Database& db) {
        return db.execute("UPDATE servers SET key_enabled = ? WHERE id = ?", enabled ? 1 : 0, id);
    }));
    return {};
}

Result<std::vector<std::string>> Store::updateServerTags(int64_t id, const std::vector<std::string>& tags) {
    auto stored = VX_TRY(normaliseTags(tags));
    // The column text is built while the lambda is created, on the caller's thread, and the lambda
    // owns it. `stored` stays here to be returned, so the caller sees the normalised tags.
    int64_t n = VX_TRY(runWrite([id, text = tagsColumnText(stored)](sql::Database& db) {
        return db.execute("UPDATE servers SET tags = ? WHERE id = ?", text, id);
    }));
    if (n == 0) return fail(ErrorCode::NotFound, "server not found");
    return stored;
}

Status Store::deleteServer(int64_t id) {
    // All three deletes share one operation, so no queued bookmark insert can run between them. A
    // failing bookmark delete returns early and leaves the server row in place, so the call can be
    // repeated.
    int64_t n = VX_TRY(runWrite([id](sql::Database& db) -> Result<int64_t> {
        VX_TRY(db.execute("DELETE FROM shell_bookmarks WHERE server_id = ?", id));
        VX_TRY(db.execute("DELETE FROM file_bookmarks WHERE server_id = ?", id));
        // Only this count is returned, so a server without bookmarks still counts as found, and
        // leftover bookmarks of a missing server do not.
        return db.execute("DELETE FROM servers WHERE id = ?", id);
    }));
    if (n == 0) return fail(ErrorCode::NotFound, "server not found");
    return {};
}

}  // namespace vx
