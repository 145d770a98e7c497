/*
 * Checks that the export and import info classes report their kind as their class says, that a
 * two-dimensional import info keeps its one-dimensional block id through copying and assignment,
 * and, at compile time, which classes can be made by default.
 */
#include "qx/drivers/exp_imp_info.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

// The application's export information.
class AppExportInfo : public CqxMevExportInfo {};

TEST(ExpImpInfoTest, AnswersByClass) {
  const AppExportInfo exportInfo;
  const CqxOneDimImportInfo oneDim;
  const CqxTwoDimImportInfo twoDim(CqxBlockID(3));
  const struct {
    const char* name;
    const CqxMevExpImpInfo* info;
    int isExport, isImport, isTwoDim, isOneDim;  // -1: not an import class
  } cases[] = {
      {"export", &exportInfo, 1, 0, -1, -1},
      {"one-dimensional import", &oneDim, 0, 1, 0, 1},
      {"two-dimensional import", &twoDim, 0, 1, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.info->IsExportInfo(), c.isExport);
    EXPECT_EQ(c.info->IsImportInfo(), c.isImport);
    // Only import classes reach the dimension checks; an export case must instead carry -1 in its
    // table row, so a row wrongly marked as an import fails.
    if (const auto* import = dynamic_cast<const CqxMevImportInfo*>(c.info)) {
      EXPECT_EQ(import->IsTwoDimImport(), c.isTwoDim);
      EXPECT_EQ(import->IsOneDimImport(), c.isOneDim);
      EXPECT_EQ(import->ImportAllComponentData(), 1);
    } else {
      EXPECT_EQ(c.isTwoDim, -1);
    }
  }
}

TEST(ExpImpInfoTest, TwoDimImportKeepsItsOneDimBlock) {
  CqxTwoDimImportInfo info(CqxBlockID(3, 5));
  EXPECT_EQ(info.GetOneDimBlockID().GetAbsoluteBitNum(), 29);
  // The copy is checked before the original is reassigned, so it must keep its own block id rather
  // than follow the original.
  const CqxTwoDimImportInfo copy(info);
  EXPECT_EQ(copy.GetOneDimBlockID().GetAbsoluteBitNum(), 29);
  info = CqxTwoDimImportInfo(CqxBlockID(7));
  EXPECT_EQ(info.GetOneDimBlockID().GetAbsoluteBitNum(), 7);
}

// Only the two import leaf classes are made directly.
static_assert(!std::is_default_constructible<CqxMevExpImpInfo>::value, "");
static_assert(!std::is_default_constructible<CqxMevExportInfo>::value, "");
static_assert(!std::is_default_constructible<CqxMevImportInfo>::value, "");
static_assert(std::is_default_constructible<CqxOneDimImportInfo>::value, "");
// Import info can be copied even though it cannot be made by default.
static_assert(std::is_copy_constructible<CqxMevImportInfo>::value, "");

}  // namespace
