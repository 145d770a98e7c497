#include "qx/records/internal/field_name.h"

#include <deque>
#include <mutex>
#include <unordered_map>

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

namespace {

// Every shared text by its number, and the number of each text. Never
// shrinks, and never destroyed, so a field value may refer to a text for as
// long as it likes; a deque never moves what it holds.
struct NameTable {
  std::mutex mutex;
  std::deque<std::string> texts{std::string()};
  std::unordered_map<std::string, uint32_t> numbers{{std::string(), 0}};
};

NameTable& Names() {
  static NameTable* const table = new NameTable;
  return *table;
}

}  // namespace

uint32_t SharedFieldName(const std::string& text) {
  NameTable& table = Names();
  const std::lock_guard<std::mutex> lock(table.mutex);
  const auto found = table.numbers.find(text);
  if (found != table.numbers.end()) return found->second;
  const auto number = static_cast<uint32_t>(table.texts.size());
  table.texts.push_back(text);
  table.numbers.emplace(text, number);
  return number;
}

const std::string& FieldNameText(uint32_t name) {
  NameTable& table = Names();
  const std::lock_guard<std::mutex> lock(table.mutex);
  // Numbers come from SharedFieldName only; an unknown one reads as "".
  return name < table.texts.size() ? table.texts[name] : table.texts[0];
}

uint32_t FieldName(uint32_t nameId) {
  FieldNameScope* const scope = t_scope;
  if (scope == nullptr) return SharedFieldName(LoadName(nameId));
  const uint32_t slot = nameId % FieldNameScope::kRecent;
  const uint64_t recentId = uint64_t{nameId} + 1;
  if (scope->m_recentIds[slot] == recentId) return scope->m_recentNames[slot];
  uint32_t name = 0;
  if (!scope->m_names.Lookup(nameId, name)) {
    // Stored after the host has answered, which might make field values too.
    name = SharedFieldName(LoadName(nameId));
    scope->m_names.SetAt(nameId, name);
  }
  scope->m_recentIds[slot] = recentId;
  scope->m_recentNames[slot] = name;
  return name;
}

FieldNameScope::FieldNameScope() : m_outer(t_scope) { t_scope = this; }

FieldNameScope::~FieldNameScope() { t_scope = m_outer; }

}  // namespace qx
