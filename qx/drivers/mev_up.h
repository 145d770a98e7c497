// Unpackers: check a codeplug image read from a radio or a file, rebuild its
// header records, agree on the codeplug layout with the application and hand
// every block to it (the image layout is told in qx/format/internal/image_layout.h).
//
// Typical use, by an application class derived from CqxMevUpCp (whole
// images) or CqxMevUpImpData (images without a read-only region, as the
// export packer writes them) that overrides the App... hooks and CpDbToDb:
//   MyUnpacker up;
//   up.FullUnpack(bytes, 1, cpROStart, nullptr, start, step, end);
//
// States: empty (after construction, upCleanup and every failure of the
// initialisation or the transfer), initialised (OnInitMevUp returned 1:
// image and header records held), agreed (a codeplug layout held as well)
// and unpacked (every block of the image held as well). A failed version
// agreement leaves the object initialised. The unpacker owns its image
// copy, the header records, the codeplug layout that AppCreateCpLayout
// returned and every unpacked block until upCleanup or its destruction.
//
// Failures are thrown as CqxMevException* (code 0) or reported as a 0
// result, as each operation says. One object serves one unpack at a time;
// the hooks must not start another unpack or clean up the object they are
// called on.
#ifndef QX_DRIVERS_MEV_UP_H_
#define QX_DRIVERS_MEV_UP_H_

#include <cstdint>
#include <memory>
#include <string>

#include "qx/drivers/exp_imp_info.h"
#include "qx/drivers/up_block_map.h"
#include "qx/platform/array.h"

class CqxBlockID;
class CqxCpConfigInfo;
class CqxCpLayout;
class CqxCpSpace;
class CqxMevImage;
class CqxTypeControlBlock;
class CqxUpStdBlock;
class CqxVectorBlock;

class CqxMevUp {
 public:
  CqxMevUp();
  CqxMevUp(const CqxMevUp&) = delete;
  CqxMevUp& operator=(const CqxMevUp&) = delete;

  // The whole unpack: OnInitMevUp, InitAppVersionInfo, ImageToDbTransfer.
  // importMap null: a plain unpack; otherwise an import steered by the
  // application's map (not owned). The message ids (0: none) are sent to
  // the application's main window. Returns 1 with the object unpacked; 0
  // or a throw otherwise, leaving the object as the failing stage says.
  int FullUnpack(const qx::ByteArray& bytes, int validate, uint32_t cpROStart,
                 const CqxMevImportMap* importMap, uint32_t startMessage, uint32_t stepMessage,
                 uint32_t endMessage);

  // Initialisation: releases what an earlier unpack left, copies bytes,
  // checks cpROStart and, with validate, the region checksums and that the
  // configuration record's reserved bits are 0 ("Image is corrupted.
  // Reserved bits of the configuration information %04x are set"), and builds
  // the configuration information, the type control block and the vector
  // block. Returns 1 with the object initialised. Throws, or returns 0 when
  // the read-write checksum cannot be found in the image, leaving the
  // object empty.
  int OnInitMevUp(const qx::ByteArray& bytes, int validate, uint32_t cpROStart);

  // The image offset of the read-write region (its configuration record).
  uint32_t GetConfigByteStartIndex() const { return m_rwStart; }
  // The codeplug layout's maximum size; 0 until a transfer has begun.
  uint32_t GetMaxPossibleSize() const { return m_maxPossibleSize; }
  uint32_t GetCpReadStart() const { return m_cpROStart; }
  // The image copy; an empty image when the object holds none.
  const CqxMevImage& GetUnpackImage() const;
  // The header records, or null when the object holds none.
  const CqxCpConfigInfo* GetConfigInfo() const { return m_configInfo.get(); }
  const CqxTypeControlBlock* GetTypeControlBlock() const { return m_typeControlBlock.get(); }
  const CqxVectorBlock* GetVectorBlock() const { return m_vectorBlock.get(); }
  // The image's layout standard version; "" without configuration
  // information.
  std::string GetImageCpStdVersion() const;
  // The codeplug layout and its space map, or null without a layout.
  const CqxCpLayout* GetCpLayout() const { return m_cpLayout.get(); }
  const CqxCpSpace* GetCpSpaceMap() const;
  // The indexes AppGetVersionIndex and AppGetModelIndex gave in the last
  // version agreement; -1 before the first.
  int8_t GetReadInVersionIndex() const { return m_readInVersionIndex; }
  int8_t GetReadInModelIndex() const { return m_readInModelIndex; }

