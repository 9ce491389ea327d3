// Core texts are UTF-8 std::string; widgets take QString.
#pragma once

#include <QString>

#include <string>

namespace vx {

inline QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace vx
