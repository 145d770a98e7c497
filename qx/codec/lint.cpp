#include "qx/codec/lint.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <utility>

#include "qx/codec/error.h"
#include "qx/codec/internal/documents.h"
#include "qx/codec/internal/json_reader.h"
#include "qx/drivers/packability.h"
#include "qx/format/internal/block_framing.h"
#include "qx/format/internal/image_layout.h"
#include "qx/layout/block_fmt.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/cp_layout.h"

namespace qx {
namespace {

using codec_internal::json;
using codec_internal::LayoutKeys;
using codec_internal::LayoutPart;
using codec_internal::Member;
using codec_internal::Quoted;

// Names longer than this are not compared: no valid name comes near it, and
// the distance of two long texts would cost their product.
constexpr size_t kMaxComparedLength = 64;

// Edit distance (insertions, deletions, substitutions) of a and b, letters
// compared without case, so that "OneDimNoCS1" is next to "OneDimNoCs1".
size_t Distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The choice nearest to word, "" when none is near enough to be a likely
// misspelling of it.
std::string Nearest(const std::string& word, const std::vector<const char*>& choices) {
  if (word.size() > kMaxComparedLength) return "";
  const size_t allowed = std::max<size_t>(2, word.size() / 3);
  std::string best;
  size_t bestDistance = allowed + 1;
  for (const char* choice : choices) {
    const size_t d = Distance(word, choice);
    if (d < bestDistance) {
      bestDistance = d;
      best = choice;
    }
  }
  return best;
}

std::string ListOf(const std::vector<const char*>& choices) {
  std::string text;
  for (const char* choice : choices) text += (text.empty() ? "" : ", ") + std::string(choice);
  return text;
}

std::vector<const char*> FormatNames() {
  std::vector<const char*> names;
  for (int32_t i = 0; i < kNumBlockFormats; ++i) {
    names.push_back(GetBlockFmtInfo(static_cast<BlockFmt>(i))->name);
  }
  return names;
}

// The formats like info (dimension and checksum layout) that pass keep.
template <typename Keep>
std::string SimilarFormats(const BlockFmtInfo& info, Keep keep) {
  std::string text;
  for (int32_t i = 0; i < kNumBlockFormats; ++i) {
    const BlockFmtInfo& other = *GetBlockFmtInfo(static_cast<BlockFmt>(i));
    if (other.dimension != info.dimension || other.checkSumLayout != info.checkSumLayout ||
        !keep(other)) {
      continue;
    }
    text += (text.empty() ? "" : ", ") + Quoted(other.name);
  }
  return text;
}

class Linter {
 public:
  std::vector<LintProblem> Run(std::string_view text) {
    json doc;
    try {
      doc = codec_internal::Parse(text);
    } catch (const codec_internal::SyntaxFault& f) {
      LintProblem problem{f.path.empty() ? "$" : f.path, "not valid JSON: " + f.what, "", f.line,
                          f.column};
      if (f.line != 0) problem.path = "$";
      problems_.push_back(std::move(problem));
      return std::move(problems_);
    } catch (const codec_internal::DocumentFault& f) {
      Add(f.path, f.what, "give each key once; the reader would not know which one is meant");
      return std::move(problems_);
    }
    if (!doc.is_object()) {
      Add("$", "a layout document is a JSON object", "run 'qx new-layout' for a starter layout");
      return std::move(problems_);
    }
    Walk(doc);
    // What Walk reported is mended or dropped in the copy the reader gets,
    // so that it reports what else is wrong.
    if (stopped_) return std::move(problems_);
    Read(codec_internal::ToJsonText(doc));
    return std::move(problems_);
  }

 private:
  void Add(std::string path, std::string message, std::string hint) {
    problems_.push_back({std::move(path), std::move(message), std::move(hint), 0, 0});
  }

  // Reports the keys of object that part does not have. In the copy the
  // reader checks next, a key near a valid one the object lacks is taken as
  // that key (so that the reader goes on past it), any other is dropped.
  void Keys(json& object, const std::string& path, LayoutPart part) {
    const std::vector<const char*>& allowed = LayoutKeys(part);
    std::vector<std::string> unknown;
    for (const auto& item : object.items()) {
      const bool known = std::any_of(allowed.begin(), allowed.end(),
                                     [&](const char* key) { return item.key() == key; });
      if (!known) unknown.push_back(item.key());
    }
    for (const std::string& key : unknown) {
      const std::string nearest = Nearest(key, allowed);
      Add(Member(path, key), "unknown key " + Quoted(key),
          nearest.empty() ? "the keys here are " + ListOf(allowed)
                          : "did you mean " + Quoted(nearest) + "?");
      if (!nearest.empty() && !object.contains(nearest)) object[nearest] = std::move(object[key]);
      object.erase(key);
    }
  }

