#include "app/page_registry.h"

namespace vx {

PageRegistry builtinPages() {
    PageRegistry pages;
    return pages;
}

}  // namespace vx
