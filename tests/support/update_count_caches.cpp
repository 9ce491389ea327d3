/*
 * Records at construction which cache folders are absent from the homes of root and the test user,
 * and uses that record later to decide what may be deleted. An object must therefore exist before
 * the first probe runs, or folders the probe made would count as already there. Removal first
 * waits for the lock files to go, then deletes.
 */
#include "support/update_count_caches.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "support/ssh_test_server.h"

namespace vx::test {

namespace fs = std::filesystem;

UpdateCountCaches::UpdateCountCaches() {
    for (const std::string& login : {std::string("root"), testUser().name}) {
        const passwd* pw = ::getpwnam(login.c_str());
        if (!pw || !pw->pw_dir || !*pw->pw_dir) continue;
        Home h;
        h.cache = std::string(pw->pw_dir) + "/.cache";
        std::error_code ec;
        h.madeCache = !fs::exists(h.cache, ec);
        h.madeVexarin = !fs::exists(h.cache + "/vexarin", ec);
        // Both logins can share one home, for example when the test user is root; it is noted
        // once.
        if (std::ranges::none_of(homes_, [&](const Home& o) { return o.cache == h.cache; })) homes_.push_back(h);
    }
}

UpdateCountCaches::~UpdateCountCaches() { remove(); }

void UpdateCountCaches::remove() {
    // A recount holds updates.lock until it has written its count.
    const auto deadline = std::chrono::steady_clock::now() + kRecountWait;
    for (const Home& h : homes_) {
        std::error_code ec;
        while (fs::exists(h.cache + "/vexarin/updates.lock", ec) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (const Home& h : homes_) {
        std::error_code ec;
        const fs::path dir = h.cache + "/vexarin";
        if (h.madeVexarin) {
            fs::remove_all(dir, ec);
        } else if (fs::is_directory(dir, ec)) {
            for (const auto& entry : fs::directory_iterator(dir, ec)) {
                const std::string name = entry.path().filename().string();
                if (name == "updates" || name.starts_with("updates.")) fs::remove_all(entry.path(), ec);
            }
        }
        // ~/.cache only when this made it and nothing else went in.
        if (h.madeCache) fs::remove(h.cache, ec);
    }
}

}  // namespace vx::test
