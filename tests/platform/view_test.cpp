/*
 * Checks that a Document owns the views given to AddView and keeps them in order. It refuses null,
 * and it destroys a view when RemoveView takes it out or when the document ends.
 */
#include "qx/platform/view.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class CountedView : public qx::View {
 public:
  explicit CountedView(int* destroyed) : destroyed_(destroyed) {}
  ~CountedView() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

TEST(DocumentTest, OwnsItsViewsInOrder) {
  int destroyed = 0;
  {
    qx::Document document, other;
    qx::View* first = document.AddView(std::make_unique<CountedView>(&destroyed));
    // The TreeView is not counted, so destructions track only the two CountedViews.
    qx::View* second = document.AddView(std::make_unique<qx::TreeView>());
    qx::View* third = document.AddView(std::make_unique<CountedView>(&destroyed));
    ASSERT_EQ(document.GetViewCount(), 3u);
    EXPECT_EQ(document.GetView(1), second);
    EXPECT_EQ(first->GetDocument(), &document);
    EXPECT_TRUE(second->IsKindOf(qx::View::GetThisClass()));
    EXPECT_EQ(document.AddView(nullptr), nullptr);

    // RemoveView on a document that does not hold the view returns 0 and destroys nothing.
    EXPECT_EQ(other.RemoveView(first), 0);  // not the other document's
    EXPECT_EQ(document.RemoveView(first), 1);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(document.GetView(0), second);
    EXPECT_EQ(document.GetView(1), third);
  }
  EXPECT_EQ(destroyed, 2);
}

}  // namespace
