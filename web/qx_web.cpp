// The browser page's bindings: one editing session over the codec layer
// (qx/codec), exported to JavaScript with embind. The page adds no rule of
// the image or the documents; it asks the session for everything and shows
// what comes back.
//
// Every call returns JSON text (or bytes) and never throws into JavaScript:
// a refusal comes back as {"error": "<the library's message>"}, with the
// session as it was before the call. Indexes count from 0, as in the codec
// layer; the library's messages count from 1.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qx/codec/codec.h"

namespace {

using nlohmann::json;

// Invalid UTF-8 cannot come from the documents (they are JSON), but an
// image's bytes reach labels; replace rather than throw.
std::string Dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string ErrorJson(const std::string& message) { return Dump(json{{"error", message}}); }

// Runs work, turning any failure into {"error": ...}.
template <typename Work>
std::string Guarded(Work&& work) {
  try {
    return work();
  } catch (const qx::Error& e) {
    return ErrorJson(e.what());
  } catch (const std::bad_alloc&) {
    return ErrorJson("out of memory");
  } catch (const std::exception& e) {
    return ErrorJson(e.what());
  }
}

const char* KindName(qx::FieldKind kind) {
  switch (kind) {
    case qx::FieldKind::Number:
      return "number";
    case qx::FieldKind::Char:
      return "char";
    case qx::FieldKind::Text:
      return "text";
  }
  return "number";
}

const char* PartKindName(qx::PartKind kind) {
  switch (kind) {
    case qx::PartKind::ReadOnlyRegionSize:
      return "region-size";
    case qx::PartKind::Placeholder:
      return "placeholder";
    case qx::PartKind::ConfigRecord:
      return "config";
    case qx::PartKind::RegionSizeSlot:
      return "region-size";
    case qx::PartKind::AddressSlot:
      return "address";
    case qx::PartKind::Block:
      return "block";
    case qx::PartKind::TypeControlBlock:
      return "type-control";
    case qx::PartKind::VectorBlock:
      return "vector";
    case qx::PartKind::Checksum:
      return "checksum";
  }
  return "block";
}

json LayoutJson(const qx::Layout& layout) {
  json blocks = json::array();
  for (const qx::BlockInfo& b : layout.blocks()) {
    json fields = json::array();
    for (const qx::FieldInfo& f : b.fields) {
      fields.push_back({{"name", f.name},
                        {"kind", KindName(f.kind)},
                        {"bits", f.bits},
                        {"byte", f.byteOffset},
                        {"msb", f.msbStart},
                        {"max", f.maxValue},
                        {"chars", f.chars},
                        {"charBits", f.charBits},
                        {"unit", f.presentation.unit},
                        {"description", f.description}});
    }
    blocks.push_back({{"name", b.name},
                      {"id", b.id},
                      {"readOnly", b.readOnly},
                      {"twoDim", b.twoDim},
                      {"format", b.format},
                      {"multiEntry", b.multiEntry},
                      {"maxEntries", b.maxEntries},
                      {"maxLists", b.maxLists},
                      {"maxItems", b.maxItems},
                      {"description", b.description},
                      {"fields", std::move(fields)}});
  }
  return {{"model", layout.modelName()},
          {"version", layout.versionName()},
          {"maxSize", layout.maxSize()},
          {"blocks", std::move(blocks)}};
}

// The bytes of a JavaScript Uint8Array (or any array of numbers).
qx::Bytes BytesOf(const emscripten::val& array) {
  return emscripten::convertJSArrayToNumberVector<uint8_t>(array);
}

emscripten::val ToUint8Array(const qx::Bytes& bytes) {
  // The view into the module's memory is copied at once: memory may grow and
  // move before the page uses the bytes.
  const emscripten::val view(emscripten::typed_memory_view(bytes.size(), bytes.data()));
  return emscripten::val::global("Uint8Array").new_(view);
}

// A field's bytes in the image: from the byte holding its first bit to the
// byte holding its last.
json FieldSpan(const qx::InspectedSlot& slot, const qx::InspectedField& field) {
  const uint32_t first = field.bitOffset / 8;
  const uint32_t last = (field.bitOffset + std::max<uint32_t>(field.bits, 1) - 1) / 8;
  return {{"offset", slot.offset + first},
          {"length", last - first + 1},
          {"bitOffset", field.bitOffset},
          {"bits", field.bits}};
}

class Session {
 public:
  // Reads a layout document; the codeplug and image are closed.
  std::string openLayout(const std::string& text, const std::string& source) {
    return Guarded([&] {
      qx::Layout layout = qx::Layout::FromDocument(text, source);
      layout_ = std::move(layout);
      layoutSource_ = source;
      Close();
      return Dump(json{{"layout", LayoutJson(*layout_)}});
    });
  }

