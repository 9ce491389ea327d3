// The page views this build provides. Each page's feature adds its factory
// here; pages without one show their placeholder.
#pragma once

#include "ui/pages.h"

namespace vx {

PageRegistry builtinPages();

}  // namespace vx
