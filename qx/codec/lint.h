// Checking a layout document the way its author needs it: every problem at
// once, not only the first that stops the reader, each at its JSON path with
// a hint of what to write instead.
//
// Typical use:
//   for (const qx::LintProblem& p : qx::LintLayout(text))
//     std::cerr << p.path << ": " << p.message << "\n  hint: " << p.hint << "\n";
//
// A layout with no problems loads with Layout::FromDocument and can be
// packed by every packer that writes a whole image.
#ifndef QX_CODEC_LINT_H_
#define QX_CODEC_LINT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

// One problem of a layout document.
struct LintProblem {
  // Where: "$.read_write_region.blocks[2].format"; "$" for the document as
  // a whole or a syntax error.
  std::string path;
  // What is wrong, in a sentence without a trailing full stop.
  std::string message;
  // What to do about it ("did you mean \"entry_size\"?"); "" when the
  // message says it all.
  std::string hint;
  // For a syntax error, where in the text (both from 1); 0 otherwise.
  size_t line = 0;
  size_t column = 0;
};

// Every problem of the layout document text, in document order as far as
// the checks allow: unknown keys and block format names (with the nearest
// valid ones), then, when nothing stops it, what the layout reader refuses,
// then every reason the layout cannot be packed into an image that reads
// back (cp_ro_start, same_size against the format, size fields, ...).
// Empty when the layout is sound. Never throws for any text (but
// std::bad_alloc); time and memory stay linear in the text.
std::vector<LintProblem> LintLayout(std::string_view text);

}  // namespace qx

#endif  // QX_CODEC_LINT_H_
