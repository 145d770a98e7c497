// Renderings of a tree of texts for people: plain text with tree glyphs, and
// a self-contained HTML page. Both show every node's text in tree order; the
// page also shows the nodes' notes.
#ifndef QX_DIAGNOSTICS_TREE_RENDER_H_
#define QX_DIAGNOSTICS_TREE_RENDER_H_

#include <string>

#include "qx/platform/tree_model.h"

namespace qx {

// One line per node, in UTF-8 box-drawing glyphs as a directory tree is
// printed:
//   root
//   ├── child
//   │   └── grandchild
//   └── last child
// Control characters in a text (a line feed, an escape) are shown as "?", so
// that no text can break the tree's lines or drive a terminal.
std::string TreeToText(const TreeModel& tree);

// An HTML page titled title that shows the tree as nested <details> elements
// (open), one per node, the node's text in its <summary> within
// <span class="text"> and its note, when it has one, within
// <span class="note">. Every text is escaped; the page has no scripts and
// loads nothing, and its content security policy forbids both.
std::string TreeToHtml(const TreeModel& tree, const std::string& title);

// text with &, <, >, " and ' replaced by their character references.
std::string EscapeHtml(const std::string& text);

}  // namespace qx

#endif  // QX_DIAGNOSTICS_TREE_RENDER_H_