  // A codeplug with no data over the open layout.
  std::string newCodeplug() {
    return Guarded([&] {
      RequireLayout();
      Close();
      codeplug_.emplace(*layout_);
      Repack();
      return State();
    });
  }

  // Opens an image or a data document (told apart as the codec layer tells
  // them). A damaged image stays open for its map and hex, without a
  // codeplug; the result says why (Unpack's reason) and where the map stops.
  std::string openFile(const emscripten::val& array, const std::string& source) {
    return Guarded([&] {
      const qx::Bytes bytes = BytesOf(array);
      if (!layout_ && qx::Codeplug::IsDocument(bytes)) {
        const std::string ref =
            qx::Codeplug::DocumentLayoutRef(std::string(bytes.begin(), bytes.end()), source);
        if (!ref.empty()) {
          throw qx::Error(qx::ErrorKind::Usage,
                          source + ": open its layout " + ref + " first (or drop both at once)");
        }
      }
      RequireLayout();
      if (qx::Codeplug::IsDocument(bytes)) {
        const std::string text(bytes.begin(), bytes.end());
        qx::Codeplug cp = qx::Codeplug::FromDocument(*layout_, text, source);
        Close();
        codeplug_ = std::move(cp);
        Repack();
        return State();
      }
      Close();
      image_ = bytes;
      imageOpened_ = true;
      try {
        codeplug_ = qx::Unpack(*layout_, image_);
      } catch (const qx::Error& e) {
        refusal_ = e.what();
      }
      Remap();
      return State();
    });
  }

  // What is open: whether a codeplug is, the image's size and map summary,
  // the refusal of a damaged image, and the undo depth.
  std::string state() {
    return Guarded([&] { return State(); });
  }

  // One block's shape: entries, or the item count of each list.
  std::string blockShape(const std::string& block) {
    return Guarded([&] {
      const qx::BlockInfo& info = RequireBlock(block);
      const qx::Codeplug& cp = RequireCodeplug();
      if (!info.twoDim) return Dump(json{{"entries", cp.entryCount(block)}});
      json lists = json::array();
      for (size_t l = 0; l < cp.listCount(block); ++l) lists.push_back(cp.itemCount(block, l));
      return Dump(json{{"lists", std::move(lists)}});
    });
  }

  // Rows start.. of a one-dimensional block (list < 0) or of a list: each
  // row the values of every field in the layout's order, as the data
  // document writes them.
  std::string rows(const std::string& block, int list, int start, int count) {
    return Guarded([&] {
      const qx::BlockInfo& info = RequireBlock(block);
      const qx::Codeplug& cp = RequireCodeplug();
      const size_t total =
          list < 0 ? cp.entryCount(block) : cp.itemCount(block, static_cast<size_t>(list));
      json out = json::array();
      const size_t first = static_cast<size_t>(std::max(start, 0));
      const size_t end = std::min(total, first + static_cast<size_t>(std::max(count, 0)));
      for (size_t i = first; i < end; ++i) {
        const qx::SlotRef slot = Slot(block, list, i);
        json row = json::array();
        for (const qx::FieldInfo& f : info.fields) row.push_back(cp.get(slot, f.name).ToString());
        out.push_back(std::move(row));
      }
      return Dump(out);
    });
  }

  // Sets a cell from the text the user typed: JSON as the data file writes
  // the value (145, "H", [200, 65]); text that is not JSON is taken as a
  // text ("PMR1" typed without quotes). Refused with the library's message
  // and nothing changed.
  std::string setCell(const std::string& block, int list, int index, const std::string& field,
                      const std::string& text) {
    return Guarded([&] {
      RequireCodeplug();
      qx::Codeplug edited = *codeplug_;
      const qx::SlotRef slot = Slot(block, list, static_cast<size_t>(std::max(index, 0)));
      std::string valueText = text;
      if (!json::accept(text)) valueText = Dump(json(text));
      edited.setFromDocument(slot, field, valueText);
      Commit(std::move(edited));
      return State();
    });
  }

