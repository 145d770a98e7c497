// The library's start-up as a module of the application: the application
// calls InitQxModule once when it starts (later calls do nothing), which
// links the "qx" module record into the chain of modules, so that the
// library's run-time classes can be found by name (a layout view can be
// created from "CqxCpLayoutView") and its one resource, the frame menu of
// layout views, by number.
#ifndef QX_DIAGNOSTICS_MODULE_H_
#define QX_DIAGNOSTICS_MODULE_H_

#include <cstdint>

#include "qx/platform/module.h"

namespace qx {

// Menu 129: a popup "File" with the item "&Close Layout", which sends the
// close-file command.
constexpr uint32_t kLayoutViewMenu = 129;
constexpr uint32_t kCommandCloseFile = 0xE102;

// The library's module record.
const ModuleRecord& QxModule();
// Links QxModule() into the chain of modules unless it is linked already.
// The result is always 1.
int InitQxModule();

}  // namespace qx

#endif  // QX_DIAGNOSTICS_MODULE_H_
