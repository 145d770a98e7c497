// The two-byte configuration-information record as found at the start of an
// image's read-write region (byte layout in config_layout.h). The unpacker
// builds it from the image, uses it to read the type control block and the
// vector block, and checks it against the codeplug layout's configuration
// layout (VerifyAndSet) before any block is handed to the application.
//
// The record holds a pointer to the configuration layout it was verified
// against; it does not own it, and the layout must outlive the record.
#ifndef QX_RECORDS_CP_CONFIG_INFO_H_
#define QX_RECORDS_CP_CONFIG_INFO_H_

#include <cstdint>
#include <string>

class CqxConfigLayout;
class CqxMevImage;

class CqxCpConfigInfo {
 public:
  // Decodes the word's high byte (byte 0 of the record).
  explicit CqxCpConfigInfo(uint16_t configWord);
  // Decodes the image byte at offset. A byte beyond the image's end decodes
  // as 0 (2-byte vectors, fixed vector block, no checksum, version "03.00");
  // the caller is expected to have checked that the record lies in the image.
  CqxCpConfigInfo(const CqxMevImage& image, uint32_t offset);
  CqxCpConfigInfo(const CqxCpConfigInfo& other) = default;
  // Copies all five fields, the layout pointer included.
  CqxCpConfigInfo& operator=(const CqxCpConfigInfo& other) = default;
  ~CqxCpConfigInfo() = default;

  // Checks the record against configLayout, in this order: vector size, fixed
  // or variable vector block, read-write checksum (compared as truth values),
  // version text (exact, case-sensitive; an unknown version number matches
  // no layout). Returns 1 and remembers the layout when all agree; otherwise
  // (null layout included) returns 0 and changes nothing.
  int VerifyAndSet(const CqxConfigLayout* configLayout);

  uint8_t GetConfigInfoLength() const;
  // "03.00" for version number 0, "" for any other (which verifies against no
  // layout).
  std::string GetCpStdVersion() const;
  uint8_t GetVectorSizeInBytes() const { return m_vectorSize; }
  int IsFixedVectorBlk() const { return m_fixedVectorBlk; }
  int IsImageRWCs() const { return m_imageRWCs; }
  // Null until VerifyAndSet succeeds.
  const CqxConfigLayout* GetConfigLayout() const { return m_configLayout; }

  // 1 when the record can name version: the version its number stands for
  // is version itself. A layout of any other version would be stamped with
  // a version it then refuses to read.
  static int CanStoreStdVersion(const std::string& version);

  // Writes configLayout's record at offset and advances offset past it;
  // returns 1. Returns 0, writes nothing and leaves offset unchanged when
  // configLayout is null or the image does not hold the whole record.
  static int WriteToImage(CqxMevImage& image, uint32_t& offset,
                          const CqxConfigLayout* configLayout);

 private:
  void InitFromFirstByte(uint8_t byte0);

  uint8_t m_vectorSize;
  int m_fixedVectorBlk;
  int m_imageRWCs;
  uint8_t m_versionNum;
  const CqxConfigLayout* m_configLayout;
};

#endif  // QX_RECORDS_CP_CONFIG_INFO_H_
