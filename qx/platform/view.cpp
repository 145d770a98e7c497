/*
 * Defines the run-time records of View, TreeView and Document, and lets a document adopt and
 * destroy its views.
 */
#include "qx/platform/view.h"

#include <algorithm>
#include <utility>

namespace qx {

QX_IMPLEMENT_RUNTIME_CLASS(View, Object)
QX_IMPLEMENT_RUNTIME_CLASS(TreeView, View)
QX_IMPLEMENT_RUNTIME_CLASS(Document, Object)

View::~View() = default;
TreeView::~TreeView() = default;
Document::~Document() = default;

View* Document::AddView(std::unique_ptr<View> view) {
  if (view == nullptr) return nullptr;
  // The back pointer is set before the move, while view still holds the object.
  view->m_document = this;
  m_views.push_back(std::move(view));
  return m_views.back().get();
}

int Document::RemoveView(const View* view) {
  const auto it = std::find_if(m_views.begin(), m_views.end(),
                               [view](const std::unique_ptr<View>& v) { return v.get() == view; });
  if (it == m_views.end()) return 0;
  // Erasing the owning pointer destroys the view.
  m_views.erase(it);
  return 1;
}

}  // namespace qx
