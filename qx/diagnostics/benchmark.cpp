/*
 * Both public overloads turn a block into a key, made from its side and its absolute block id, and
 * pass that key with the block's name and field count to the private overload. The private
 * overload refuses a key already present, and otherwise stores the entry and adds its fields to
 * the running total.
 */
#include "qx/diagnostics/benchmark.h"

#include "qx/blocks/pk_std_block.h"
#include "qx/blocks/up_std_block.h"
#include "qx/platform/format.h"
#include "qx/platform/host.h"

CqxBenchmark::CqxBenchmark() : m_total(0) {}

CqxBenchmark::~CqxBenchmark() = default;

void CqxBenchmark::AddCodeplugBlkInfo(const CqxUpStdBlock* block) {
  if (block == nullptr) return;
  // Side 1 marks an unpacked block, so its key has bit 16 set.
  AddCodeplugBlkInfo(GetKey(1, block->GetBlockID().GetAbsoluteBitNum()), block->GetBlockName(),
                     block->GetNumberOfFields());
}

void CqxBenchmark::AddCodeplugBlkInfo(const CqxPkStdBlock* block,
                                      const CqxBlockLayout* blockLayout) {
  if (block == nullptr) return;
  AddCodeplugBlkInfo(GetKey(0, block->GetBlockID().GetAbsoluteBitNum()), block->GetBlockName(),
                     block->GetNumberOfFields(blockLayout));
}

void CqxBenchmark::Reset() {
  RemoveAll();
  m_total = 0;
}

void CqxBenchmark::AddCodeplugBlkInfo(uint32_t key, const std::string& name,
                                      uint32_t numberOfFields) {
  CqxBlkInfo recorded;
  // Lookup serves only to detect a duplicate; the copy it writes into recorded is not used.
  if (Lookup(key, recorded)) {
    qx::MessageBox(
        qx::Format("Problem in benchmark info for qx. BlkInfo for %s adding twice", name.c_str()));
    return;
  }
  SetAt(key, CqxBlkInfo{name, numberOfFields});
  m_total += numberOfFields;
}
