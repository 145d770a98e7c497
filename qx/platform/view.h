// Documents and their views. A document is what the application has open; a
// view shows something of it in a window that the host provides. The library
// creates views of its own kind (a layout tree view) beside the application's
// and asks the host to display and bring them forward.
//
// Ownership: a document owns the views added to it, in the order they were
// added; a view knows its document.
#ifndef QX_PLATFORM_VIEW_H_
#define QX_PLATFORM_VIEW_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "qx/platform/object.h"
#include "qx/platform/tree_model.h"

namespace qx {

class Document;

class View : public Object {
  QX_DECLARE_RUNTIME_CLASS(View)
 public:
  View() = default;
  ~View() override;
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // The document that holds the view; null until it is added to one.
  Document* GetDocument() const { return m_document; }

 private:
  friend class Document;
  Document* m_document = nullptr;
};

// A view that shows a tree of texts; the tree is its tree control's content.
class TreeView : public View {
  QX_DECLARE_RUNTIME_CLASS(TreeView)
 public:
  TreeView() = default;
  ~TreeView() override;

  TreeModel& GetTreeCtrl() { return m_tree; }
  const TreeModel& GetTreeCtrl() const { return m_tree; }

 private:
  TreeModel m_tree;
};

class Document : public Object {
  QX_DECLARE_RUNTIME_CLASS(Document)
 public:
  Document() = default;
  ~Document() override;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Takes ownership of view, appends it to the views and returns it; null
  // for a null view.
  View* AddView(std::unique_ptr<View> view);
  // Destroys view when it is one of this document's; returns 1 then, else 0.
  int RemoveView(const View* view);
  size_t GetViewCount() const { return m_views.size(); }
  // REQUIRES: index < GetViewCount().
  View* GetView(size_t index) const { return m_views[index].get(); }

 private:
  std::vector<std::unique_ptr<View>> m_views;
};

// How the host shows views of one kind: the class of the documents they
// belong to, the class they are created from, and the number of the menu
// resource their frames use (see FindMenuResource).
struct DocTemplate {
  uint32_t resourceId;
  const RuntimeClass* documentClass;
  const RuntimeClass* viewClass;
};

}  // namespace qx

#endif  // QX_PLATFORM_VIEW_H_
