// Loads the layout tree page of the bundled example in headless Chromium and
// checks the DOM the browser built from it. In CI (CI=true) the browser must
// be there; elsewhere the test is skipped without it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "qx/codec/codec.h"
#include "qx/diagnostics/cp_layout_view.h"
#include "qx/diagnostics/tree_render.h"
#include "tests/support/recording_host.h"

namespace {

namespace fs = std::filesystem;

const char kHostile[] = "<script>document.title='script ran'</script>";

std::string FindChromium() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/chromium";
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::string();
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A node as the browser shows it: the texts of its summary's spans and the
// <details> elements nested in it.
struct DomNode {
  std::string text, note;
  std::vector<DomNode> children;
};

std::string Unescape(const std::string& html) {
  static const std::pair<const char*, const char*> kRefs[] = {
      {"&lt;", "<"},  {"&gt;", ">"},          {"&quot;", "\""},
      {"&#39;", "'"}, {"&nbsp;", "\xC2\xA0"}, {"&amp;", "&"}};
  std::string out;
  for (size_t i = 0; i < html.size();) {
    bool replaced = false;
    for (const auto& ref : kRefs) {
      if (html.compare(i, std::strlen(ref.first), ref.first) == 0) {
        out += ref.second;
        i += std::strlen(ref.first);
        replaced = true;
        break;
      }
    }
    if (!replaced) out += html[i++];
  }
  return out;
}

// The <details> tree of a serialised DOM, as Chromium prints it: every tag
// well formed, text escaped.
std::vector<DomNode> ParseDetails(const std::string& dom) {
  std::vector<DomNode> roots;
  std::vector<DomNode> open;  // the chain of unclosed <details>
  for (size_t at = dom.find('<'); at != std::string::npos; at = dom.find('<', at + 1)) {
    const size_t close = dom.find('>', at);
    if (close == std::string::npos) break;
    const std::string tag = dom.substr(at + 1, close - at - 1);
    if (tag.rfind("details", 0) == 0) {
      open.emplace_back();
    } else if (tag == "/details" && !open.empty()) {
      DomNode done = std::move(open.back());
      open.pop_back();
      (open.empty() ? roots : open.back().children).push_back(std::move(done));
    } else if ((tag == "span class=\"text\"" || tag == "span class=\"note\"") && !open.empty()) {
      const size_t end = dom.find("</span>", close);
      const std::string content = Unescape(dom.substr(close + 1, end - close - 1));
      (tag == "span class=\"text\"" ? open.back().text : open.back().note) = content;
    }
  }
  return roots;
}

void ExpectSameTree(const qx::TreeNode::Children& expected, const std::vector<DomNode>& actual,
                    const std::string& path) {
  ASSERT_EQ(actual.size(), expected.size()) << "children of " << path;
  for (size_t i = 0; i < expected.size(); ++i) {
    const qx::TreeNode& node = *expected[i];
    EXPECT_EQ(actual[i].text, node.GetText()) << "under " << path;
    EXPECT_EQ(actual[i].note, node.GetNote()) << "under " << path;
    ExpectSameTree(node.GetChildren(), actual[i].children, path + " / " + node.GetText());
  }
}

TEST(TreeToHtmlInBrowserTest, BundledExampleRendersAsTheTreeWithNamesAsText) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) {
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string(ci) == "true") FAIL() << "chromium is missing in CI";
    GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it)";
  }

  // The example's tree, with one field name that tries to run a script.
  const qx::Layout layout = qx::Layout::FromDocument(
      ReadAll(QX_SOURCE_DIR "/examples/handheld-layout.json"), "handheld-layout.json");
  qx_test::RecordingHost host;
  for (const qx::BlockInfo& block : layout.blocks()) {
    for (const qx::FieldInfo& field : block.fields) host.texts[field.key] = field.name;
  }
  host.texts[1203] = kHostile;
  CqxCpLayoutView view;
  view.FillLayoutTree(&layout.cpLayout());
  const qx::TreeModel& tree = view.GetTreeCtrl();

  char dirTemplate[] = "/tmp/qx-browser-XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const fs::path dir = dirTemplate;
  const fs::path page = dir / "layout.html";
  {
    std::ofstream out(page, std::ios::binary);
    out << qx::TreeToHtml(tree, "handheld-layout.json");
  }
  const std::string command =
      "timeout 120 '" + chromium +
      "' --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
      " --disable-background-networking --disable-component-update --disable-sync"
      " --user-data-dir='" +
      (dir / "profile").string() + "' --dump-dom 'file://" + page.string() + "' 2>'" +
      (dir / "chromium.log").string() + "'";
  std::string dom;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) dom.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << ReadAll(dir / "chromium.log");
  }
  const std::string log = ReadAll(dir / "chromium.log");
  fs::remove_all(dir);
  ASSERT_NE(dom.find("</html>"), std::string::npos) << "no DOM from chromium:\n" << log;

  // Every node, in order and nested as the tree; the hostile name is a text.
  ExpectSameTree(tree.GetRoots(), ParseDetails(dom), "(root)");
  EXPECT_NE(dom.find("&lt;script&gt;document.title='script ran'&lt;/script&gt;"),
            std::string::npos);
  // No script element came to be, and none ran.
  EXPECT_EQ(dom.find("<script"), std::string::npos);
  EXPECT_NE(dom.find("<title>handheld-layout.json</title>"), std::string::npos);
}

}  // namespace
