/*
 * Implements the public Layout over one shared, indexed LayoutData built by the internal layout
 * document reader. Every construction path ends in FromDocument: a layout made from a CqxCpLayout
 * is written out as a document and read back, so it passes the same checks as any document and
 * writes back as one. The accessors only read the shared data's fields and index maps. Lookups
 * answer null, or an empty name, when a block, field or key is absent.
 */
#include "qx/codec/layout.h"

#include <set>

#include "qx/codec/error.h"
#include "qx/codec/internal/access.h"
#include "qx/codec/internal/documents.h"
#include "qx/codec/internal/layout_copy.h"
#include "qx/codec/internal/layout_data.h"

namespace qx {

using codec_internal::Access;
using codec_internal::LayoutData;

Layout Layout::FromDocument(std::string_view text, std::string_view source) {
  return Access::Make(codec_internal::ReadLayoutDocument(text, source));
}

Layout Layout::FromCpLayout(const CqxCpLayout& layout,
                            const std::map<uint32_t, std::string>& fieldNames, uint32_t cpROStart) {
  // The layout goes through its own document, so that it passes every check
  // a layout document does and writes back as one.
  LayoutData data;
  data.cpLayout = codec_internal::CopyLayout(layout);
  data.cpROStart = cpROStart;
  data.fieldNames = fieldNames;
  // The empty field order makes IndexLayout list each block's fields by ascending key and name
  // unnamed ones "field<key>", which the loop below relies on.
  codec_internal::IndexLayout(data, {});
  // Block names must be unique across both regions, because blockByName and the document reader
  // both key blocks by name.
  std::set<std::string> names;
  for (const BlockInfo& block : data.blocks) {
    if (!names.insert(block.name).second) {
      throw Error(ErrorKind::Usage, "the block name \"" + block.name + "\" is used twice");
    }
    // Copies the names IndexLayout chose into fieldNames, so the written document names every
    // field; emplace keeps any name the caller already gave for that key.
    for (const FieldInfo& field : block.fields) data.fieldNames.emplace(field.key, field.name);
  }
  // The round trip through document text keeps this path's checks and errors the same as a
  // document's; "layout" is the source named in those errors.
  return FromDocument(codec_internal::WriteLayoutDocument(data), "layout");
}

std::string Layout::ToDocument() const { return codec_internal::WriteLayoutDocument(*data_); }

const std::string& Layout::modelName() const { return data_->modelName; }
const std::string& Layout::versionName() const { return data_->versionName; }
const std::string& Layout::description() const { return data_->description; }
uint32_t Layout::cpROStart() const { return data_->cpROStart; }
uint32_t Layout::maxSize() const { return data_->cpLayout->GetMaxPossibleSize(); }
const std::vector<BlockInfo>& Layout::blocks() const { return data_->blocks; }

const BlockInfo* Layout::findBlock(std::string_view name) const {
  // blockByName is keyed by std::string, so the view is copied once for the lookup.
  const auto found = data_->blockByName.find(std::string(name));
  return found == data_->blockByName.end() ? nullptr : &data_->blocks[found->second];
}

const BlockInfo* Layout::findBlock(uint16_t id) const {
  const auto found = data_->blockById.find(id);
  return found == data_->blockById.end() ? nullptr : &data_->blocks[found->second];
}

const FieldInfo* Layout::findField(std::string_view block, std::string_view field) const {
  const auto found = data_->blockByName.find(std::string(block));
  if (found == data_->blockByName.end()) return nullptr;
  // fieldByName runs parallel to blocks, so the block's index also selects that block's
  // name-to-field map.
  const auto& byName = data_->fieldByName[found->second];
  const auto at = byName.find(std::string(field));
  return at == byName.end() ? nullptr : &data_->blocks[found->second].fields[at->second];
}

const CqxCpLayout& Layout::cpLayout() const { return *data_->cpLayout; }

const std::string& Layout::fieldName(uint32_t key) const {
  // A function-local static gives a lasting empty string whose reference can be returned when the
  // key is unknown.
  static const std::string kNone;
  const auto found = data_->fieldNames.find(key);
  return found == data_->fieldNames.end() ? kNone : found->second;
}

}  // namespace qx