  // Adds an entry (list < 0), an item to a list, or (item < 0 and list ==
  // -2) a list; within the layout's limits.
  std::string add(const std::string& block, int list) {
    return Guarded([&] {
      RequireCodeplug();
      qx::Codeplug edited = *codeplug_;
      if (list == -2) {
        edited.addList(block);
      } else if (list < 0) {
        edited.addEntry(block);
      } else {
        edited.addItem(block, static_cast<size_t>(list));
      }
      Commit(std::move(edited));
      return State();
    });
  }

  // Removes an entry (list < 0), an item, or (list == -2) the list index.
  std::string remove(const std::string& block, int list, int index) {
    return Guarded([&] {
      RequireCodeplug();
      if (index < 0) throw qx::Error(qx::ErrorKind::Usage, "nothing selected to remove");
      qx::Codeplug edited = *codeplug_;
      const auto i = static_cast<size_t>(index);
      if (list == -2) {
        edited.removeList(block, i);
      } else if (list < 0) {
        edited.removeEntry(block, i);
      } else {
        edited.removeItem(block, static_cast<size_t>(list), i);
      }
      Commit(std::move(edited));
      return State();
    });
  }

  std::string undo() {
    return Guarded([&] {
      if (undo_.empty()) throw qx::Error(qx::ErrorKind::Usage, "nothing to undo");
      codeplug_ = std::move(undo_.back());
      undo_.pop_back();
      Repack();
      return State();
    });
  }

  // The image shown: the one opened, or the codeplug packed after an edit.
  emscripten::val imageBytes() const { return ToUint8Array(image_); }

  // The data document of the codeplug, naming the layout file it came with.
  std::string dataDocument() {
    return Guarded([&] { return Dump(json{{"text", RequireCodeplug().ToDocument(LayoutRef())}}); });
  }

  // The parts of the image's map, without their slots (slotsOf gives them).
  std::string parts() {
    return Guarded([&] {
      json out = json::array();
      if (map_) {
        for (const qx::ImagePart& p : map_->parts) {
          out.push_back({{"offset", p.offset},
                         {"length", p.length},
                         {"kind", PartKindName(p.kind)},
                         {"label", p.label},
                         {"block", p.block},
                         {"checksumOk", p.checksumOk},
                         {"slots", p.slots.size()}});
        }
      }
      return Dump(out);
    });
  }

  // Slots start.. of a block part of the map: where each lies and its
  // fields' values as the image holds them (what a damaged image shows).
  std::string slotsOf(int part, int start, int count) {
    return Guarded([&] {
      const qx::ImagePart& p = RequirePart(part);
      json out = json::array();
      const size_t first = static_cast<size_t>(std::max(start, 0));
      const size_t end = std::min(p.slots.size(), first + static_cast<size_t>(std::max(count, 0)));
      for (size_t i = first; i < end; ++i) {
        const qx::InspectedSlot& s = p.slots[i];
        json values = json::object();
        for (const qx::InspectedField& f : s.fields) values[f.name] = f.value;
        out.push_back({{"entry", s.entry},
                       {"list", s.list},
                       {"item", s.item},
                       {"offset", s.offset},
                       {"checksumOk", s.checksumOk},
                       {"values", std::move(values)}});
      }
      return Dump(out);
    });
  }

  // Where a field of the codeplug lies in the image shown: its bytes, for
  // the hex view to highlight. {} when the map does not reach it.
  std::string fieldSpan(const std::string& block, int list, int index, const std::string& field) {
    return Guarded([&] {
      const qx::InspectedSlot* slot = FindSlot(block, list, index);
      if (slot == nullptr) return std::string("{}");
      for (const qx::InspectedField& f : slot->fields) {
        if (f.name == field) return Dump(FieldSpan(*slot, f));
      }
      return std::string("{}");
    });
  }

