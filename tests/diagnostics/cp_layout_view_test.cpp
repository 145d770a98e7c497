/*
 * Tests CqxCpLayoutView, which turns a codeplug layout into a tree of regions, blocks, entries and
 * fields, with field names supplied by the host. It also tests showLayoutView, which opens one
 * such view per layout in a document or brings an open one forward. By the time the host opens the
 * view's frame, the view is already filled and is the last view in its document. If the frame
 * cannot open, the view is dropped again.
 */
#include "qx/diagnostics/cp_layout_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qx/diagnostics/module.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/cp_layout.h"
#include "qx/platform/module.h"
#include "qx/records/config_layout.h"
#include "tests/blocks/pk_fixtures.h"
#include "tests/support/codeplug_fixtures.h"
#include "tests/support/recording_host.h"

namespace {

using qx_test::ByteBlockLayout;
using qx_test::MakeEntryLayout;
using qx_test::Region;

// Every node as its text indented by two blanks per level, in tree order.
void Flatten(const qx::TreeNode::Children& nodes, int depth, std::vector<std::string>& out) {
  for (const auto& node : nodes) {
    out.push_back(std::string(2 * depth, ' ') + node->GetText());
    Flatten(node->GetChildren(), depth + 1, out);
  }
}

// Walks the roots depth first, so the strings read as the fully expanded tree would show them.
std::vector<std::string> Flatten(const qx::TreeModel& tree) {
  std::vector<std::string> out;
  Flatten(tree.GetRoots(), 0, out);
  return out;
}

// A layout with no regions. Only version and model vary in these tests, and they become the root's
// VersionIndex and ModelIndex.
std::unique_ptr<CqxCpLayout> EmptyLayout(int8_t version, int8_t model) {
  return std::make_unique<CqxCpLayout>(version, model, 0x1000, CqxConfigLayout("03.00", 0, 1, 1),
                                       CpReadWriteAccess);
}

// A layout of a read-only region with one block and a read-write region of
// three: a bit-unit block, a byte block, and the third block, id 29 (byte 3,
// bit 5), whose fields are stored in neither key nor entry order.
std::unique_ptr<CqxCpLayout> HandheldLayout(int8_t version = 3, int8_t model = 12) {
  // Block ids set where the tree places a block: id 29 gives Offset( 29 / 8 = 3 ) and Bit Number(
  // 29 % 8 = 5 ), while ids 1, 2 and 7 all give Offset( 0 ).
  auto layout = EmptyLayout(version, model);
  layout->AddReadOnlyRegionLayout(Region(4096, 4127, 1, {ByteBlockLayout(1, "Identity")}));
  // Contacts is counted in bits with a 28-bit entry, which the tree prints as Size( 28 ) Bit.
  auto* contacts = new CqxOneDimBlockLayout(2, MakeEntryLayout({{40, 0, 7, 24}}), OneDimNoCs2,
                                            UnitBit, 1, 28, "Contacts", 0);
  auto* channels = new CqxOneDimBlockLayout(
      29, MakeEntryLayout({{30, 1, 7, 8}, {10, 0, 3, 4}, {20, 0, 7, 4}, {5, 1, 7, 1}}),
      OneDimIndivCs1, UnitByte, 1, 2, "Channels", 0);
  layout->AddReadWriteRegionLayout(
      Region(4128, 6143, 0, {contacts, ByteBlockLayout(7, "Scan"), channels}));
  return layout;
}

class CpLayoutViewTest : public ::testing::Test {
 protected:
  // Field names come from the host by key; a key with no text, such as 5 here, shows as an empty
  // line.
  CpLayoutViewTest() {
    host.texts = {{1, "value"}, {40, "call_id"}, {20, "rx"}, {10, "tx"}, {30, "alias"}};
  }
  qx_test::RecordingHost host;
  CqxCpLayoutView view;
};

TEST_F(CpLayoutViewTest, FillsTheTreeOfRegionsBlocksEntriesAndFields) {
  const auto layout = HandheldLayout();
  view.FillLayoutTree(layout.get());
  // Entry numbers count blocks within a region and restart at 1 in the read-write region. Fields
  // sort by byte, then from the high msb down, then by key, as keys 5 and 30 share byte 1 and msb
  // 7.
  const std::vector<std::string> expected = {
      "CodePlugLayout VersionIndex( 3 ) ModelIndex( 12 )",
      "  ReadOnly Region - Start( 4096 ) End( 4127 )",
      "    Block - Offset( 0 ) Bit Number( 1 )",
      "      Entry ( 1 ) Size( 1 ) Byte",
      "        value",
      "  Read-Write Region - Start( 4128 ) End( 6143 )",
      "    Block - Offset( 0 ) Bit Number( 2 )",
      "      Entry ( 1 ) Size( 28 ) Bit",
      "        call_id",
      "    Block - Offset( 0 ) Bit Number( 7 )",
      "      Entry ( 2 ) Size( 1 ) Byte",
      "        value",
      "    Block - Offset( 3 ) Bit Number( 5 )",
      "      Entry ( 3 ) Size( 2 ) Byte",
      "        rx",     // byte 0, msb 7
      "        tx",     // byte 0, msb 3
      "        ",       // byte 1, msb 7, key 5: no text
      "        alias",  // byte 1, msb 7, key 30
  };
  EXPECT_EQ(Flatten(view.GetTreeCtrl()), expected);
  // Filling sets style bits 0x7; RegionsWithoutBlocks shows that these are added to whatever style
  // bits were already set.
  EXPECT_EQ(view.GetTreeCtrl().GetStyle(), 7u);
  // The root's second child is the read-write region and its third child is the Channels block.
  // Block nodes carry a note of their absolute id and name; region nodes carry none.
  const qx::TreeNode& region = *view.GetTreeCtrl().GetRoots()[0]->GetChildren()[1];
  EXPECT_EQ(region.GetChildren()[2]->GetNote(), "absolute id 29, Channels");
  EXPECT_EQ(region.GetNote(), "");
  EXPECT_EQ(view.GetVersionIndex(), 3);
  EXPECT_EQ(view.GetModelIndex(), 12);
}

TEST_F(CpLayoutViewTest, RootTextPrintsIndexesAsSignedNumbers) {
  const struct {
    int8_t version, model;
    const char* text;
  } cases[] = {
      {2, 5, "CodePlugLayout VersionIndex( 2 ) ModelIndex( 5 )"},
      {-1, 0, "CodePlugLayout VersionIndex( -1 ) ModelIndex( 0 )"},
      {127, -128, "CodePlugLayout VersionIndex( 127 ) ModelIndex( -128 )"},
  };
  // Each fill replaces the previous tree, so only one root line remains. The int8_t indexes print
  // signed, so -1 shows as -1 rather than 255.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    view.FillLayoutTree(EmptyLayout(c.version, c.model).get());
    EXPECT_EQ(Flatten(view.GetTreeCtrl()), std::vector<std::string>{c.text});
  }
}

