#include "qx/records/internal/field_name.h"

#include <mutex>
#include <unordered_set>

#include "qx/image/string_resources.h"

namespace qx {
namespace {

// The innermost open scope of this thread, or null.
thread_local FieldNameScope* t_scope = nullptr;
// Non-zero while FieldName asks the host for a name on this thread.
thread_local int t_loadingName = 0;

// The host's text of nameId, asked as a field name.
std::string LoadName(uint32_t nameId) {
  struct Loading {
    Loading() { ++t_loadingName; }
    ~Loading() { --t_loadingName; }
  } loading;
  return LoadResourceText(nameId);
}

}  // namespace

bool LoadingFieldName() { return t_loadingName != 0; }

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
  if (scope == nullptr) return SharedFieldName(LoadName(nameId));
  const std::string* name = nullptr;
  if (scope->m_names.Lookup(nameId, name)) return name;
  // Stored after the host has answered, which might make field values too.
  name = SharedFieldName(LoadName(nameId));
  scope->m_names.SetAt(nameId, name);
  return name;
}

FieldNameScope::FieldNameScope() : m_outer(t_scope) { t_scope = this; }

FieldNameScope::~FieldNameScope() { t_scope = m_outer; }

}  // namespace qx
