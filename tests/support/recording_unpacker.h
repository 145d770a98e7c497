// An application's unpacker for tests: every hook the library calls is
// logged in order, and what each hook answers is set by the test. Works
// over either variant (CqxMevUpCp for whole images, CqxMevUpImpData for
// images without a read-only region) and opens the protected stages so that
// tests can run them one at a time.
//
//   qx_test::RecordingUnpacker<CqxMevUpCp> up;
//   up.makeLayout = [] { return MakeLayout(...).release(); };
//   up.FullUnpack(bytes, 1, cpROStart, nullptr, 0, 0, 0);
//   up.calls   // "AppGetVersionIndex", ..., "CpDbToDb 3"
//
// An answer left unset (nullopt, or a null makeLayout) runs the base hook,
// so the base behaviour can be tested through the same class.
#ifndef QX_TESTS_SUPPORT_RECORDING_UNPACKER_H_
#define QX_TESTS_SUPPORT_RECORDING_UNPACKER_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "qx/drivers/mev_up.h"
#include "qx/image/block_id.h"
#include "qx/layout/cp_layout.h"
#include "qx/records/cp_config_info.h"

namespace qx_test {

template <typename Base>
class RecordingUnpacker : public Base {
 public:
  // One CpDbToDb call.
  struct Transfer {
    uint16_t id;
    int8_t versionIndex;
    int8_t modelIndex;
    const CqxMevImportInfo* importInfo;
    bool blockReadable;  // GetUnpackedBlock found the block during the call
  };

  using Base::EmptyCpDb;
  using Base::ImageToDbTransfer;
  using Base::InitAppVersionInfo;
  using Base::upCleanup;

  // What the hooks answer; nullopt runs the base hook.
  std::optional<int8_t> versionIndex = 0;
  std::optional<int8_t> modelIndex = 0;
  std::optional<std::string> stdVersion = std::string("03.00");
  // Makes the layout AppCreateCpLayout returns (the unpacker takes it);
  // null runs the base hook, which returns null.
  std::function<CqxCpLayout*()> makeLayout;
  std::optional<int> acceptUnpackedData = 1;
  // The CpDbToDb call (counted from 1) that returns 0; 0: none does.
  int failCpDbToDbAt = 0;
  bool baseCpDbToDb = false;

  // Every hook call, in order (const hooks log too).
  mutable std::vector<std::string> calls;
  std::vector<Transfer> transfers;

  // The ids handed to CpDbToDb, in order.
  std::vector<uint16_t> TransferredIds() const {
    std::vector<uint16_t> ids;
    for (const Transfer& t : transfers) ids.push_back(t.id);
    return ids;
  }

  // "empty", "initialised" or "agreed" (a layout held, with or without
  // blocks), or "mixed" when the objects held fit none of them.
  std::string State() const {
    const bool records = this->GetConfigInfo() != nullptr &&
                         this->GetTypeControlBlock() != nullptr &&
                         this->GetVectorBlock() != nullptr && this->GetUnpackImage().GetSize() > 0;
    const bool none = this->GetConfigInfo() == nullptr && this->GetTypeControlBlock() == nullptr &&
                      this->GetVectorBlock() == nullptr && this->GetCpLayout() == nullptr &&
                      this->GetUnpackImage().GetSize() == 0;
    if (none) return "empty";
    if (records && this->GetCpLayout() == nullptr) return "initialised";
    if (records) return "agreed";
    return "mixed";
  }

 protected:
  int CpDbToDb(const CqxBlockID& blockID, int8_t version, int8_t model,
               const CqxMevImportInfo* importInfo) override {
    calls.push_back("CpDbToDb " + std::to_string(blockID.GetAbsoluteBitNum()));
    if (baseCpDbToDb) return Base::CpDbToDb(blockID, version, model, importInfo);
    transfers.push_back({blockID.GetAbsoluteBitNum(), version, model, importInfo,
                         this->GetUnpackedBlock(blockID) != nullptr});
    return static_cast<int>(transfers.size()) == failCpDbToDbAt ? 0 : 1;
  }
  int8_t AppGetVersionIndex() const override {
    calls.push_back("AppGetVersionIndex");
    return versionIndex ? *versionIndex : Base::AppGetVersionIndex();
  }
  int8_t AppGetModelIndex() const override {
    calls.push_back("AppGetModelIndex");
    return modelIndex ? *modelIndex : Base::AppGetModelIndex();
  }
  std::string AppGetMevCpLayoutStdVersion(int8_t version, int8_t model) const override {
    calls.push_back("AppGetMevCpLayoutStdVersion " + Indexes(version, model));
    return stdVersion ? *stdVersion : Base::AppGetMevCpLayoutStdVersion(version, model);
  }
  uint32_t GetMinimumStartOfRoRegion() const override {
    calls.push_back("GetMinimumStartOfRoRegion");
    return Base::GetMinimumStartOfRoRegion();
  }
  uint32_t GetStartOfRwRegion(const CqxMevImage* image) const override {
    calls.push_back("GetStartOfRwRegion");
    return Base::GetStartOfRwRegion(image);
  }
  int AppInitToAcceptUnpackedData(int8_t version, int8_t model) override {
    calls.push_back("AppInitToAcceptUnpackedData " + Indexes(version, model));
    return acceptUnpackedData ? *acceptUnpackedData
                              : Base::AppInitToAcceptUnpackedData(version, model);
  }

 public:
  CqxCpLayout* AppCreateCpLayout(int8_t version, int8_t model,
                                 std::string cpStdVersion) const override {
    calls.push_back("AppCreateCpLayout " + Indexes(version, model) + " " + cpStdVersion);
    return makeLayout ? makeLayout() : Base::AppCreateCpLayout(version, model, cpStdVersion);
  }

 private:
  static std::string Indexes(int8_t version, int8_t model) {
    return std::to_string(version) + " " + std::to_string(model);
  }
};

}  // namespace qx_test

#endif  // QX_TESTS_SUPPORT_RECORDING_UNPACKER_H_
