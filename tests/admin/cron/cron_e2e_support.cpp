/*
 * Puts a crontab or a cron.d file in place for one test and undoes it in the destructor, working
 * on the machine's real cron state. Both classes find backups by listing a folder for a name
 * prefix, so a backup belongs to a test by its name alone. Errors on opening a folder or deleting
 * a file land in an error_code that is dropped, so a missing folder counts as holding no backups.
 */
#include "admin/cron/cron_e2e_support.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "admin/support/local_runner.h"
#include "common/text.h"
#include "support/ssh_test_server.h"

namespace vx::test {
namespace {

namespace fs = std::filesystem;

// Oldest first: backups of one second differ by a number, not in name order.
std::vector<std::string> sortedFiles(const std::string& dir, const std::string& prefix) {
    std::vector<std::pair<fs::file_time_type, std::string>> found;
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(dir, ec))
        if (f.path().filename().string().starts_with(prefix)) found.emplace_back(f.last_write_time(ec), f.path().string());
    std::ranges::sort(found);
    std::vector<std::string> out;
    for (auto& [time, path] : found) out.push_back(std::move(path));
    return out;
}

void removeAll(const std::vector<std::string>& paths) {
    std::error_code ec;
    for (const auto& p : paths) fs::remove(p, ec);
}

}  // namespace

TestUserCrontab::TestUserCrontab(const std::string& initial) : name_(testUser().name) {
    if (const passwd* pw = getpwnam(name_.c_str())) home_ = pw->pw_dir;
    auto saved = runLocal("crontab -u " + shellQuote(name_) + " -l 2>/dev/null");
    // No crontab and an empty one are kept apart: the destructor removes the table in the first
    // case and reinstalls the saved text in the second.
    had_ = saved.has_value();
    saved_ = saved.value_or("");
    // Leftovers of an earlier run have to go first, or backups() would count them as this test's.
    removeAll(sortedFiles(home_, ".tarnvelle_crontab."));
    install(initial);
}

TestUserCrontab::~TestUserCrontab() {
    if (had_) install(saved_);
    else (void)runLocal("crontab -u " + shellQuote(name_) + " -r 2>/dev/null || true");
    removeAll(sortedFiles(home_, ".tarnvelle_crontab."));
}

std::string TestUserCrontab::read() const {
    return runLocal("crontab -u " + shellQuote(name_) + " -l 2>/dev/null || true").value_or("");
}

void TestUserCrontab::install(const std::string& content) const {
    dir_.write("table", content);
    (void)runLocal("crontab -u " + shellQuote(name_) + " " + shellQuote(dir_.file("table")));
}

std::vector<std::string> TestUserCrontab::backups() const {
    std::vector<std::string> out;
    for (const auto& p : sortedFiles(home_, ".tarnvelle_crontab.")) out.push_back(readFile(p));
    return out;
}

CronDFile::CronDFile(const std::string& content) {
    static std::atomic<int> next{0};
    path_ = strprintf("/etc/cron.d/vexarin-e2e-%d-%d", static_cast<int>(getpid()), next++);
    write(content);
    // Set explicitly so that the umask does not decide the mode, which a test later expects to
    // find unchanged.
    fs::permissions(path_, fs::perms(0644));
}

// The backup folder comes last because remove() takes a folder only when it is empty.
CronDFile::~CronDFile() {
    removeAll(backups());
    removeAll(sortedFiles("/etc/cron.d", fs::path(path_).filename().string() + ".bak."));
    std::error_code ec;
    fs::remove(path_, ec);
    fs::remove("/etc/cron.d.bak", ec);  // only when no other backup is in it
}

std::string CronDFile::read() const { return readFile(path_); }
void CronDFile::write(const std::string& content) const { writeFile(path_, content); }

std::vector<std::string> CronDFile::backups() const {
    return sortedFiles("/etc/cron.d.bak", fs::path(path_).filename().string() + ".bak.");
}

}  // namespace vx::test
