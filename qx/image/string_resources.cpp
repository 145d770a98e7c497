/*
 * Loads an application text by number through the current host.
 */
#include "qx/image/string_resources.h"

#include "qx/platform/host.h"

namespace qx {

std::string LoadResourceText(uint32_t id) { return CurrentHost().LoadText(id); }

}  // namespace qx
