// What the cron end-to-end tests change on this machine, put back by
// destructors also when an assertion ends a test early: the test user's
// crontab with the backups the writes leave in its home, and one uniquely
// named file in /etc/cron.d with its backups in /etc/cron.d.bak.
#pragma once

#include <string>
#include <vector>

#include "admin/support/local_shell.h"

namespace vx::test {

// Saves the test user's crontab, starts it from `initial` and removes its
// backups; the destructor restores the saved crontab and removes the
// backups again.
class TestUserCrontab {
public:
    explicit TestUserCrontab(const std::string& initial);
    ~TestUserCrontab();
    TestUserCrontab(const TestUserCrontab&) = delete;
    TestUserCrontab& operator=(const TestUserCrontab&) = delete;

    // `crontab -l` of the test user, read locally ("" when there is none).
    std::string read() const;
    // Installs `content` behind the application's back.
    void install(const std::string& content) const;
    // The contents of the backup files in the user's home, oldest name first.
    std::vector<std::string> backups() const;

private:
    std::string name_, home_, saved_;
    bool had_ = false;
    TempDir dir_;
};

// A file /etc/cron.d/vexarin-e2e-PID-N with `content` (mode 0644), removed
// with every backup of it by the destructor.
class CronDFile {
public:
    explicit CronDFile(const std::string& content);
    ~CronDFile();
    CronDFile(const CronDFile&) = delete;
    CronDFile& operator=(const CronDFile&) = delete;

    const std::string& path() const { return path_; }
    std::string key() const { return "file:" + path_; }
    std::string read() const;
    void write(const std::string& content) const;
    // Paths of the file's backups in /etc/cron.d.bak, where cron never
    // reads them.
    std::vector<std::string> backups() const;

private:
    std::string path_;
};

}  // namespace vx::test