  // The unpacked block of an absolute block id, or null.
  const CqxUpStdBlock* GetUnpackedBlock(uint16_t absoluteBlockId) const;
  const CqxUpStdBlock* GetUnpackedBlock(const CqxBlockID& blockID) const;
  // Throws CqxMevException* when bitNumber > 7, as CqxBlockID does.
  const CqxUpStdBlock* GetUnpackedBlock(uint16_t byteOffset, uint8_t bitNumber) const;

  // The image index of byte offset of the single entry of the
  // one-dimensional block blockID. 0 when the object holds no header
  // records, the block is absent, not one-dimensional or holds other than
  // one entry, or the index lies outside the image.
  int GetImageIndex(const CqxBlockID& blockID, uint32_t offset, uint32_t& index) const;

  // The application's hooks, in the order of their virtual slots.
 protected:
  // Takes a block over into the application's database: blockID as the
  // block stores it, the layout's version and model index, the block's
  // import information or null. Non-zero when taken over. Base: a message
  // box "App must implement CpDbToDb", then 0.
  virtual int CpDbToDb(const CqxBlockID& blockID, int8_t versionIndex, int8_t modelIndex,
                       const CqxMevImportInfo* importInfo);
  // The version and model index of the codeplug the application expects.
  // Base: -1.
  virtual int8_t AppGetVersionIndex() const;
  virtual int8_t AppGetModelIndex() const;
  // The layout standard version the application assumes; it must equal the
  // image's. Base: a message box, then the same text.
  virtual std::string AppGetMevCpLayoutStdVersion(int8_t versionIndex, int8_t modelIndex) const;
  // The smallest acceptable cpROStart, which is also the read-write start
  // of an image without a real read-only region.
  virtual uint32_t GetMinimumStartOfRoRegion() const = 0;
  // For the application; the library never calls it.
  virtual uint32_t GetMinimunSizeOfRoRegion() const = 0;
  // The image offset of the read-write region.
  virtual uint32_t GetStartOfRwRegion(const CqxMevImage* image) const = 0;
  // Called by a plain unpack after every block is read, before any is
  // handed over; non-zero to go on. Base: a message box, then 0.
  virtual int AppInitToAcceptUnpackedData(int8_t versionIndex, int8_t modelIndex);

 public:
  // Runs upCleanup.
  virtual ~CqxMevUp();
  // A new codeplug layout for the indexes and the application's version
  // text, which the unpacker then owns; or null. Base: null.
  virtual CqxCpLayout* AppCreateCpLayout(int8_t versionIndex, int8_t modelIndex,
                                         std::string cpStdVersion) const;
  // For the application; the library never calls it. Base: "<byte
  // offset>-<bit number>".
  virtual std::string AppGetBlockName(const CqxBlockID& blockID) const;

