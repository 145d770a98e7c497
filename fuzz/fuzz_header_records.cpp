// Reads the header records of the read-write region (configuration record,
// type control block, vector block) out of arbitrary bytes, as a reader of
// images from radios and files does, and walks every present block: the
// bytes may be refused, never crash, hang or read outside the image.
//
// Input: byte 0 chooses validate (bit 0) and a fixed or variable reading;
// the rest is the image, whose first two bytes are the configuration record,
// followed by the type control block and the vector block.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/quiet_host.h"
#include "qx/image/block_id.h"
#include "qx/image/mev_exception.h"
#include "qx/image/mev_image.h"
#include "qx/records/cp_config_info.h"
#include "qx/records/type_control_block.h"
#include "qx/records/vector_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qx_fuzz::InstallQuietHost();
  if (size < 3) return 0;
  const int validate = data[0] & 1;
  qx::ByteArray bytes;
  bytes.SetSize(size - 1);
  for (size_t i = 1; i < size; ++i) bytes[i - 1] = data[i];
  const CqxMevImage image(bytes);
  const CqxCpConfigInfo config(image, 0);
  try {
    const CqxTypeControlBlock typeControl(image, 2, &config, validate);
    const CqxVectorBlock vectors(image, 2 + typeControl.GetBlockSize(), &config, validate, 0,
                                 &typeControl);
    uint16_t id = 0;
    for (int more = typeControl.GetFirstBitEqualsOne(id); more;
         more = typeControl.GetNextBitEqualsOne(id, id)) {
      uint16_t order = 0;
      uint32_t vector = 0;
      if (typeControl.GetSetOrder(CqxBlockID(id), order)) vectors.GetVector(order, vector);
    }
  } catch (CqxMevException* e) {
    e->Delete();
  }
  return 0;
}
