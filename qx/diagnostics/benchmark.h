// Field statistics for the application: for every block it hands over,
// packed or unpacked, the block's name and number of fields, and the total
// number of fields over all recorded blocks. The library never feeds a
// benchmark itself; the application does, typically once per pack or unpack,
// and reads the total afterwards.
//
// A block is recorded under its side (packed or unpacked) and its absolute
// block id. Recording the same block again is refused with a message box and
// counted once; the packed and the unpacked block of one block type are two
// entries. The benchmark copies the names it keeps, so it holds no reference
// to any block.
#ifndef QX_DIAGNOSTICS_BENCHMARK_H_
#define QX_DIAGNOSTICS_BENCHMARK_H_

#include <cstdint>
#include <string>

#include "qx/platform/map.h"

class CqxBlockLayout;
class CqxPkStdBlock;
class CqxUpStdBlock;

// What is known of one recorded block.
struct CqxBlkInfo {
  std::string name;
  uint32_t numberOfFields;
};

// Entries are read with the map's Lookup, GetCount and iteration (in no
// particular order), keyed by GetKey.
class CqxBenchmark : private qx::Map<uint32_t, CqxBlkInfo> {
  using Base = qx::Map<uint32_t, CqxBlkInfo>;

 public:
  CqxBenchmark();
  ~CqxBenchmark() override;

  // Records block under its name with the number of fields it read. A null
  // block records nothing.
  void AddCodeplugBlkInfo(const CqxUpStdBlock* block);
  // Records block under its name with GetNumberOfFields(blockLayout). A null
  // block records nothing.
  void AddCodeplugBlkInfo(const CqxPkStdBlock* block, const CqxBlockLayout* blockLayout);
  // Removes every entry and sets the total to 0.
  void Reset();
  // The sum of the fields of the blocks recorded since construction or the
  // last Reset.
  uint32_t GetTotalCodeplugFields() const { return m_total; }

  // The key of a block: bit 16 set for an unpacked block, then its absolute
  // block id.
  static uint32_t GetKey(int unpacked, uint16_t absBlkID) {
    return (unpacked ? 0x10000u : 0u) | absBlkID;
  }

  using Base::begin;
  using Base::const_iterator;
  using Base::end;
  using Base::GetCount;
  using Base::IsEmpty;
  using Base::Lookup;

 private:
  // Adds key -> (name, numberOfFields) and counts the fields, unless key is
  // recorded already: then a message box names the block and nothing
  // changes.
  void AddCodeplugBlkInfo(uint32_t key, const std::string& name, uint32_t numberOfFields);

  uint32_t m_total;
};

#endif  // QX_DIAGNOSTICS_BENCHMARK_H_
