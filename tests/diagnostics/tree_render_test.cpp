/*
 * Checks that TreeToText draws a TreeModel's roots flush left with each child under a drawn
 * prefix, that control characters in item text cannot start new lines, and that TreeToHtml escapes
 * markup in every item text, note and the page title.
 */
#include "qx/diagnostics/tree_render.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Two roots; the first with a child that has children and a last child.
qx::TreeModel SampleTree() {
  qx::TreeModel tree;
  qx::TreeNode* root = tree.InsertItem("root");
  qx::TreeNode* a = tree.InsertItem("a", root);
  tree.InsertItem("a1", a);
  // InsertItem returns the new node, so a2 becomes the child of a1', the last child of a; a2's
  // prefix keeps a's vertical column but only blank space under a1'.
  tree.InsertItem("a2", tree.InsertItem("a1'", a));
  tree.InsertItem("b", root)->SetNote("note of b");
  tree.InsertItem("second root");
  return tree;
}

TEST(TreeToTextTest, DrawsBranchesAsADirectoryTree) {
  // The note set on b does not appear in the text form, and a last child's descendants are
  // indented with spaces where a non-last child's get a bar.
  EXPECT_EQ(qx::TreeToText(SampleTree()),
            "root\n"
            "\u251C\u2500\u2500 a\n"
            "\u2502   \u251C\u2500\u2500 a1\n"
            "\u2502   \u2514\u2500\u2500 a1'\n"
            "\u2502       \u2514\u2500\u2500 a2\n"
            "\u2514\u2500\u2500 b\n"
            "second root\n");
  EXPECT_EQ(qx::TreeToText(qx::TreeModel()), "");
}

TEST(TreeToTextTest, ControlCharactersCannotBreakLines) {
  qx::TreeModel tree;
  tree.InsertItem("x", tree.InsertItem("line\nfeed\t\x1b[2J\x7f"));
  // The newline, the tab, the escape byte and 0x7f each become one '?', so the root stays on one
  // line and x follows as its only child.
  EXPECT_EQ(qx::TreeToText(tree), "line?feed??[2J?\n\u2514\u2500\u2500 x\n");
}

TEST(TreeToHtmlTest, EscapesEveryTextAndNote) {
  qx::TreeModel tree;
  tree.InsertItem("<script>alert(1)</script>", tree.InsertItem("a & \"b\" 'c'"))
      ->SetNote("<img src=x onerror=alert(2)>");
  const std::string html = qx::TreeToHtml(tree, "</title><script>alert(3)</script>");
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_NE(html.find("<span class=\"text\">a &amp; &quot;b&quot; &#39;c&#39;</span>"),
            std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(html.find("<title>&lt;/title&gt;&lt;script&gt;alert(3)&lt;/script&gt;</title>"),
            std::string::npos);
}

}  // namespace
