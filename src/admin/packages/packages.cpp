#include "admin/packages/packages.h"

#include "common/text.h"

namespace vx {
namespace {

bool alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

Result<std::string> aptPackageScript(std::string_view verb, std::string_view packageName) {
    VX_TRY_VOID(validatePackageName(packageName));
    return "DEBIAN_FRONTEND=noninteractive apt-get " + std::string(verb) + " -y " + shellQuote(trim(packageName)) +
           "\n";
}

}  // namespace

Status validatePackageName(std::string_view packageName) {
    std::string name = trim(packageName);
    if (name.empty()) return fail(ErrorCode::Validation, "package name is required");
    // apt-get would read it as an option; everything else reaches apt-get
    // as one quoted word, so "pkg:i386" and "pkg=1.2" work.
    if (name.front() == '-')
        return fail(ErrorCode::Validation, "invalid package name " + quoted(name) + ": it must not begin with '-'");
    return {};
}

Result<std::string> aptInstallScript(std::string_view packageName) { return aptPackageScript("install", packageName); }

Result<std::string> aptRemoveScript(std::string_view packageName) { return aptPackageScript("remove", packageName); }

std::string aptPackageHeader(std::string_view packageName, bool install) {
    return "$ apt-get " + std::string(install ? "install" : "remove") + " " + std::string(packageName) + "\n\n";
}

AptCommand aptUpdateCommand() { return {"apt-get update", "DEBIAN_FRONTEND=noninteractive apt-get update\n"}; }

AptCommand aptUpgradeCommand() { return {"apt-get upgrade -y", "DEBIAN_FRONTEND=noninteractive apt-get upgrade -y\n"}; }

}  // namespace vx
