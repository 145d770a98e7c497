#include "qx/records/internal/field_name.h"

#include <mutex>
#include <unordered_set>

#include "qx/image/string_resources.h"

namespace qx {
namespace {

// The innermost open scope of this thread, or null.
thread_local FieldNameScope* t_scope = nullptr;

}  // namespace

const std::string* SharedFieldName(const std::string& text) {
  // Node-based, so a stored text never moves; never shrinks, so it is never
  // destroyed while a field value can refer to it.
  static std::mutex mutex;
  static std::unordered_set<std::string>* const texts = new std::unordered_set<std::string>;
  const std::lock_guard<std::mutex> lock(mutex);
  return &*texts->insert(text).first;
}

const std::string* FieldName(uint32_t nameId) {
  FieldNameScope* const scope = t_scope;
  if (scope == nullptr) return SharedFieldName(LoadResourceText(nameId));
  const std::string* name = nullptr;
  if (scope->m_names.Lookup(nameId, name)) return name;
  // Stored after the host has answered, which might make field values too.
  name = SharedFieldName(LoadResourceText(nameId));
  scope->m_names.SetAt(nameId, name);
  return name;
}

FieldNameScope::FieldNameScope() : m_outer(t_scope) { t_scope = this; }

FieldNameScope::~FieldNameScope() { t_scope = m_outer; }

}  // namespace qx
