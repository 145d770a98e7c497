// One Layout shared by several threads, each packing, unpacking, verifying
// and inspecting codeplugs of its own at the same time. The codec layer
// promises that this is safe (no hidden global state, a Layout immutable
// once built); run under ThreadSanitizer (make test-thread) a data race in
// the layer or in the library beneath it shows here.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "qx/codec/codec.h"

namespace {

std::string ReadExample(const std::string& name) {
  const std::string path = std::string(QX_SOURCE_DIR "/examples/") + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot be read");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What one thread changes in its codeplugs: a field of one entry, set to a
// value that depends on the round, so that every round packs other bytes.
struct Edit {
  const char* block;
  size_t entry;
  const char* field;
  std::function<qx::Value(uint32_t round)> value;
};

// A part of an image map in a form that compares as a whole.
std::string Describe(const qx::ImageMap& map) {
  std::ostringstream out;
  for (const qx::ImagePart& part : map.parts) {
    out << part.offset << '+' << part.length << ' ' << part.label << ' ' << part.checksumOk << ' '
        << part.slots.size() << '\n';
  }
  out << map.stopped;
  return out.str();
}

constexpr uint32_t kRounds = 40;

TEST(CodecThreadsTest, ThreadsShareOneLayout) {
  const std::string data = ReadExample("handheld-data.json");
  const std::string goldenText = ReadExample("handheld.bin");
  const qx::Bytes golden(goldenText.begin(), goldenText.end());
  const qx::Layout layout =
      qx::Layout::FromDocument(ReadExample("handheld-layout.json"), "handheld-layout.json");
  // What every thread must see of the golden image, found before they start.
  const std::string goldenMap = Describe(qx::Inspect(layout, golden));
  ASSERT_TRUE(qx::Verify(layout, golden).empty());

  const std::vector<Edit> edits = {
      {"Channels", 0, "rx_freq", [](uint32_t r) { return qx::Value::Raw(14652000 + r); }},
      {"RadioSettings", 0, "volume", [](uint32_t r) { return qx::Value::Number(r % 16); }},
      {"Contacts", 1, "call_id", [](uint32_t r) { return qx::Value::Number(1000 * r + 7); }},
      {"Channels", 2, "alias",
       [](uint32_t r) { return qx::Value::Text("R" + std::to_string(r % 1000)); }},
  };

  std::vector<std::vector<std::string>> failures(edits.size());
  std::atomic<size_t> ready{0};
  std::vector<std::thread> threads;
  for (size_t t = 0; t < edits.size(); ++t) {
    threads.emplace_back([&, t] {
      const Edit& edit = edits[t];
      std::vector<std::string>& failed = failures[t];
      const qx::SlotRef slot = qx::SlotRef::Entry(edit.block, edit.entry);
      // Start together, so the threads overlap from the first round on.
      ++ready;
      while (ready.load() < edits.size()) std::this_thread::yield();
      try {
        for (uint32_t round = 0; round < kRounds && failed.empty(); ++round) {
          const std::string where =
              std::string(edit.block) + "." + edit.field + " round " + std::to_string(round) + ": ";
          qx::Codeplug codeplug = qx::Codeplug::FromDocument(layout, data, "handheld-data.json");
          const qx::Value value = edit.value(round);
          codeplug.set(slot, edit.field, value);
          const qx::Bytes image = qx::Pack(codeplug).image;
          const qx::Codeplug back = qx::Unpack(layout, image);
          if (back.get(slot, edit.field) != codeplug.get(slot, edit.field)) {
            failed.push_back(where + "value lost");
          }
          if (qx::Pack(back).image != image) failed.push_back(where + "repacked bytes differ");
          if (!qx::Verify(layout, image).empty()) failed.push_back(where + "packed image refused");
          if (!qx::Verify(layout, golden).empty()) failed.push_back(where + "golden image refused");
          if (Describe(qx::Inspect(layout, golden)) != goldenMap) {
            failed.push_back(where + "golden image mapped differently");
          }
        }
      } catch (const std::exception& e) {
        failed.push_back(std::string(edit.block) + "." + edit.field + ": " + e.what());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (size_t t = 0; t < edits.size(); ++t) {
    SCOPED_TRACE(std::string(edits[t].block) + "." + edits[t].field);
    EXPECT_EQ(failures[t], std::vector<std::string>());
  }
}

}  // namespace
