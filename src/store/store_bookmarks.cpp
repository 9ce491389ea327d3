// Shell and file bookmarks: one layout, two tables, so one set of helpers
// takes the table's fixed statements.
#include "store/store.h"
#include "store/validate.h"

namespace vx {

// Rows are read by position, so a statement passed here must select id, server_id, name and path
// in that order and take the server id as its one parameter. A server without bookmarks gives an
// empty list, not an error.
Result<std::vector<Bookmark>> Store::listBookmarks(const char* sql, int64_t serverId) {
    return read([&](sql::Database& db) -> Result<std::vector<Bookmark>> {
        auto st = VX_TRY(db.prepare(sql));
        VX_TRY_VOID(st.bindAll(serverId));
        std::vector<Bookmark> out;
        while (VX_TRY(st.step())) out.push_back({st.columnInt(0), st.columnInt(1), st.columnText(2), st.columnText(3)});
        return out;
    });
}

Result<Bookmark> Store::addBookmark(const char* sql, int64_t serverId, std::string_view name, std::string_view path) {
    Bookmark b = VX_TRY(validateBookmark(serverId, name, path));
    // `b` is captured by value because WritePipeline::run can return on close while the writer is
    // still inside the operation, so a reference to this frame could dangle. `sql` is copied only
    // as a pointer and therefore has to be a literal.
    b.id = VX_TRY(runWrite([sql, b](sql::Database& db) { return db.insert(sql, b.serverId, b.name, b.path); }));
    return b;
}

Result<std::vector<ShellBookmark>> Store::listShellBookmarks(int64_t serverId) {
    return listBookmarks(
        "SELECT id, server_id, name, path FROM shell_bookmarks WHERE server_id = ? ORDER BY created_at, id", serverId);
}

Result<ShellBookmark> Store::addShellBookmark(int64_t serverId, std::string_view name, std::string_view path) {
    return addBookmark("INSERT INTO shell_bookmarks (server_id, name, path) VALUES (?, ?, ?)", serverId, name, path);
}

Status Store::deleteShellBookmark(int64_t id) {
    // deleteRow turns a count of 0 into NotFound, so deleting the same id twice fails the second
    // time.
    return deleteRow("DELETE FROM shell_bookmarks WHERE id = ?", id, "bookmark not found");
}

Result<std::vector<FileBookmark>> Store::listFileBookmarks(int64_t serverId) {
    return listBookmarks(
        "SELECT id, server_id, name, path FROM file_bookmarks WHERE server_id = ? ORDER BY created_at, id", serverId);
}

Result<FileBookmark> Store::addFileBookmark(int64_t serverId, std::string_view name, std::string_view path) {
    return addBookmark("INSERT INTO file_bookmarks (server_id, name, path) VALUES (?, ?, ?)", serverId, name, path);
}

Result<FileBookmark> Store::updateFileBookmark(int64_t id, std::string_view name, std::string_view path) {
    if (id == 0) return fail(ErrorCode::Validation, "bookmark is required");
    // An update gets no server id, so only the two text fields are checked and serverId stays 0 in
    // the record returned.
    Bookmark b = VX_TRY(validateBookmarkFields(name, path));
    b.id = id;
    int64_t n = VX_TRY(runWrite([b](sql::Database& db) {
        return db.execute("UPDATE file_bookmarks SET name = ?, path = ? WHERE id = ?", b.name, b.path, b.id);
    }));
    // SQLite counts the rows matched by WHERE even when the new values equal the old, so 0 means
    // that no bookmark has this id.
    if (n == 0) return fail(ErrorCode::NotFound, "bookmark not found");
    return b;
}

Status Store::deleteFileBookmark(int64_t id) {
    return deleteRow("DELETE FROM file_bookmarks WHERE id = ?", id, "bookmark not found");
}

}  // namespace vx
