/*
 * Adds nodes to the model's tree and counts them, recursing through each node's children.
 */
#include "qx/platform/tree_model.h"

namespace qx {
namespace {

size_t CountNodes(const TreeNode::Children& nodes) {
  size_t count = nodes.size();
  for (const auto& node : nodes) count += CountNodes(node->GetChildren());
  return count;
}

}  // namespace

TreeNode* TreeModel::InsertItem(const std::string& text, TreeNode* parent) {
  // A null parent appends to the roots; the new node keeps parent as its back pointer.
  TreeNode::Children& siblings = parent != nullptr ? parent->m_children : m_roots;
  siblings.push_back(std::make_unique<TreeNode>(text, parent));
  return siblings.back().get();
}

size_t TreeModel::GetCount() const { return CountNodes(m_roots); }

}  // namespace qx