TEST_F(CpLayoutViewTest, RegionsWithoutBlocksAndLayoutsWithoutReadOnlyRegion) {
  auto layout = EmptyLayout(1, 1);
  // No read-only region is added, so the tree has no ReadOnly node; the region bounds print
  // unsigned up to 4294967295.
  layout->AddReadWriteRegionLayout(Region(0x80000000u, 0xFFFFFFFFu, 0, {}));
  view.GetTreeCtrl().ModifyStyle(0, 0x100);
  view.FillLayoutTree(layout.get());
  EXPECT_EQ(Flatten(view.GetTreeCtrl()),
            (std::vector<std::string>{
                "CodePlugLayout VersionIndex( 1 ) ModelIndex( 1 )",
                "  Read-Write Region - Start( 2147483648 ) End( 4294967295 )",
            }));
  // The 0x100 set beforehand, plus the 0x7 that filling adds.
  EXPECT_EQ(view.GetTreeCtrl().GetStyle(), 0x107u);
}

TEST_F(CpLayoutViewTest, RefillingReplacesTheTree) {
  view.FillLayoutTree(HandheldLayout().get());
  view.FillLayoutTree(EmptyLayout(4, 4).get());
  // A null layout leaves the tree and the indexes of the last layout filled, here version 4 and
  // model 4.
  view.FillLayoutTree(nullptr);
  EXPECT_EQ(Flatten(view.GetTreeCtrl()),
            std::vector<std::string>{"CodePlugLayout VersionIndex( 4 ) ModelIndex( 4 )"});
  EXPECT_EQ(view.GetVersionIndex(), 4);
}

// Records what the library asks of the application's windows. Templates are
// counted over the whole process, as the library registers its template once
// per process whichever test asks first.
class ViewHost : public qx_test::RecordingHost {
 public:
  void AddDocTemplate(const qx::DocTemplate& docTemplate) override {
    ++templatesAdded;
    lastTemplate = docTemplate;
  }
  // Checks what must already hold when the frame opens, then returns canOpen so a test can make
  // the opening fail.
  int OpenViewFrame(qx::View& view, const qx::DocTemplate& docTemplate) override {
    opened.push_back(&view);
    EXPECT_EQ(docTemplate.resourceId, qx::kLayoutViewMenu);
    // The view is filled and in its document by the time its frame opens.
    EXPECT_EQ(view.GetDocument()->GetView(view.GetDocument()->GetViewCount() - 1), &view);
    EXPECT_FALSE(static_cast<CqxCpLayoutView&>(view).GetTreeCtrl().GetRoots().empty());
    return canOpen ? 1 : 0;
  }
  void ActivateViewFrame(qx::View& view) override { activated.push_back(&view); }

  static int templatesAdded;
  static qx::DocTemplate lastTemplate;
  // 1 lets frames open; 0 makes showLayoutView drop the view it has just added.
  int canOpen = 1;
  std::vector<qx::View*> opened, activated;
};
int ViewHost::templatesAdded = 0;
// lastTemplate starts with no classes, so the class checks fail unless a template was really
// added.
qx::DocTemplate ViewHost::lastTemplate{0, nullptr, nullptr};

