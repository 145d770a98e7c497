/*
 * Covers the platform layer. A RecordingHost logs message boxes, progress and cursor calls while
 * it is installed. Format and the arrays, Map and List behave as expected. OwningMap deletes what
 * it drops, IsKindOf walks the base chain, and ScopedThreadHost overrides the host on one thread.
 */
#include "qx/platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/recording_host.h"

namespace {

TEST(HostTest, SetHostInstallsAndRestores) {
  qx::Host* before = &qx::CurrentHost();
  {
    qx_test::RecordingHost host;
    EXPECT_EQ(&qx::CurrentHost(), &host);
    qx::MessageBox("hello");
    qx::MessageBox("text", "GetLastError");
    qx::SendProgress(0, 1, 2);  // id 0 is never sent
    qx::SendProgress(5, 1, 2);
    { qx::WaitCursor cursor; }
    ASSERT_EQ(host.messages.size(), 2u);
    // A message box sent without a caption reaches the host with an empty caption.
    EXPECT_EQ(host.messages[0].caption, "");
    EXPECT_EQ(host.messages[1].caption, "GetLastError");
    ASSERT_EQ(host.progress.size(), 1u);
    EXPECT_EQ(host.progress[0], (qx_test::RecordingHost::Progress{5, 1, 2}));
    EXPECT_EQ(host.cursorBegun, 1);
    EXPECT_EQ(host.cursorDepth, 0);
  }
  EXPECT_EQ(&qx::CurrentHost(), before);
}

TEST(FormatTest, KeepsTabsAndLineFeeds) {
  EXPECT_EQ(qx::Format("a\t%d\n%s", 7, "x"), "a\t7\nx");
  EXPECT_EQ(qx::Format("%s", ""), "");
  const std::string longText(1000, 'z');
  // A 1000-character argument checks that long output comes back whole.
  EXPECT_EQ(qx::Format("%s!", longText.c_str()), longText + "!");
}

TEST(ContainersTest, ArraysMapsAndLists) {
  qx::ByteArray bytes{1, 2};
  bytes.Add(3);
  // Growing with SetSize fills the new slots with zero, and GetAt then refuses index 5, one past
  // the end, by throwing.
  bytes.SetSize(5);
  EXPECT_EQ(bytes, (qx::ByteArray{1, 2, 3, 0, 0}));
  EXPECT_THROW(bytes.GetAt(5), std::out_of_range);
  qx::DWordArray words{7, 1, 4};
  std::sort(words.begin(), words.end());
  EXPECT_EQ(words, (qx::DWordArray{1, 4, 7}));

  qx::Map<uint16_t, int> map;
  map.SetAt(3, 30);
  // Setting an existing key replaces its value, so the count stays at 2.
  map.SetAt(3, 31);
  map[4] = 40;
  int v = 0;
  EXPECT_TRUE(map.Lookup(3, v));
  EXPECT_EQ(v, 31);
  EXPECT_EQ(map.GetCount(), 2u);
  EXPECT_TRUE(map.RemoveKey(4));
  EXPECT_FALSE(map.RemoveKey(4));
  EXPECT_FALSE(map.Lookup(4, v));

  int a = 1, b = 2, c = 3;
  qx::List<int*> list;
  list.AddTail(&a);
  list.AddHead(&b);
  EXPECT_EQ(list.GetHead(), &b);
  EXPECT_EQ(list.GetTail(), &a);
  list.AddTail(&c);
  // AddHead put b before a, so iteration runs b, a, c.
  EXPECT_EQ(std::vector<int*>(list.begin(), list.end()), (std::vector<int*>{&b, &a, &c}));
  qx::PtrArray<int*> ptrs;
  // New pointer slots start as null.
  ptrs.SetSize(2);
  EXPECT_EQ(ptrs.GetAt(1), nullptr);
  ptrs.SetAt(1, &a);
  EXPECT_EQ(*ptrs[1], 1);
}

// Adds one to the counter it was given when it is destroyed, so tests can count deletions.
struct Counted {
  explicit Counted(int* destroyed) : destroyed(destroyed) {}
  ~Counted() { ++*destroyed; }
  int* destroyed;
};

TEST(OwningMapTest, DestroysEveryObjectItDropsExactlyOnce) {
  int destroyed = 0;
  {
    qx::OwningMap<int, Counted> map;
    auto* first = new Counted(&destroyed);
    map.SetAt(1, first);
    map.SetAt(1, first);  // the same object again: kept
    EXPECT_EQ(destroyed, 0);
    map.SetAt(1, new Counted(&destroyed));  // replaced: the first is destroyed
    EXPECT_EQ(destroyed, 1);
    map.SetAt(2, new Counted(&destroyed));
    map.SetAt(3, new Counted(&destroyed));
    EXPECT_EQ(map[4], nullptr);  // reading inserts nothing
    EXPECT_EQ(map.GetCount(), 3u);
    map.SetAt(2, nullptr);  // storing null removes
    EXPECT_EQ(destroyed, 2);
    EXPECT_TRUE(map.RemoveKey(3));
    EXPECT_FALSE(map.RemoveKey(3));
    EXPECT_EQ(destroyed, 3);
    // Key 1 still holds the second object, which only the map's own end destroys.
    EXPECT_NE(map[1], nullptr);
  }
  EXPECT_EQ(destroyed, 4);  // the last one, with the map
}

class Base : public qx::Object {
  QX_DECLARE_RUNTIME_CLASS(Base)
};
class Derived : public Base {
  QX_DECLARE_RUNTIME_CLASS(Derived)
};
QX_IMPLEMENT_RUNTIME_CLASS(Base, qx::Object)
QX_IMPLEMENT_RUNTIME_CLASS(Derived, Base)

TEST(ObjectTest, KindOfFollowsTheBaseChain) {
  Derived d;
  Base b;
  const qx::Object& od = d;
  EXPECT_TRUE(od.IsKindOf(Base::GetThisClass()));
  EXPECT_TRUE(od.IsKindOf(qx::Object::GetThisClass()));
  // The chain is followed upward only, so a Base is not of kind Derived.
  EXPECT_FALSE(static_cast<const qx::Object&>(b).IsKindOf(Derived::GetThisClass()));
  EXPECT_STREQ(od.GetRuntimeClass()->name, "Derived");
}

}  // namespace

// A thread's own host wins over the process-wide one on that thread only,
// scopes nest, and the process-wide one comes back when they end.
TEST(ScopedThreadHostTest, OverridesTheHostOnItsThreadOnly) {
  qx_test::RecordingHost global;  // installed for the process while it lives
  qx::Host outer, inner;
  {
    qx::ScopedThreadHost outerScope(outer);
    EXPECT_EQ(&qx::CurrentHost(), &outer);
    {
      qx::ScopedThreadHost innerScope(inner);
      EXPECT_EQ(&qx::CurrentHost(), &inner);
      qx::Host* seen = nullptr;
      // Another thread still sees the process-wide host while both scopes are open here.
      std::thread other([&] { seen = &qx::CurrentHost(); });
      other.join();
      EXPECT_EQ(seen, &global);
    }
    EXPECT_EQ(&qx::CurrentHost(), &outer);
  }
  // Ending the outer scope brings back the process-wide RecordingHost.
  EXPECT_EQ(&qx::CurrentHost(), &global);
}
