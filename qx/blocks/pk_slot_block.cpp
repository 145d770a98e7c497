#include "qx/blocks/pk_slot_block.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "qx/blocks/internal/pk_framing.h"
#include "qx/image/bit_field.h"
#include "qx/image/mev_image.h"
#include "qx/layout/entry_layout.h"
#include "qx/layout/field_layout.h"
#include "qx/platform/array.h"

namespace {

// Copies slots of one entry layout into an image as an object entry that
// holds every field writes itself: when a bit no field covers is set in the
// slot, the entry carries its uncovered bits and the whole slot is written;
// otherwise only the fields' bits are, and every other bit keeps what the
// image held.
class SlotCopier {
 public:
  void Begin(const CqxEntryLayout& entryLayout, uint32_t slotBits) {
    m_slotBits = slotBits;
    m_slotBytes = (uint64_t{slotBits} + 7) / 8;
    m_extent = entryLayout.GetExtentInBits();
    m_uncovered = entryLayout.GetUncoveredMask(slotBits);
    m_anyUncovered =
        std::any_of(m_uncovered.begin(), m_uncovered.end(), [](uint8_t bits) { return bits != 0; });
    // A string value of other than 4- or 8-bit characters cannot be
    // written: an object entry that holds one fails, so every slot does.
    m_writable = true;
    for (const auto& field : entryLayout) {
      const CqxFieldLayout* layout = field.second;
      if (layout == nullptr || !layout->IsKindOf(CqxStrFieldLayout::GetThisClass())) continue;
      const auto charType = static_cast<const CqxStrFieldLayout*>(layout)->GetCharType();
      if (charType != CqxCharFieldLayout::FourBitChar &&
          charType != CqxCharFieldLayout::EightBitChar) {
        m_writable = false;
      }
    }
  }

  uint64_t SlotBytes() const { return m_slotBytes; }
  // Whether fields cover every bit of a slot (it is then written whole).
  bool CoversEveryBit() const { return !m_anyUncovered && m_extent == m_slotBits; }
  bool Writable() const { return m_writable; }

  // Whether list's bytes are its count slots, no more and no less.
  bool Holds(const CqxSlotList& list) const {
    return list.bytes.size() == uint64_t{list.count} * m_slotBytes;
  }

  // Writes the slot at (byte, msb); 0, with nothing written, when a byte it
  // needs lies past the image or a field's value cannot be written.
  int Write(CqxMevImage& image, uint32_t byte, uint8_t msb, const uint8_t* slot) const {
    if (!m_writable) return 0;
    // A slot whose fields cover every bit is copied as it stands.
    const bool whole = m_anyUncovered && AnyUncoveredBitSet(slot);
    // Past the extent every bit of the slot is uncovered: with no
    // uncovered bit to write, the fields end there.
    const uint64_t nbits = whole ? m_slotBits : m_extent;
    if (nbits == 0) return 1;
    if (msb > 7) return 0;
    const uint32_t lead = 7u - msb;
    uint8_t* at = image.GetBytesToWrite(byte, (lead + nbits + 7) / 8);
    if (at == nullptr) return 0;
    qx::CopyBitField(at, lead, slot, nbits,
                     whole || !m_anyUncovered ? nullptr : m_uncovered.data());
    return 1;
  }

 private:
  bool AnyUncoveredBitSet(const uint8_t* slot) const {
    for (uint64_t i = 0; i < m_slotBytes; ++i) {
      if ((slot[i] & m_uncovered[static_cast<size_t>(i)]) != 0) return true;
    }
    return false;
  }

  uint32_t m_slotBits = 0;
  uint64_t m_slotBytes = 0;
  uint64_t m_extent = 0;
  bool m_writable = true;
  bool m_anyUncovered = false;
  // GetUncoveredMask of the slot: m_slotBytes bytes.
  qx::ByteArray m_uncovered;
};

// A one-dimensional block's slot list as the framing writes it (a null list
// holds no entries).
class SlotEntries {
 public:
  explicit SlotEntries(const CqxSlotList* list) : m_list(list) {}

  size_t Count() const { return m_list != nullptr ? m_list->count : 0; }
  bool Begin(const CqxEntryLayout& entryLayout, uint32_t slotBits) {
    m_copier.Begin(entryLayout, slotBits);
    return m_list == nullptr || m_copier.Holds(*m_list);
  }
  // Slots whose fields cover every bit are the entries' bytes as they stand.
  bool WriteRun(CqxMevImage& image, uint32_t byte, uint32_t slotBytes, uint32_t stride) const {
    if (m_list == nullptr || m_list->count == 0 || !m_copier.Writable() ||
        !m_copier.CoversEveryBit() || slotBytes != m_copier.SlotBytes() || stride < slotBytes) {
      return false;
    }
    // The bytes between slots (their checksums) lie in the image too.
    uint8_t* at = image.GetBytesToWrite(byte, uint64_t{stride} * m_list->count);
    if (at == nullptr) return false;
    const uint8_t* from = m_list->bytes.data();
    if (stride == slotBytes) {
      std::memcpy(at, from, m_list->bytes.size());
      return true;
    }
    for (uint32_t k = 0; k < m_list->count; ++k, at += stride, from += slotBytes) {
      qx::CopySlotBytes(at, from, slotBytes);
    }
    return true;
  }
  int Write(CqxMevImage& image, uint32_t byte, uint8_t msb, size_t index) const {
    return m_copier.Write(image, byte, msb, m_list->bytes.data() + index * m_copier.SlotBytes());
  }

