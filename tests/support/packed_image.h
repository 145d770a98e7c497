// Images packed as an application packs them, for the unpacking tests, and
// the values read back out of unpacked blocks.
#ifndef QX_TESTS_SUPPORT_PACKED_IMAGE_H_
#define QX_TESTS_SUPPORT_PACKED_IMAGE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "qx/blocks/up_one_dim_block.h"
#include "qx/blocks/up_std_block.h"
#include "qx/blocks/up_two_dim_block.h"
#include "qx/drivers/mev_pk.h"
#include "qx/image/mev_exception.h"
#include "qx/image/mev_image.h"
#include "qx/layout/cp_layout.h"
#include "qx/platform/array.h"
#include "qx/records/field.h"

namespace qx_test {

// The image packer writes for layout, in an image of the size its GetSize
// gives; empty, with a test failure, when packing throws.
inline std::vector<uint8_t> PackToBytes(const CqxMevPk& packer, const CqxCpLayout& layout,
                                        uint32_t cpROStart) {
  CqxMevImage image(packer.GetSize(&layout, cpROStart, CqxCpLayout::UsePackCpDb));
  try {
    packer.FillImage(&layout, &image, cpROStart, nullptr, 0, 0, 0);
  } catch (CqxMevException* e) {
    ADD_FAILURE() << "packing threw " << e->GetMessage();
    e->Delete();
    return {};
  }
  const uint8_t* data = image.GetBytesArray();
  return std::vector<uint8_t>(data, data + image.GetSize());
}

// The number field under key of each entry of an unpacked entry list (0
// for a missing or non-number field).
inline std::vector<uint32_t> NumberValues(const CqxUpEntryList* entries, uint32_t key) {
  std::vector<uint32_t> values;
  if (entries == nullptr) return values;
  for (const CqxUpEntry* entry : *entries) {
    const CqxUpField* field = (*entry)[key];
    const auto* number =
        field != nullptr ? dynamic_cast<const CqxNumField*>(field->GetData()) : nullptr;
    values.push_back(number != nullptr ? number->GetValue() : 0);
  }
  return values;
}

// The number field under key of every entry of an unpacked block: one list
// for a one-dimensional block, one per list (in list order) for a
// two-dimensional one.
inline std::vector<std::vector<uint32_t>> UnpackedValues(const CqxUpStdBlock* block, uint32_t key) {
  std::vector<std::vector<uint32_t>> lists;
  if (const auto* oneDim = dynamic_cast<const CqxUpOneDimBlock*>(block)) {
    lists.push_back(NumberValues(oneDim->GetUnpackedEntryList(), key));
  } else if (const auto* twoDim = dynamic_cast<const CqxUpTwoDimBlock*>(block)) {
    for (uint32_t list = 1; list <= twoDim->GetComponentQuantity(); ++list) {
      lists.push_back(NumberValues(twoDim->GetUnPackedList(static_cast<uint8_t>(list)), key));
    }
  }
  return lists;
}

}  // namespace qx_test

#endif  // QX_TESTS_SUPPORT_PACKED_IMAGE_H_
