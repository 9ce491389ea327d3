// A tiny real Debian package in a local file: apt source, so the package
// tests run the real apt-get through real sudo without the network. The
// repository is known to apt only while the object lives: the destructor
// purges the package if it is still installed and removes the source, its
// index files and the folder. Needs root.
#pragma once

#include <memory>
#include <string>

#include "admin/support/local_shell.h"
#include "common/error.h"

namespace vx::test {

class LocalAptRepo {
public:
    // Builds `package` (version 1.0, architecture all, one file under
    // /usr/share/doc) and makes apt read the repository's index.
    static Result<std::unique_ptr<LocalAptRepo>> create(const std::string& package);
    ~LocalAptRepo();

    const std::string& package() const { return package_; }
    // Whether dpkg reports the package as installed.
    bool installed() const;

private:
    LocalAptRepo() = default;
    std::string package_;
    std::string sourceFile_;
    TempDir dir_;
};

// Adds an apt source that cannot be read while the object lives, so that
// "apt-get update" fails for sure.
class BrokenAptSource {
public:
    BrokenAptSource();
    ~BrokenAptSource();

private:
    std::string sourceFile_;
};

}  // namespace vx::test