// A document class of the test's own, so the test can check that the template records the class of
// the document it was asked for.
class AppDocument : public qx::Document {
  QX_DECLARE_RUNTIME_CLASS(AppDocument)
};
QX_IMPLEMENT_RUNTIME_CLASS(AppDocument, qx::Document)

class ShowLayoutViewTest : public ::testing::Test {
 protected:
  // The document starts with one unrelated view, so layout views land at index 1 and after, and
  // the search for an open view must pass over views of other classes.
  ShowLayoutViewTest() { document.AddView(std::make_unique<qx::TreeView>()); }
  ViewHost host;
  AppDocument document;
  // a and b differ only in model index, yet each gets a view of its own.
  std::unique_ptr<CqxCpLayout> a = HandheldLayout(3, 12), b = HandheldLayout(3, 13);
};

TEST_F(ShowLayoutViewTest, OpensAViewPerLayoutAndActivatesOneAlreadyShown) {
  CqxCpLayoutView::showLayoutView(a.get(), &document);
  ASSERT_EQ(document.GetViewCount(), 2u);
  const qx::View* viewOfA = document.GetView(1);
  ASSERT_TRUE(viewOfA->IsKindOf(CqxCpLayoutView::GetThisClass()));
  // 18 nodes, matching the 18 lines of the full HandheldLayout tree above.
  EXPECT_EQ(static_cast<const CqxCpLayoutView*>(viewOfA)->GetTreeCtrl().GetCount(), 18u);
  EXPECT_EQ(host.opened, std::vector<qx::View*>{document.GetView(1)});

  // A second request for the same layout brings its view forward.
  CqxCpLayoutView::showLayoutView(a.get(), &document);
  EXPECT_EQ(document.GetViewCount(), 2u);
  EXPECT_EQ(host.activated, std::vector<qx::View*>{document.GetView(1)});

  // Another layout opens a view of its own; each is then found again.
  CqxCpLayoutView::showLayoutView(b.get(), &document);
  ASSERT_EQ(document.GetViewCount(), 3u);
  // b's view sits at index 2 and a's at index 1; each repeated request only activates a view and
  // opens no frame.
  CqxCpLayoutView::showLayoutView(b.get(), &document);
  CqxCpLayoutView::showLayoutView(a.get(), &document);
  EXPECT_EQ(document.GetViewCount(), 3u);
  EXPECT_EQ(host.opened.size(), 2u);
  EXPECT_EQ(host.activated, (std::vector<qx::View*>{document.GetView(1), document.GetView(2),
                                                    document.GetView(1)}));

  // Views are looked for in the document asked about only.
  AppDocument other;
  // other has no views, so a's view opens there as its first, and the count of opened frames
  // reaches 3.
  CqxCpLayoutView::showLayoutView(a.get(), &other);
  EXPECT_EQ(other.GetViewCount(), 1u);
  EXPECT_EQ(host.opened.size(), 3u);
}

TEST_F(ShowLayoutViewTest, RegistersTheTemplateOncePerProcess) {
  for (int i = 0; i < 3; ++i) CqxCpLayoutView::showLayoutView(a.get(), &document);
  AppDocument other;
  CqxCpLayoutView::showLayoutView(b.get(), &other);
  // Still 1 even when other tests have already called showLayoutView, because the count spans the
  // whole process.
  EXPECT_EQ(ViewHost::templatesAdded, 1);
  EXPECT_EQ(ViewHost::lastTemplate.resourceId, 129u);
  EXPECT_EQ(ViewHost::lastTemplate.viewClass, CqxCpLayoutView::GetThisClass());
  EXPECT_EQ(ViewHost::lastTemplate.documentClass, AppDocument::GetThisClass());
  // The frame menu the template names is the library's own.
  const qx::MenuResource* menu = qx::FindMenuResource(ViewHost::lastTemplate.resourceId);
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->popups.size(), 1u);
  EXPECT_EQ(menu->popups[0].text, "File");
}

TEST_F(ShowLayoutViewTest, AViewWithoutAFrameIsDropped) {
  // The frame refuses to open, so the added view is removed again; only the initial view remains
  // and no message is raised.
  host.canOpen = 0;
  CqxCpLayoutView::showLayoutView(a.get(), &document);
  EXPECT_EQ(document.GetViewCount(), 1u);
  host.canOpen = 1;
  // With no view of a left, this request opens a new view instead of activating one.
  CqxCpLayoutView::showLayoutView(a.get(), &document);
  EXPECT_EQ(document.GetViewCount(), 2u);
  EXPECT_TRUE(host.activated.empty());
  EXPECT_EQ(host.opened.size(), 2u);
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(ShowLayoutViewTest, NullLayoutOrDocumentDoesNothing) {
  // Either null argument returns before anything reaches the document or the host.
  CqxCpLayoutView::showLayoutView(nullptr, &document);
  CqxCpLayoutView::showLayoutView(a.get(), nullptr);
  EXPECT_EQ(document.GetViewCount(), 1u);
  EXPECT_TRUE(host.opened.empty());
}

}  // namespace
