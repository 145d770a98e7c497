/*
 * Builds a small tree through TreeModel::InsertItem, where a null or absent parent makes a root.
 * It then checks sibling order, parents, the item count and the style bits.
 */
#include "qx/platform/tree_model.h"

#include <gtest/gtest.h>

namespace {

TEST(TreeModelTest, InsertsAsLastChildAndKeepsStyleOnClear) {
  qx::TreeModel tree;
  qx::TreeNode* a = tree.InsertItem("a");
  qx::TreeNode* b = tree.InsertItem("b", nullptr);
  qx::TreeNode* a1 = tree.InsertItem("a1", a);
  tree.InsertItem("a2", a);
  tree.InsertItem("a1x", a1);
  ASSERT_EQ(tree.GetRoots().size(), 2u);
  EXPECT_EQ(tree.GetRoots()[1].get(), b);
  EXPECT_EQ(a->GetChildren()[1]->GetText(), "a2");
  EXPECT_EQ(a1->GetParent(), a);
  EXPECT_EQ(a->GetParent(), nullptr);
  EXPECT_EQ(tree.GetCount(), 5u);

  tree.ModifyStyle(0, qx::TreeModel::HasButtons | qx::TreeModel::LinesAtRoot | 0x40);
  // The first argument removes and the second adds, so 0x40 goes and the three named flags
  // together give 7, which DeleteAllItems leaves alone.
  tree.ModifyStyle(0x40, qx::TreeModel::HasLines);
  EXPECT_EQ(tree.GetStyle(), 7u);
  tree.DeleteAllItems();
  EXPECT_EQ(tree.GetCount(), 0u);
  EXPECT_EQ(tree.GetStyle(), 7u);
}

}  // namespace
