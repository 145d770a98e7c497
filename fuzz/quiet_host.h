// A host for fuzz targets: the library's message boxes go nowhere.
#ifndef QX_FUZZ_QUIET_HOST_H_
#define QX_FUZZ_QUIET_HOST_H_

#include <string>

#include "qx/platform/host.h"

namespace qx_fuzz {

class QuietHost : public qx::Host {
 public:
  void ShowMessage(const std::string&, const std::string&) override {}
};

// Installs a QuietHost once for the whole run.
inline void InstallQuietHost() {
  static QuietHost host;
  qx::SetHost(&host);
}

}  // namespace qx_fuzz

#endif  // QX_FUZZ_QUIET_HOST_H_
