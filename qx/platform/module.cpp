/*
 * Holds the chain of module records in one vector made on first use. AddModule appends each record
 * once, and both lookups walk the modules in chain order and return the first match.
 */
#include "qx/platform/module.h"

#include <algorithm>
#include <cstring>

namespace qx {
namespace {

std::vector<const ModuleRecord*>& Chain() {
  static std::vector<const ModuleRecord*> chain;
  return chain;
}

}  // namespace

int AddModule(const ModuleRecord* record) {
  if (record == nullptr) return 0;
  auto& chain = Chain();
  // Records are compared by address, so two distinct records with equal contents both get linked.
  if (std::find(chain.begin(), chain.end(), record) != chain.end()) return 0;
  chain.push_back(record);
  return 1;
}

const MenuResource* FindMenuResource(uint32_t id) {
  for (const ModuleRecord* module : Chain()) {
    for (const MenuResource& menu : module->menus) {
      if (menu.id == id) return &menu;
    }
  }
  return nullptr;
}

const RuntimeClass* RuntimeClass::FromName(const char* name) {
  if (name == nullptr) return nullptr;
  for (const ModuleRecord* module : Chain()) {
    for (const RuntimeClass* cls : module->classes) {
      if (cls != nullptr && std::strcmp(cls->name, name) == 0) return cls;
    }
  }
  return nullptr;
}

}  // namespace qx
