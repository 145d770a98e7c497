// Import and export information: what the application attaches to a block
// it imports or exports. An import unpack (CqxMevUp::FullUnpack with an
// import map) hands each block to the application's CpDbToDb hook together
// with the block's entry of the import map, and first hands over the
// one-dimensional blocks that two-dimensional entries depend on.
//
// The library asks an entry only IsTwoDimImport and GetOneDimBlockID; the
// rest is for the application, which derives its own classes from these and
// owns every object and the map itself.
#ifndef QX_DRIVERS_EXP_IMP_INFO_H_
#define QX_DRIVERS_EXP_IMP_INFO_H_

#include <cstdint>

#include "qx/image/block_id.h"
#include "qx/platform/map.h"

// Root of the import and export information classes.
class CqxMevExpImpInfo {
 public:
  CqxMevExpImpInfo(const CqxMevExpImpInfo&) = default;
  CqxMevExpImpInfo& operator=(const CqxMevExpImpInfo&) = default;
  virtual ~CqxMevExpImpInfo();
  virtual int IsExportInfo() const;
  virtual int IsImportInfo() const;

 protected:
  CqxMevExpImpInfo() = default;
};

// Information about a block being exported; made only through a class that
// the application derives from it.
class CqxMevExportInfo : public CqxMevExpImpInfo {
 public:
  CqxMevExportInfo(const CqxMevExportInfo&) = default;
  CqxMevExportInfo& operator=(const CqxMevExportInfo&) = default;
  ~CqxMevExportInfo() override;
  int IsExportInfo() const override;

 protected:
  CqxMevExportInfo() = default;
};

// Information about a block being imported: one of the two leaf classes
// below, or a class the application derives from it.
class CqxMevImportInfo : public CqxMevExpImpInfo {
 public:
  CqxMevImportInfo(const CqxMevImportInfo&) = default;
  CqxMevImportInfo& operator=(const CqxMevImportInfo&) = default;
  ~CqxMevImportInfo() override;
  int IsImportInfo() const override;
  virtual int IsTwoDimImport() const;
  virtual int IsOneDimImport() const;

  // Always 1: every entry and list of the block is imported.
  int ImportAllComponentData() const { return 1; }

 protected:
  CqxMevImportInfo() = default;
};

// A one-dimensional block to import.
class CqxOneDimImportInfo : public CqxMevImportInfo {
 public:
  CqxOneDimImportInfo() = default;
  CqxOneDimImportInfo(const CqxOneDimImportInfo&) = default;
  CqxOneDimImportInfo& operator=(const CqxOneDimImportInfo&) = default;
  ~CqxOneDimImportInfo() override;
  int IsOneDimImport() const override;
};

// A two-dimensional block to import, with the one-dimensional block it
// depends on: an import hands that block to the application before any
// other.
class CqxTwoDimImportInfo : public CqxMevImportInfo {
 public:
  explicit CqxTwoDimImportInfo(const CqxBlockID& oneDimBlockID) : m_oneDimBlockID(oneDimBlockID) {}
  CqxTwoDimImportInfo(const CqxTwoDimImportInfo&) = default;
  CqxTwoDimImportInfo& operator=(const CqxTwoDimImportInfo&) = default;
  ~CqxTwoDimImportInfo() override;
  int IsTwoDimImport() const override;

  const CqxBlockID& GetOneDimBlockID() const { return m_oneDimBlockID; }

 private:
  CqxBlockID m_oneDimBlockID;
};

// The application's import map: absolute block id to the block's import
// information. The unpacker neither owns nor changes the map or its entries
// and walks it in the map's own order.
using CqxMevImportMap = qx::Map<uint16_t, CqxMevImportInfo*>;

#endif  // QX_DRIVERS_EXP_IMP_INFO_H_
