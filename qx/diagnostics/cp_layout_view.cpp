#include "qx/diagnostics/cp_layout_view.h"

#include <algorithm>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "qx/diagnostics/module.h"
#include "qx/image/block_id.h"
#include "qx/image/string_resources.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/cp_layout.h"
#include "qx/layout/entry_layout.h"
#include "qx/layout/field_layout.h"
#include "qx/layout/region_layout.h"
#include "qx/platform/format.h"
#include "qx/platform/host.h"

QX_IMPLEMENT_DYNCREATE(CqxCpLayoutView, qx::TreeView)

namespace {

// The layout view's template, registered with the host on first use and kept
// for the life of the process (the host may hold on to it).
struct LayoutViewTemplate {
  bool registered = false;
  qx::DocTemplate docTemplate{qx::kLayoutViewMenu, nullptr, nullptr};
};

LayoutViewTemplate& Template() {
  static LayoutViewTemplate state;
  return state;
}

// The field keys of an entry layout in entry order: byte offset, most
// significant bit first, then key. The map's own order is arbitrary.
std::vector<uint32_t> FieldKeysInEntryOrder(const CqxEntryLayout& entry) {
  std::vector<std::pair<const CqxFieldLayout*, uint32_t>> fields;
  for (const auto& item : entry) fields.emplace_back(item.second, item.first);
  std::sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) {
    return std::make_tuple(a.first->GetByteOffset(), -int{a.first->GetMsbStart()}, a.second) <
           std::make_tuple(b.first->GetByteOffset(), -int{b.first->GetMsbStart()}, b.second);
  });
  std::vector<uint32_t> keys;
  for (const auto& field : fields) keys.push_back(field.second);
  return keys;
}

// Under regionNode, one block node per block of region, each with its entry
// node and the entry's field nodes.
void AddBlocks(qx::TreeModel& tree, qx::TreeNode* regionNode, const CqxRegionLayout& region) {
  int i = 0;
  for (const CqxBlockLayout* block : region) {
    ++i;
    const CqxBlockID id(block->GetAbsoluteBlockID());
    qx::TreeNode* blockNode = tree.InsertItem(
        qx::Format("Block - Offset( %d ) Bit Number( %d )", id.GetByteOffset(), id.GetBitNumber()),
        regionNode);
    blockNode->SetNote(qx::Format("absolute id %u, %s", unsigned{id.GetAbsoluteBitNum()},
                                  block->GetBlockName().c_str()));
    const CqxEntryDescLayout* desc = block->GetEntryDescLayout();
    qx::TreeNode* entryNode =
        tree.InsertItem(qx::Format("Entry ( %d ) Size( %d ) %s", i, desc->GetMaxPossibleEntrySize(),
                                   desc->IsUnitByte() ? "Byte" : "Bit"),
                        blockNode);
    for (const uint32_t key : FieldKeysInEntryOrder(*block->GetEntryLayout())) {
      tree.InsertItem(qx::LoadResourceText(key), entryNode);
    }
  }
}

}  // namespace

CqxCpLayoutView::CqxCpLayoutView() : m_versionIndex(0), m_modelIndex(0), m_filled(0) {}

CqxCpLayoutView::~CqxCpLayoutView() = default;

int CqxCpLayoutView::IsShowing(const CqxCpLayout* layout) const {
  return m_filled && layout != nullptr && layout->GetVersionIndex() == m_versionIndex &&
                 layout->GetModelIndex() == m_modelIndex
             ? 1
             : 0;
}

void CqxCpLayoutView::FillLayoutTree(const CqxCpLayout* layout) {
  if (layout == nullptr) return;
  qx::TreeModel& tree = GetTreeCtrl();
  tree.DeleteAllItems();
  tree.ModifyStyle(
      0, qx::TreeModel::HasButtons | qx::TreeModel::HasLines | qx::TreeModel::LinesAtRoot);
  qx::TreeNode* root =
      tree.InsertItem(qx::Format("CodePlugLayout VersionIndex( %d ) ModelIndex( %d )",
                                 layout->GetVersionIndex(), layout->GetModelIndex()));
  // Addresses are unsigned: printed so, an address from 2^31 up is not shown
  // as a negative number.
  if (const CqxRegionLayout* region = layout->GetReadOnlyRegionLayout()) {
    AddBlocks(tree,
              tree.InsertItem(qx::Format("ReadOnly Region - Start( %u ) End( %u )",
                                         region->GetStartAddress(), region->GetEndAddress()),
                              root),
              *region);
  }
  if (const CqxRegionLayout* region = layout->GetReadWriteRegionLayout()) {
    AddBlocks(tree,
              tree.InsertItem(qx::Format("Read-Write Region - Start( %u ) End( %u )",
                                         region->GetStartAddress(), region->GetEndAddress()),
                              root),
              *region);
  }
  m_versionIndex = layout->GetVersionIndex();
  m_modelIndex = layout->GetModelIndex();
  m_filled = 1;
}

void CqxCpLayoutView::showLayoutView(const CqxCpLayout* layout, qx::Document* document) {
  if (layout == nullptr || document == nullptr) return;
  // The frame menu is the library's resource: make sure the host finds it.
  qx::InitQxModule();
  LayoutViewTemplate& state = Template();
  if (!state.registered) {
    state.docTemplate.documentClass = document->GetRuntimeClass();
    state.docTemplate.viewClass = CqxCpLayoutView::GetThisClass();
    qx::CurrentHost().AddDocTemplate(state.docTemplate);
    state.registered = true;
  }

  for (size_t i = 0; i < document->GetViewCount(); ++i) {
    qx::View* view = document->GetView(i);
    if (view->IsKindOf(CqxCpLayoutView::GetThisClass()) &&
        static_cast<CqxCpLayoutView*>(view)->IsShowing(layout)) {
      qx::CurrentHost().ActivateViewFrame(*view);
      return;
    }
  }

  // The view is created from the template's class, as the host would create
  // it, and filled before its frame opens so that the frame shows it whole.
  std::unique_ptr<CqxCpLayoutView> created(
      static_cast<CqxCpLayoutView*>(state.docTemplate.viewClass->CreateObject().release()));
  created->FillLayoutTree(layout);
  qx::View* view = document->AddView(std::move(created));
  if (!qx::CurrentHost().OpenViewFrame(*view, state.docTemplate)) document->RemoveView(view);
}
