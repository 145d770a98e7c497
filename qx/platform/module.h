// Module records: what a linked module (the library, or a part of the
// application) contributes to the process once it is initialised, namely its
// run-time classes, found by name for dynamic creation, and its menu
// resources, found by number. Initialised modules form one chain, searched in
// the order in which they were initialised; the first match wins.
#ifndef QX_PLATFORM_MODULE_H_
#define QX_PLATFORM_MODULE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "qx/platform/object.h"

namespace qx {

// One command of a popup menu.
struct MenuItem {
  std::string text;  // "&" marks the mnemonic, as menus show it
  uint32_t command;  // the command id the item sends
};

// One popup of a menu bar, with its items in display order.
struct MenuPopup {
  std::string text;
  std::vector<MenuItem> items;
};

// A menu resource: a menu bar of popups.
struct MenuResource {
  uint32_t id;
  std::vector<MenuPopup> popups;
};

// A module's run-time classes and resources. The record is filled by the
// module's start-up and belongs to the module (usually a static object); it
// must live as long as the process uses the module.
struct ModuleRecord {
  const char* name = "";
  std::vector<const RuntimeClass*> classes;
  std::vector<MenuResource> menus;
};

// Links record into the chain of modules unless it is linked already;
// returns 1 when it was linked now, 0 when it already was.
int AddModule(const ModuleRecord* record);
// The first menu with this id in the chain; null when there is none.
const MenuResource* FindMenuResource(uint32_t id);

}  // namespace qx

#endif  // QX_PLATFORM_MODULE_H_
