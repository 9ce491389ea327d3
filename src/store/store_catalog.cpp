// Task scripts and the software catalogue: the two server-independent
// lists.
#include "store/store.h"
#include "store/validate.h"

namespace vx {

// Sorted by creation time, with the id breaking ties, so rows created at the same moment keep a
// stable order.
Result<std::vector<TaskScript>> Store::listTaskScripts() {
    return read([](sql::Database& db) -> Result<std::vector<TaskScript>> {
        auto st = VX_TRY(db.prepare("SELECT id, name, script FROM task_scripts ORDER BY created_at, id"));
        // The braces below fill TaskScript by field order, so the SELECT's columns and the
        // struct's fields must change together.
        std::vector<TaskScript> out;
        while (VX_TRY(st.step())) out.push_back({st.columnInt(0), st.columnText(1), st.columnText(2)});
        return out;
    });
}

Result<TaskScript> Store::addTaskScript(std::string_view name, std::string_view script) {
    // The record starts with id 0 and trimmed text; the insert then supplies the real id, and the
    // caller gets back the text as stored, not as typed.
    TaskScript t = VX_TRY(validateTaskScript(name, script));
    // The row id is read inside the same operation as the INSERT, on the one writer thread, so no
    // other queued insert can slip in between and change it.
    t.id = VX_TRY(runWrite([t](sql::Database& db) {
        return db.insert("INSERT INTO task_scripts (name, script) VALUES (?, ?)", t.name, t.script);
    }));
    return t;
}

Result<TaskScript> Store::updateTaskScript(int64_t id, std::string_view name, std::string_view script) {
    TaskScript t = VX_TRY(validateTaskScript(name, script));
    // Has to be set before the lambda below copies `t`, since the UPDATE binds t.id from that
    // copy.
    t.id = id;
    int64_t n = VX_TRY(runWrite([t](sql::Database& db) {
        return db.execute("UPDATE task_scripts SET name = ?, script = ? WHERE id = ?", t.name, t.script, t.id);
    }));
    if (n == 0) return fail(ErrorCode::NotFound, "task not found");
    return t;
}

Status Store::deleteTaskScript(int64_t id) {
    return deleteRow("DELETE FROM task_scripts WHERE id = ?", id, "task not found");
}

Result<std::vector<SoftwarePackage>> Store::listSoftwarePackages() {
    return read([](sql::Database& db) -> Result<std::vector<SoftwarePackage>> {
        auto st = VX_TRY(db.prepare("SELECT id, name, package_name FROM software_packages ORDER BY created_at, id"));
        std::vector<SoftwarePackage> out;
        while (VX_TRY(st.step())) out.push_back({st.columnInt(0), st.columnText(1), st.columnText(2)});
        return out;
    });
}

// Blank names are refused on the caller's thread, before anything is queued, so bad input never
// takes up a place in the writer's queue.
Result<SoftwarePackage> Store::addSoftwarePackage(std::string_view name, std::string_view packageName) {
    SoftwarePackage p = VX_TRY(validateSoftwarePackage(name, packageName));
    p.id = VX_TRY(runWrite([p](sql::Database& db) {
        return db.insert("INSERT INTO software_packages (name, package_name) VALUES (?, ?)", p.name, p.packageName);
    }));
    return p;
}

Result<SoftwarePackage> Store::updateSoftwarePackage(int64_t id, std::string_view name, std::string_view packageName) {
    SoftwarePackage p = VX_TRY(validateSoftwarePackage(name, packageName));
    p.id = id;
    int64_t n = VX_TRY(runWrite([p](sql::Database& db) {
        return db.execute("UPDATE software_packages SET name = ?, package_name = ? WHERE id = ?", p.name,
                          p.packageName, p.id);
    }));
    // Zero matched rows is the only sign of a wrong id, as an UPDATE that matches nothing is no
    // error to SQLite.
    if (n == 0) return fail(ErrorCode::NotFound, "software package not found");
    return p;
}

Status Store::deleteSoftwarePackage(int64_t id) {
    return deleteRow("DELETE FROM software_packages WHERE id = ?", id, "software package not found");
}

}  // namespace vx
