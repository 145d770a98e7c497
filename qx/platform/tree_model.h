// A tree of texts, the content of a tree control: nodes with a text, an
// optional note and children in insertion order, plus the control's style
// bits. Windows that show a tree (a tree view, a text or HTML rendering) read
// it; nothing in it depends on a window system.
//
// Ownership: the model owns its root nodes and every node owns its children;
// pointers to nodes stay valid until DeleteAllItems or the model's end.
#ifndef QX_PLATFORM_TREE_MODEL_H_
#define QX_PLATFORM_TREE_MODEL_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qx {

class TreeNode {
 public:
  using Children = std::vector<std::unique_ptr<TreeNode>>;

  TreeNode(std::string text, TreeNode* parent) : m_text(std::move(text)), m_parent(parent) {}
  TreeNode(const TreeNode&) = delete;
  TreeNode& operator=(const TreeNode&) = delete;

  const std::string& GetText() const { return m_text; }
  // Extra information for renderings that can show it beside the text (for
  // example a tooltip); "" when there is none. Not part of the text.
  const std::string& GetNote() const { return m_note; }
  void SetNote(std::string note) { m_note = std::move(note); }
  // Null for a node at the root.
  TreeNode* GetParent() const { return m_parent; }
  const Children& GetChildren() const { return m_children; }

 private:
  friend class TreeModel;

  std::string m_text;
  std::string m_note;
  TreeNode* m_parent;
  Children m_children;
};

class TreeModel {
 public:
  // Style bits of a tree control.
  enum Style : uint32_t {
    HasButtons = 1,   // a button to expand or collapse each node with children
    HasLines = 2,     // lines from each node to its children
    LinesAtRoot = 4,  // lines and buttons at the root nodes too
  };

  TreeModel() = default;
  TreeModel(const TreeModel&) = delete;
  TreeModel& operator=(const TreeModel&) = delete;
  // Nodes keep their addresses when the model moves.
  TreeModel(TreeModel&&) = default;
  TreeModel& operator=(TreeModel&&) = default;

  // Inserts a node with text as the last child of parent, or as the last
  // root node when parent is null, and returns it.
  // REQUIRES: parent is null or a node of this model.
  TreeNode* InsertItem(const std::string& text, TreeNode* parent = nullptr);
  // Removes every node; the style stays.
  void DeleteAllItems() { m_roots.clear(); }
  const TreeNode::Children& GetRoots() const { return m_roots; }
  // Nodes in the whole tree.
  size_t GetCount() const;

  uint32_t GetStyle() const { return m_style; }
  // Clears the bits of remove, then sets those of add.
  void ModifyStyle(uint32_t remove, uint32_t add) { m_style = (m_style & ~remove) | add; }

 private:
  TreeNode::Children m_roots;
  uint32_t m_style = 0;
};

}  // namespace qx

#endif  // QX_PLATFORM_TREE_MODEL_H_
