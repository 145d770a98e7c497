/*
 * Links two module records that hold classes and menu resources. It then checks that
 * RuntimeClass::FromName and FindMenuResource find only what linked modules hold, and that where
 * menu ids clash the module linked first wins.
 */
#include "qx/platform/module.h"

#include <gtest/gtest.h>

namespace {

class Gadget : public qx::Object {
  QX_DECLARE_RUNTIME_CLASS(Gadget)
};
QX_IMPLEMENT_DYNCREATE(Gadget, qx::Object)

TEST(ModuleTest, ChainFindsClassesAndMenusOfLinkedModulesFirstLinkedFirst) {
  // These are static because AddModule is given the records' addresses and FindMenuResource
  // returns pointers into them.
  static qx::ModuleRecord first, second;
  first.name = "first";
  first.classes = {Gadget::GetThisClass()};
  first.menus = {{7001, {{"Edit", {{"&Undo", 1}}}}}};
  second.name = "second";
  second.menus = {{7001, {{"Other", {}}}}, {7002, {}}};

  EXPECT_EQ(qx::RuntimeClass::FromName("Gadget"), nullptr);  // not linked yet
  EXPECT_EQ(qx::FindMenuResource(7001), nullptr);
  // AddModule returns 1 for a new record and 0 for a repeat or null.
  EXPECT_EQ(qx::AddModule(&first), 1);
  EXPECT_EQ(qx::AddModule(&second), 1);
  EXPECT_EQ(qx::AddModule(&first), 0);
  EXPECT_EQ(qx::AddModule(nullptr), 0);

  const qx::RuntimeClass* cls = qx::RuntimeClass::FromName("Gadget");
  ASSERT_EQ(cls, Gadget::GetThisClass());
  EXPECT_TRUE(cls->CreateObject()->IsKindOf(Gadget::GetThisClass()));
  EXPECT_EQ(qx::RuntimeClass::FromName("Gizmo"), nullptr);
  EXPECT_EQ(qx::RuntimeClass::FromName(nullptr), nullptr);
  ASSERT_NE(qx::FindMenuResource(7001), nullptr);
  EXPECT_EQ(qx::FindMenuResource(7001)->popups[0].text, "Edit");
  EXPECT_EQ(qx::FindMenuResource(7002), &second.menus[1]);
}

}  // namespace
