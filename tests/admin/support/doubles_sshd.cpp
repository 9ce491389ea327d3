/*
 * Prepares a folder of links to the chosen doubles and starts the test sshd with that folder
 * leading its PATH; the sessions use the links, so `shared` must outlive the server.
 */
#include "admin/support/doubles_sshd.h"

#include <sys/stat.h>

#include <filesystem>

namespace vx::test {

Result<std::unique_ptr<SshTestServer>> startSshdWithDoubles(const TempDir& shared,
                                                            const std::vector<std::string>& doubles,
                                                            const std::vector<std::string>& env) {
    chmod(shared.path().c_str(), 0777);
    const std::string bin = shared.file("bin");
    std::error_code ec;
    std::filesystem::create_directories(bin, ec);
    if (ec) return fail(ErrorCode::Generic, "create " + bin + ": " + ec.message());
    for (const auto& name : doubles) {
        // An existing link is an error, so a folder serves one call per double.
        std::filesystem::create_symlink(doublesPath() + "/" + name, bin + "/" + name, ec);
        if (ec) return fail(ErrorCode::Generic, "link double " + name + ": " + ec.message());
    }
    // Blanks separate the words on this line, so a value with a blank needs its own quotes.
    std::string setEnv = "SetEnv PATH=" + bin + ":/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
    for (const auto& word : env) setEnv += " " + word;
    return SshTestServer::start({.extraConfig = {setEnv}});
}

}  // namespace vx::test
