/*
 * Builds the library's module record once and links it into the application's chain of modules.
 */
#include "qx/diagnostics/module.h"

#include "qx/diagnostics/cp_layout_view.h"
#include "qx/image/mev_exception.h"
#include "qx/layout/field_layout.h"
#include "qx/platform/view.h"

namespace qx {

const ModuleRecord& QxModule() {
  // The function-local static is built by the lambda on the first call only, so there is one
  // record and its address stays valid after AddModule keeps it.
  static const ModuleRecord record = [] {
    ModuleRecord r;
    r.name = "qx";
    r.classes = {
        Object::GetThisClass(),
        Exception::GetThisClass(),
        View::GetThisClass(),
        TreeView::GetThisClass(),
        Document::GetThisClass(),
        CqxMevException::GetThisClass(),
        CqxFieldLayout::GetThisClass(),
        CqxNumFieldLayout::GetThisClass(),
        CqxCharFieldLayout::GetThisClass(),
        CqxStrFieldLayout::GetThisClass(),
        CqxCpLayoutView::GetThisClass(),
    };
    r.menus = {{kLayoutViewMenu, {{"File", {{"&Close Layout", kCommandCloseFile}}}}}};
    return r;
  }();
  return record;
}

int InitQxModule() {
  // The address of the same static record is passed on every call.
  AddModule(&QxModule());
  return 1;
}

}  // namespace qx