 protected:
  // Version agreement: asks the application for its indexes and version,
  // compares the version with the image's and returns the layout
  // AppCreateCpLayout made (the caller takes it). Throws when the versions
  // differ or no layout comes, leaving the object initialised. Neither
  // argument is used. REQUIRES: the object is initialised.
  CqxCpLayout* InitAppVersionInfo(int validate, uint32_t cpROStart);
  // Destroys every unpacked block.
  void EmptyCpDb();
  // Destroys every unpacked block, the header records, the codeplug layout
  // and the image. Offsets, message ids and read-in indexes keep their
  // values.
  void upCleanup();
  // The transfer: takes ownership of layout at once (unless it already is
  // the object's), checks the configuration information against it, reads
  // every block of the image and hands each to CpDbToDb (importMap null: a
  // plain unpack). With validate it also refuses, by a throw in the style of
  // the blocks' messages: an image longer than the layout's maximum size;
  // a block whose described entry, item or list size, or items per list,
  // is not the layout's (before the block is read); a block without data;
  // a block outside the region that holds blocks, or two parts (blocks, the
  // type control block, the vector block) sharing a byte; a vector block
  // whose non-null vectors are more or fewer than the present block ids,
  // or a variable one holding a null vector. Returns 1 with the object
  // unpacked; 0 or a throw otherwise, leaving the object empty.
  int ImageToDbTransfer(CqxCpLayout* layout, int validate, const CqxMevImportMap* importMap);

 private:
  void UnpackTypeCtrlAndVectorBlocks(const CqxMevImage& image, std::string cpStdVersion,
                                     int validate);
  uint32_t GetStartOfTypeCtrlBlk(const CqxMevImage& image, std::string cpStdVersion) const;
  uint32_t GetStartOfVectorBlk(const CqxMevImage& image, std::string cpStdVersion) const;
  // The image offset of the block whose type control bit has set order
  // order; 0 when the vector block has no non-null vector for it.
  int GetBlockOffset(uint16_t order, uint32_t& offset) const;
  // Makes layout the object's own, never deleting it while it is in use.
  void AdoptLayout(CqxCpLayout* layout);
  void ReadBlocks(int validate);
  int DoSecondPassOfUnpack(int8_t versionIndex, int8_t modelIndex);
  int DoSecondPassOfImport(int8_t versionIndex, int8_t modelIndex,
                           const CqxMevImportMap* importMap);
  int DoSecondPassForABlock(const CqxUpStdBlock* block, int8_t versionIndex, int8_t modelIndex,
                            const CqxMevImportInfo* importInfo);
  // The number of blocks the image holds, as the progress messages carry it.
  uint16_t GetNumberOfBlocksInImage() const;

  uint32_t m_rwStart;
  uint32_t m_maxPossibleSize;
  uint32_t m_cpROStart;
  std::unique_ptr<CqxMevImage> m_image;
  CqxUpBlockMap m_unpackedBlocks;
  uint32_t m_startMessage;
  uint32_t m_stepMessage;
  uint32_t m_endMessage;
  std::unique_ptr<CqxCpConfigInfo> m_configInfo;
  std::unique_ptr<CqxTypeControlBlock> m_typeControlBlock;
  std::unique_ptr<CqxVectorBlock> m_vectorBlock;
  // The blocks and the configuration information refer to it: upCleanup
  // (which the destructor runs) destroys it after them.
  std::unique_ptr<CqxCpLayout> m_cpLayout;
  int8_t m_readInVersionIndex;
  int8_t m_readInModelIndex;
};

// Unpacks whole codeplug images: a read-only region (or the three-byte
// placeholder) then the read-write region.
class CqxMevUpCp : public CqxMevUp {
 protected:
  // 3: the placeholder's size.
  uint32_t GetMinimumStartOfRoRegion() const override;
  uint32_t GetMinimunSizeOfRoRegion() const override;
  // The read-only region size stored at the image's start. Throws
  // CqxMevException* when the image is too short to hold it.
  uint32_t GetStartOfRwRegion(const CqxMevImage* image) const override;
};

// Unpacks images without a read-only region, whose read-write region starts
// at offset 0.
class CqxMevUpImpData : public CqxMevUp {
 protected:
  // 0 for all three.
  uint32_t GetMinimumStartOfRoRegion() const override;
  uint32_t GetMinimunSizeOfRoRegion() const override;
  uint32_t GetStartOfRwRegion(const CqxMevImage* image) const override;
};

#endif  // QX_DRIVERS_MEV_UP_H_