  void Walk(json& doc) {
    Keys(doc, "$", LayoutPart::Top);
    if (doc.contains("config") && doc["config"].is_object()) {
      Keys(doc["config"], "$.config", LayoutPart::Config);
    }
    for (const char* key : {"read_only_region", "read_write_region"}) {
      if (!doc.contains(key) || !doc[key].is_object()) continue;
      const std::string path = Member("$", key);
      json& region = doc[key];
      Keys(region, path, LayoutPart::Region);
      if (!region.contains("blocks") || !region["blocks"].is_array()) continue;
      json& blocks = region["blocks"];
      for (size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].is_object()) Block(blocks[i], codec_internal::Item(path + ".blocks", i));
      }
    }
  }

  void Block(json& block, const std::string& path) {
    Keys(block, path, LayoutPart::Block);
    const auto id = block.find("id");
    if (id != block.end() && id->is_number_unsigned() && id->get<uint64_t>() <= 0xFFFF) {
      blockPaths_.emplace(id->get<uint16_t>(), path);
    }
    const auto format = block.find("format");
    if (format != block.end() && format->is_string()) {
      const std::string name = format->get<std::string>();
      BlockFmt found = OneDimNoCs1;
      if (!GetBlockFmtByName(name, found)) {
        const std::vector<const char*> names = FormatNames();
        const std::string nearest = Nearest(name, names);
        Add(Member(path, "format"), "unknown block format " + Quoted(name),
            (nearest.empty() ? std::string() : "did you mean " + Quoted(nearest) + "? ") +
                "The formats are " + ListOf(names));
        // A near name is read as meant; with none, the reader would have
        // nothing to check the block by.
        if (nearest.empty()) {
          stopped_ = true;
        } else {
          *format = nearest;
        }
      }
    }
    const auto fields = block.find("fields");
    if (fields == block.end() || !fields->is_array()) return;
    for (size_t i = 0; i < fields->size(); ++i) {
      json& field = (*fields)[i];
      if (field.is_object())
        Keys(field, codec_internal::Item(path + ".fields", i), LayoutPart::Field);
    }
  }

  // Runs the layout reader over the walked copy, then asks the packability
  // query for every reason, not only the first the reader would give.
  void Read(const std::string& text) {
    std::shared_ptr<codec_internal::LayoutData> layout;
    try {
      layout = codec_internal::ReadLayoutDocument(text, "", /*checkPackability=*/false);
    } catch (const Error& e) {
      std::string path = e.where().jsonPath;
      std::string message = e.what();
      if (path.empty()) {
        path = "$";
      } else if (message.compare(0, path.size() + 2, path + ": ") == 0) {
        message.erase(0, path.size() + 2);
      }
      Add(path, message, "");
      return;
    }
    for (const CqxPackProblem& problem : CqxPackProblems(*layout->cpLayout, layout->cpROStart)) {
      Add(codec_internal::PackProblemPath(problem, blockPaths_), problem.reason,
          HintFor(problem, *layout->cpLayout));
    }
  }

  std::string HintFor(const CqxPackProblem& problem, const CqxCpLayout& cp) const {
    const std::string& property = problem.property;
    if (problem.subject == CqxPackProblem::Layout && property == "cp_ro_start") {
      return "set cp_ro_start to " + std::to_string(kRoPlaceholderSize) +
             " or more: the read-only region, or the " + std::to_string(kRoPlaceholderSize) +
             "-byte placeholder the cp packer writes in its place, lies at cp_ro_start";
    }
    if (problem.subject == CqxPackProblem::ReadOnlyRegion && property == "start") {
      return "start the read-only region at cp_ro_start";
    }
    if (problem.subject != CqxPackProblem::Block) return "";
    const CqxBlockLayout* block = cp.GetBlockLayout(problem.blockId);
    const BlockFmtInfo* info =
        block == nullptr ? nullptr : GetBlockFmtInfo(block->GetBlockFormat());
    if (info == nullptr) return "";
    if (property == "same_size") {
      const bool sameSize = !info->itemsPerListCounted;  // what the block asked for
      const std::string formats = SimilarFormats(
          *info, [&](const BlockFmtInfo& other) { return other.itemsPerListCounted == sameSize; });
      return "use " + formats + " for lists " +
             (sameSize ? "of one length" : "with their own counts") + ", or set same_size to " +
             (sameSize ? "false" : "true");
    }
    if (property == "entry_size" || property == "max_items") {
      const bool inner = info->dimension == TwoDim && property == "entry_size";
      const std::string formats = SimilarFormats(*info, [&](const BlockFmtInfo& other) {
        return other.itemsPerListCounted == info->itemsPerListCounted &&
               (inner ? other.innerSizeLength : other.sizeLength) == kWideSizeLength;
      });
      const std::string smaller =
          property == "entry_size" ? "a smaller entry_size" : "fewer max_items";
      return formats.empty()
                 ? "use " + smaller
                 : "use " + smaller + ", or a format with a 2-byte size field: " + formats;
    }
    return "";
  }

  std::vector<LintProblem> problems_;
  bool stopped_ = false;
  // The document path of each block, by the id it gives.
  std::map<uint16_t, std::string> blockPaths_;
};

}  // namespace

std::vector<LintProblem> LintLayout(std::string_view text) { return Linter().Run(text); }

}  // namespace qx