  // What the byte at offset belongs to: its part and, inside a block, the
  // slot and field.
  std::string whereIs(int offset) {
    return Guarded([&] {
      json out = json::object();
      if (!map_ || offset < 0) return Dump(out);
      const auto at = static_cast<uint32_t>(offset);
      const auto& parts = map_->parts;
      auto it = std::upper_bound(parts.begin(), parts.end(), at,
                                 [](uint32_t o, const qx::ImagePart& p) { return o < p.offset; });
      if (it == parts.begin()) return Dump(out);
      const qx::ImagePart& p = *(it - 1);
      if (at >= p.offset + p.length) return Dump(out);
      out["part"] = static_cast<int>(it - 1 - parts.begin());
      out["label"] = p.label;
      out["block"] = p.block;
      auto slot =
          std::upper_bound(p.slots.begin(), p.slots.end(), at,
                           [](uint32_t o, const qx::InspectedSlot& s) { return o < s.offset; });
      if (slot == p.slots.begin()) return Dump(out);
      const qx::InspectedSlot& s = *(slot - 1);
      if (at >= s.offset + (s.bits + 7) / 8) return Dump(out);
      out["entry"] = s.entry;
      out["list"] = s.list;
      out["item"] = s.item;
      json fields = json::array();
      for (const qx::InspectedField& f : s.fields) {
        const json span = FieldSpan(s, f);
        const uint32_t first = span["offset"];
        const uint32_t length = span["length"];
        if (at >= first && at < first + length) fields.push_back(f.name + " = " + f.value);
      }
      out["fields"] = std::move(fields);
      return Dump(out);
    });
  }

  // Every finding of the image shown, the most telling first.
  std::string verify() {
    return Guarded([&] {
      RequireLayout();
      json out = json::array();
      for (const qx::Finding& f : qx::Verify(*layout_, image_)) {
        out.push_back({{"message", f.message}, {"block", f.block}, {"offset", f.offset}});
      }
      return Dump(json{{"findings", std::move(out)}});
    });
  }

  // The differences between the codeplug and another image or data
  // document over the same layout, as `qx diff` prints them.
  std::string diff(const emscripten::val& array, const std::string& source) {
    return Guarded([&] {
      const qx::Codeplug& cp = RequireCodeplug();
      const qx::Bytes bytes = BytesOf(array);
      const qx::Codeplug other =
          qx::Codeplug::IsDocument(bytes)
              ? qx::Codeplug::FromDocument(*layout_, std::string(bytes.begin(), bytes.end()),
                                           source)
              : Unpack(bytes, source);
      json out = json::array();
      for (const qx::Change& c : qx::Diff(cp, other)) out.push_back(c.ToString());
      return Dump(json{{"changes", std::move(out)}});
    });
  }

 private:
  // Each undo level is a whole copy of the codeplug, some 60 bytes of
  // memory for each byte of its image: small codeplugs keep 100 levels,
  // large ones fewer (a 130 KB image keeps 15), but always 10.
  static constexpr size_t kUndoDepth = 100;
  static constexpr size_t kMinUndoDepth = 10;
  static constexpr size_t kUndoImageBytes = 2'000'000;

  void Close() {
    codeplug_.reset();
    undo_.clear();
    image_.clear();
    imageOpened_ = false;
    refusal_.clear();
    packError_.clear();
    map_.reset();
  }

  void RequireLayout() const {
    if (!layout_) throw qx::Error(qx::ErrorKind::Usage, "open a layout file first");
  }

  const qx::Codeplug& RequireCodeplug() const {
    RequireLayout();
    if (!codeplug_) throw qx::Error(qx::ErrorKind::Usage, "no codeplug is open");
    return *codeplug_;
  }

  const qx::BlockInfo& RequireBlock(const std::string& name) const {
    RequireLayout();
    const qx::BlockInfo* info = layout_->findBlock(name);
    if (info == nullptr) {
      throw qx::Error(qx::ErrorKind::Usage, "the layout has no block \"" + name + "\"");
    }
    return *info;
  }

  const qx::ImagePart& RequirePart(int part) const {
    if (!map_ || part < 0 || static_cast<size_t>(part) >= map_->parts.size()) {
      throw qx::Error(qx::ErrorKind::Usage, "no such part of the image");
    }
    return map_->parts[static_cast<size_t>(part)];
  }

