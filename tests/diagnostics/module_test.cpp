/*
 * Checks what starting the library's module publishes. CqxCpLayoutView can be found by name and
 * created at run time as a TreeView, while field layout classes are found by name but cannot be
 * created. Menu 129 has one File popup that holds the Close Layout command. InitQxModule returns 1
 * on every call.
 */
#include "qx/diagnostics/module.h"

#include <gtest/gtest.h>

#include <memory>

#include "qx/diagnostics/cp_layout_view.h"
#include "qx/layout/field_layout.h"

namespace {

TEST(QxModuleTest, StartUpPublishesTheViewClassAndTheFrameMenu) {
  EXPECT_EQ(qx::InitQxModule(), 1);
  EXPECT_EQ(qx::InitQxModule(), 1);  // idempotent
  EXPECT_EQ(qx::AddModule(&qx::QxModule()), 0);

  const qx::RuntimeClass* cls = qx::RuntimeClass::FromName("CqxCpLayoutView");
  ASSERT_EQ(cls, CqxCpLayoutView::GetThisClass());
  EXPECT_TRUE(cls->IsDerivedFrom(qx::TreeView::GetThisClass()));
  const std::unique_ptr<qx::Object> view = cls->CreateObject();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetRuntimeClass(), cls);
  // Field layouts are found by name but have no dynamic creation.
  EXPECT_EQ(qx::RuntimeClass::FromName("CqxStrFieldLayout"), CqxStrFieldLayout::GetThisClass());
  EXPECT_EQ(CqxStrFieldLayout::GetThisClass()->CreateObject(), nullptr);

  const qx::MenuResource* menu = qx::FindMenuResource(129);
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->popups.size(), 1u);
  EXPECT_EQ(menu->popups[0].text, "File");
  ASSERT_EQ(menu->popups[0].items.size(), 1u);
  EXPECT_EQ(menu->popups[0].items[0].text, "&Close Layout");
  EXPECT_EQ(menu->popups[0].items[0].command, 0xE102u);
}

}  // namespace
