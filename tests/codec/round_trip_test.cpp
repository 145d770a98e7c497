// The codec layer end to end: random layouts over every block format in both
// units, filled by name through Codeplug, packed by each packer, unpacked and
// packed again byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qx/codec/codec.h"
#include "qx/codec/internal/unpack_paths.h"
#include "tests/support/random_codeplug.h"

namespace {

using qx_test::BlockSpec;
using qx_test::Entry;
using qx_test::Generator;
using qx_test::Lists;
using qx_test::RandomCodeplug;

// Addresses that 2-byte vectors reach from the generator's cpROStart.
constexpr uint32_t kMaxSize = 0xE000;
constexpr uint32_t kReadWriteAddresses = 0xD000;

std::string FieldName(size_t index) { return "f" + std::to_string(index + 1); }

qx::Value ToValue(const std::string& text) {
  const std::string rest = text.substr(1);
  if (text[0] == 'n') return qx::Value::Number(static_cast<uint32_t>(std::stoul(rest)));
  if (text[0] == 'c') return qx::Value::Char(static_cast<uint16_t>(std::stoul(rest)));
  return qx::Value::Text(rest);
}

std::string FromValue(const qx::Value& value) {
  switch (value.kind()) {
    case qx::FieldKind::Number:
      return "n" + std::to_string(value.number());
    case qx::FieldKind::Char:
      return "c" + std::to_string(value.code());
    case qx::FieldKind::Text:
      break;
  }
  return "s" + value.text();
}

qx::Packer ToPacker(qx_test::Packer packer) {
  switch (packer) {
    case qx_test::Packer::kWhole:
      return qx::Packer::Full;
    case qx_test::Packer::kPlaceholder:
      return qx::Packer::Cp;
    case qx_test::Packer::kExport:
      break;
  }
  return qx::Packer::Exp;
}

qx::Layout MakeLayout(const RandomCodeplug& random) {
  std::map<uint32_t, std::string> names;
  for (uint32_t key = 1; key <= 8; ++key) names[key] = FieldName(key - 1);
  return qx::Layout::FromCpLayout(*random.Layout(kMaxSize, kReadWriteAddresses), names,
                                  qx_test::kCpROStart);
}

void Fill(qx::Codeplug& cp, const BlockSpec& b) {
  const std::string name = "B" + std::to_string(b.id);
  const auto setAll = [&](const qx::SlotRef& slot, const Entry& values) {
    for (size_t i = 0; i < values.size(); ++i) cp.set(slot, FieldName(i), ToValue(values[i]));
  };
  if (!b.TwoDim()) {
    for (const Entry& entry : b.lists.at(0)) {
      setAll(qx::SlotRef::Entry(name, cp.addEntry(name)), entry);
    }
    return;
  }
  for (const auto& list : b.lists) {
    const size_t l = cp.addList(name);
    for (const Entry& item : list) setAll(qx::SlotRef::Item(name, l, cp.addItem(name, l)), item);
  }
}

Lists Read(const qx::Codeplug& cp, const BlockSpec& b) {
  const std::string name = "B" + std::to_string(b.id);
  Lists lists;
  const auto read = [&](const qx::SlotRef& slot) {
    Entry values;
    for (size_t i = 0; i < b.fields.size(); ++i) values.push_back(FromValue(cp.get(slot, FieldName(i))));
    return values;
  };
  if (!b.TwoDim()) {
    lists.emplace_back();
    for (size_t e = 0; e < cp.entryCount(name); ++e) {
      lists.back().push_back(read(qx::SlotRef::Entry(name, e)));
    }
    return lists;
  }
  for (size_t l = 0; l < cp.listCount(name); ++l) {
    lists.emplace_back();
    for (size_t i = 0; i < cp.itemCount(name, l); ++i) {
      lists.back().push_back(read(qx::SlotRef::Item(name, l, i)));
    }
  }
  return lists;
}

// An image read straight from its bytes must be one the library's unpacker
// takes too, and reads the same; returns whether it was read so.
bool ReadsAsTheLibraryDoes(const qx::Layout& layout, const qx::Bytes& image, bool import) {
  const std::unique_ptr<qx::Codeplug> whole =
      qx::codec_internal::UnpackWholeImage(layout, image, import);
  if (whole == nullptr) return false;
  qx::UnpackOptions options;
  options.import = import;
  try {
    EXPECT_EQ(qx::codec_internal::UnpackByLibrary(layout, image, options).ToDocument(),
              whole->ToDocument());
  } catch (const qx::Error& e) {
    ADD_FAILURE() << "read straight from its bytes, refused by the library: " << e.what();
  }
  return true;
}

TEST(CodecRoundTripTest, RandomCodeplugsOfEveryFormatComeBackWhole) {
  Generator generator(20261213);
  int cases = 0;
  for (int round = 0; round < 2; ++round) {
    for (int32_t format = 0; format < kNumBlockFormats; ++format) {
      for (const UnitType unit : {UnitByte, UnitBit}) {
        for (const auto packer : {qx_test::Packer::kWhole, qx_test::Packer::kPlaceholder,
                                  qx_test::Packer::kExport}) {
          // The generator may place a fixed block of a region that is not
          // written past the region's end, which the library's classes let
          // pass and a layout document refuses: such a layout is drawn again.
          RandomCodeplug random;
          std::optional<qx::Layout> made;
          for (int tries = 0; tries < 50 && !made; ++tries) {
            random = generator.Codeplug(packer, static_cast<BlockFmt>(format), unit);
            try {
              made = MakeLayout(random);
            } catch (const qx::Error& e) {
              ASSERT_NE(std::string(e.what()).find("must lie in its region"), std::string::npos)
                  << e.what();
            }
          }
          ASSERT_TRUE(made.has_value());
          const qx::Layout& layout = *made;
          SCOPED_TRACE(::testing::Message() << "case " << cases++ << ", packer "
                                            << static_cast<int>(packer) << ", "
                                            << qx_test::Describe(random));
          qx::Codeplug cp(layout);
          for (const std::vector<BlockSpec>* region : {&random.readOnly, &random.readWrite}) {
            for (const BlockSpec& b : *region) {
              if (b.InDatabase()) Fill(cp, b);
            }
          }
          qx::PackOptions options;
          options.packer = ToPacker(packer);
          const qx::Bytes image = qx::Pack(cp, options).image;
          ASSERT_FALSE(image.empty());

          qx::UnpackOptions unpackOptions;
          unpackOptions.import = packer == qx_test::Packer::kExport;
          const qx::Codeplug back = qx::Unpack(layout, image, unpackOptions);
          EXPECT_TRUE(qx::Verify(layout, image, unpackOptions.import).empty());
          for (const BlockSpec* b : random.Written()) {
            SCOPED_TRACE(::testing::Message() << "block " << b->id);
            const Lists expected = qx_test::Expected(*b);
            const Lists got = Read(back, *b);
            ASSERT_EQ(got.size(), expected.size());
            for (size_t l = 0; l < got.size(); ++l) {
              // Lists of one length come back up to their last item that
              // holds a set bit; the rest is the room packing left.
              ASSERT_LE(got[l].size(), expected[l].size());
              EXPECT_TRUE(std::equal(got[l].begin(), got[l].end(), expected[l].begin()))
                  << "list " << l;
            }
          }
          EXPECT_EQ(qx::Pack(back, options).image, image);
          // A whole image is read straight from its bytes; with a bit
          // flipped it is either refused that way or read as the library
          // reads it.
          EXPECT_TRUE(ReadsAsTheLibraryDoes(layout, image, unpackOptions.import));
          for (int flip = 0; flip < 24; ++flip) {
            qx::Bytes damaged = image;
            const uint32_t bit = generator.Below(static_cast<uint32_t>(8 * damaged.size()));
            damaged[bit / 8] = static_cast<uint8_t>(damaged[bit / 8] ^ (0x80u >> (bit % 8)));
            ReadsAsTheLibraryDoes(layout, damaged, unpackOptions.import);
          }
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

}  // namespace
