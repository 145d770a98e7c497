/*
 * Turns a TreeModel into plain text or into an HTML page by walking its roots and their children
 * depth first. The text walk carries a prefix that grows by one bar or one blank per level, so
 * each line shows which ancestors still have siblings below. The HTML walk carries an indent and
 * nests details elements. Node texts are filtered first: control bytes become ? in text, and
 * EscapeHtml escapes them in HTML.
 */
#include "qx/diagnostics/tree_render.h"

namespace qx {
namespace {

std::string Printable(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes below 0x20 and 0x7F become ?. Bytes from 0x80 up are kept, so multibyte UTF-8 text
    // passes through unchanged.
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return out;
}

void AppendText(std::string& out, const TreeNode::Children& nodes, const std::string& prefix) {
  for (size_t i = 0; i < nodes.size(); ++i) {
    const bool last = i + 1 == nodes.size();
    // The last child gets a corner glyph and passes four spaces down; the others get a tee and
    // pass a vertical bar, so a finished branch draws no bar below it.
    out += prefix + (last ? "\u2514\u2500\u2500 " : "\u251C\u2500\u2500 ");
    out += Printable(nodes[i]->GetText()) + "\n";
    AppendText(out, nodes[i]->GetChildren(), prefix + (last ? "    " : "\u2502   "));
  }
}

void AppendHtml(std::string& out, const TreeNode::Children& nodes, const std::string& indent) {
  for (const auto& node : nodes) {
    const bool leaf = node->GetChildren().empty();
    // A leaf gets class leaf, which the page's style uses to hide its disclosure marker; an inner
    // node starts open.
    out += indent + (leaf ? "<details class=\"leaf\">" : "<details open>");
    out += "<summary><span class=\"text\">" + EscapeHtml(node->GetText()) + "</span>";
    if (!node->GetNote().empty()) {
      out += " <span class=\"note\">" + EscapeHtml(node->GetNote()) + "</span>";
    }
    out += "</summary>";
    if (!leaf) {
      out += "\n";
      AppendHtml(out, node->GetChildren(), indent + "  ");
      // Only an inner node puts its closing tag on its own indented line; a leaf closes on its
      // summary's line.
      out += indent;
    }
    out += "</details>\n";
  }
}

}  // namespace

std::string TreeToText(const TreeModel& tree) {
  std::string out;
  for (const auto& root : tree.GetRoots()) {
    out += Printable(root->GetText()) + "\n";
    AppendText(out, root->GetChildren(), "");
  }
  return out;
}

std::string EscapeHtml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string TreeToHtml(const TreeModel& tree, const std::string& title) {
  // The title is escaped once and used in both the title element and the h1.
  const std::string escapedTitle = EscapeHtml(title);
  std::string out =
      "<!DOCTYPE html>\n"
      "<html lang=\"en\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" "
      "content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
      "<title>" +
      escapedTitle +
      "</title>\n"
      "<style>\n"
      "body { font: 14px/1.5 monospace; margin: 1.5em; color: #222; }\n"
      "h1 { font-size: 1.2em; }\n"
      "details { margin-left: 1.4em; }\n"
      ".tree > details { margin-left: 0; }\n"
      "summary { cursor: pointer; }\n"
      "details.leaf > summary { list-style: none; cursor: default; padding-left: 1.1em; }\n"
      "details.leaf > summary::-webkit-details-marker { display: none; }\n"
      ".text:empty::before { content: \"(no name)\"; color: #999; }\n"
      ".note { color: #777; font-size: 0.9em; }\n"
      ".note::before { content: \"\\2014  \"; }\n"
      "</style>\n"
      "</head>\n"
      "<body>\n"
      "<h1>" +
      escapedTitle +
      "</h1>\n"
      "<div class=\"tree\">\n";
  AppendHtml(out, tree.GetRoots(), "");
  out += "</div>\n</body>\n</html>\n";
  return out;
}

}  // namespace qx