  static qx::SlotRef Slot(const std::string& block, int list, size_t index) {
    return list < 0 ? qx::SlotRef::Entry(block, index)
                    : qx::SlotRef::Item(block, static_cast<size_t>(list), index);
  }

  qx::Codeplug Unpack(const qx::Bytes& bytes, const std::string& source) const {
    try {
      return qx::Unpack(*layout_, bytes);
    } catch (const qx::Error& e) {
      throw qx::Error(e.kind(), source + ": " + e.what(), e.where());
    }
  }

  // The map's slot of an entry or list item (0-based), or null.
  const qx::InspectedSlot* FindSlot(const std::string& block, int list, int index) const {
    if (!map_ || index < 0) return nullptr;
    for (const qx::ImagePart& p : map_->parts) {
      if (p.kind != qx::PartKind::Block || p.block != block) continue;
      if (list < 0) {
        return static_cast<size_t>(index) < p.slots.size() ? &p.slots[static_cast<size_t>(index)]
                                                           : nullptr;
      }
      for (const qx::InspectedSlot& s : p.slots) {
        if (s.list == list + 1 && s.item == index + 1) return &s;
      }
    }
    return nullptr;
  }

  // Keeps the codeplug before an edit for undo, then takes the edited one.
  void Commit(qx::Codeplug edited) {
    undo_.push_back(std::move(*codeplug_));
    const size_t depth =
        std::clamp(kUndoImageBytes / std::max<size_t>(image_.size(), 1), kMinUndoDepth, kUndoDepth);
    while (undo_.size() > depth) undo_.pop_front();
    codeplug_ = std::move(edited);
    Repack();
  }

  // The image shown follows the codeplug: packed as `qx pack` packs it. A
  // codeplug that does not pack keeps the last image and says why.
  void Repack() {
    packError_.clear();
    imageOpened_ = false;
    try {
      image_ = qx::Pack(*codeplug_).image;
    } catch (const qx::Error& e) {
      packError_ = e.what();
    }
    Remap();
  }

  void Remap() { map_ = qx::Inspect(*layout_, image_); }

  std::string LayoutRef() const {
    const size_t slash = layoutSource_.find_last_of('/');
    return slash == std::string::npos ? layoutSource_ : layoutSource_.substr(slash + 1);
  }

  std::string State() const {
    json out = {{"codeplug", codeplug_.has_value()},
                {"imageSize", image_.size()},
                {"imageOpened", imageOpened_},
                {"undo", undo_.size()}};
    if (!refusal_.empty()) out["refused"] = refusal_;
    if (!packError_.empty()) out["packError"] = packError_;
    if (map_ && !map_->stopped.empty()) {
      out["stopped"] = map_->stopped;
      out["stoppedAt"] = map_->stoppedAt;
    }
    return Dump(out);
  }

  std::optional<qx::Layout> layout_;
  std::string layoutSource_;
  std::optional<qx::Codeplug> codeplug_;
  std::deque<qx::Codeplug> undo_;  // the codeplug before each edit, latest last
  qx::Bytes image_;
  bool imageOpened_ = false;  // image_ is the file opened, not a pack
  std::string refusal_;       // why the opened image was refused
  std::string packError_;     // why the codeplug did not pack
  std::optional<qx::ImageMap> map_;
};

}  // namespace

EMSCRIPTEN_BINDINGS(qx_web) {
  emscripten::class_<Session>("Session")
      .constructor<>()
      .function("openLayout", &Session::openLayout)
      .function("newCodeplug", &Session::newCodeplug)
      .function("openFile", &Session::openFile)
      .function("state", &Session::state)
      .function("blockShape", &Session::blockShape)
      .function("rows", &Session::rows)
      .function("setCell", &Session::setCell)
      .function("add", &Session::add)
      .function("remove", &Session::remove)
      .function("undo", &Session::undo)
      .function("imageBytes", &Session::imageBytes)
      .function("dataDocument", &Session::dataDocument)
      .function("parts", &Session::parts)
      .function("slotsOf", &Session::slotsOf)
      .function("fieldSpan", &Session::fieldSpan)
      .function("whereIs", &Session::whereIs)
      .function("verify", &Session::verify)
      .function("diff", &Session::diff);
}