 private:
  const CqxSlotList* m_list;
  SlotCopier m_copier;
};

// A two-dimensional block's slot lists as the framing counts and writes
// them (a null array holds no lists).
class SlotLists {
 public:
  SlotLists(const std::vector<CqxSlotList>* lists, uint32_t fieldsPerEntry)
      : m_lists(lists), m_fieldsPerEntry(fieldsPerEntry) {}

  size_t ListCount() const { return m_lists != nullptr ? m_lists->size() : 0; }
  size_t ItemCount(size_t list) const { return (*m_lists)[list].count; }
  uint32_t FieldsPerItem(size_t list) const { return ItemCount(list) != 0 ? m_fieldsPerEntry : 0; }
  bool Begin(const CqxEntryLayout& entryLayout, uint32_t itemBits) {
    m_copier.Begin(entryLayout, itemBits);
    if (m_lists == nullptr) return true;
    for (const CqxSlotList& list : *m_lists) {
      if (!m_copier.Holds(list)) return false;
    }
    return true;
  }
  int Write(CqxMevImage& image, uint32_t byte, uint8_t msb, size_t list, size_t item) const {
    return m_copier.Write(image, byte, msb,
                          (*m_lists)[list].bytes.data() + item * m_copier.SlotBytes());
  }

 private:
  const std::vector<CqxSlotList>* m_lists;
  uint32_t m_fieldsPerEntry;
  SlotCopier m_copier;
};

}  // namespace

CqxPkSlotOneDimBlock::CqxPkSlotOneDimBlock(const CqxBlockID& blockID,
                                           CqxPkEntryDescription* entryDescription,
                                           const CqxSlotList* entries, uint32_t fieldsPerEntry,
                                           std::string blockName)
    : CqxPkStdBlock(blockID, entryDescription, std::move(blockName)),
      m_entries(entries),
      m_fieldsPerEntry(fieldsPerEntry) {
  CqxPkFraming::CheckEntryCount(GetBlockName(), SlotEntries(m_entries).Count());
}

CqxPkSlotOneDimBlock::~CqxPkSlotOneDimBlock() = default;

uint8_t CqxPkSlotOneDimBlock::GetComponentQuantity() const {
  return static_cast<uint8_t>(SlotEntries(m_entries).Count());
}

uint32_t CqxPkSlotOneDimBlock::GetComponentDataSizeInBits(const CqxLayoutOptions& options,
                                                          const CqxBlockLayout* layout) const {
  return CqxPkFraming::OneDimDataBits(*this, options, layout);
}

int CqxPkSlotOneDimBlock::WriteToImage(CqxMevImage& image, uint32_t& offset,
                                       const CqxLayoutOptions& options,
                                       const CqxBlockLayout* layout) const {
  SlotEntries entries(m_entries);
  return CqxPkFraming::WriteOneDim(*this, entries, image, offset, options, layout);
}

uint32_t CqxPkSlotOneDimBlock::GetBlockSize(const CqxBlockLayout* layout) const {
  return CqxPkFraming::OneDimBlockSize(*this, SlotEntries(m_entries).Count(), layout);
}

uint32_t CqxPkSlotOneDimBlock::GetNumberOfFields(const CqxBlockLayout*) const {
  return m_fieldsPerEntry * static_cast<uint32_t>(SlotEntries(m_entries).Count());
}

CqxPkSlotTwoDimBlock::CqxPkSlotTwoDimBlock(const CqxBlockID& blockID,
                                           const std::vector<CqxSlotList>* lists,
                                           CqxPkEntryDescription* outerDescription,
                                           CqxPkEntryDescription* innerDescription,
                                           uint32_t fieldsPerEntry, std::string blockName)
    : CqxPkStdBlock(blockID, outerDescription, std::move(blockName)),
      m_lists(lists),
      m_fieldsPerEntry(fieldsPerEntry) {
  // Checked before the inner description is taken over: on a throw the
  // caller keeps it.
  CqxPkFraming::CheckListCounts(GetBlockName(), SlotLists(m_lists, m_fieldsPerEntry));
  m_innerDescription.reset(innerDescription);
}

CqxPkSlotTwoDimBlock::~CqxPkSlotTwoDimBlock() = default;

uint8_t CqxPkSlotTwoDimBlock::GetComponentQuantity() const {
  return CqxPkFraming::TwoDimQuantity(SlotLists(m_lists, m_fieldsPerEntry));
}

uint32_t CqxPkSlotTwoDimBlock::GetComponentDataSizeInBits(const CqxLayoutOptions& options,
                                                          const CqxBlockLayout* layout) const {
  return CqxPkFraming::TwoDimDataBits(*this, SlotLists(m_lists, m_fieldsPerEntry), options, layout);
}

int CqxPkSlotTwoDimBlock::WriteToImage(CqxMevImage& image, uint32_t& offset,
                                       const CqxLayoutOptions& options,
                                       const CqxBlockLayout* layout) const {
  SlotLists lists(m_lists, m_fieldsPerEntry);
  return CqxPkFraming::WriteTwoDim(*this, m_innerDescription.get(), lists, image, offset, options,
                                   layout);
}

uint32_t CqxPkSlotTwoDimBlock::GetBlockSize(const CqxBlockLayout* layout) const {
  return CqxPkFraming::TwoDimBlockSize(m_innerDescription.get(),
                                       SlotLists(m_lists, m_fieldsPerEntry), layout);
}

uint32_t CqxPkSlotTwoDimBlock::GetNumberOfFields(const CqxBlockLayout* layout) const {
  return CqxPkFraming::TwoDimNumberOfFields(SlotLists(m_lists, m_fieldsPerEntry), layout);
}
