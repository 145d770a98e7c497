// The application's statement of how the header records of its images are
// built: 2- or 4-byte vectors (addresses), a fixed or variable vector block,
// whether the read-write region ends with a checksum byte, and the version of
// the codeplug layout standard. A codeplug layout holds a copy of one; the
// packer writes the two-byte configuration-information record from it
// (CqxCpConfigInfo) and the unpacker checks an image's record against it.
//
// The configuration word is the record read as a big-endian 16-bit number:
//   byte 0: bit 0 four-byte vectors, bit 1 variable vector block,
//           bit 2 read-write checksum, bit 3 zero, bits 7-4 version number;
//   byte 1: zero.
#ifndef QX_RECORDS_CONFIG_LAYOUT_H_
#define QX_RECORDS_CONFIG_LAYOUT_H_

#include <cstdint>
#include <string>

class CqxConfigLayout {
 public:
  // Empty version text, 2-byte vectors, a fixed vector block and no read-write
  // checksum; meant to be assigned before use.
  CqxConfigLayout();
  // Stores the four values as passed; any non-zero flag means "yes".
  CqxConfigLayout(std::string cpLayoutStdVersion, int fourByteVectors, int variableVectorBlk,
                  int imageRWCs);
  CqxConfigLayout(const CqxConfigLayout& other) = default;
  CqxConfigLayout& operator=(const CqxConfigLayout& other) = default;
  ~CqxConfigLayout() = default;

  std::string GetCpLayoutStdVersion() const { return m_cpLayoutStdVersion; }
  // The version text of a version number: "03.00" for 0, "" for any other.
  static std::string GetCpLayoutStdVersion(uint8_t versionNum);
  // The version number written for a version text: 0 for every text, the only
  // number the record format knows.
  static uint8_t GetVersionNum(std::string version);
  // The record's length in bytes: 2 for every version.
  static uint8_t GetConfigInfoLength(std::string version);

  // 4 or 2.
  uint8_t GetVectorSizeInBytes() const;
  // 1 when the vector block has one slot per block type up to the highest
  // present one, 0 when it has one vector per present block.
  int IsFixedVectorBlk() const { return m_variableVectorBlk ? 0 : 1; }
  // The read-write checksum flag exactly as passed to the constructor (not
  // reduced to 0 or 1); test it for non-zero.
  int IsImageRWCs() const { return m_imageRWCs; }

  // The configuration word of this layout; its low byte is 0.
  void Fill(uint16_t& configWord) const;

  // The smallest read-write region the record format allows: the record, the
  // three address slots, the smallest type control block and vector block,
  // and the checksum byte when there is one (14 or 20, plus 1). Exported for
  // the application; the library itself does not call it.
  uint32_t RwRegionMinimumSize() const;
  // 1 when size >= RwRegionMinimumSize(), else 0.
  int IsRwRegionSizeAtLeastMinRequired(uint32_t size) const;

 private:
  std::string m_cpLayoutStdVersion;
  int m_fourByteVectors;
  int m_variableVectorBlk;
  int m_imageRWCs;
};

#endif  // QX_RECORDS_CONFIG_LAYOUT_H_
