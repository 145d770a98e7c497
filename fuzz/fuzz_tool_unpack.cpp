// Feeds arbitrary images to the qx tool's unpack, as a user does with an
// image read from a radio: the first byte chooses verification (bit 0) and
// an image without a read-only region (bit 1), the rest is the image,
// unpacked over the bundled example's layout. The image may be refused; it
// must never crash, hang, leak or read outside the image. An image accepted
// with verification must pack again, and the packed image must unpack to the
// same database (packing it gives the same image).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/quiet_host.h"
#include "tools/qx/image_codec.h"
#include "tools/qx/tool_error.h"

namespace {

// The layout of examples/handheld.json, without its data.
const char kLayout[] =
    R"json({"cp_ro_start":4096,"version_index":3,"model_index":12,"max_size":2048,"access_rights":[)json"
    R"json("read_only","read_write"],"config":{"standard_version":"03.00","four_byte_vectors":false)json"
    R"json(,"variable_vector_block":true,"rw_checksum":true},"read_only_region":{"start":4096,"end")json"
    R"json(:4127,"save_blocks":false,"blocks":[{"id":1,"name":"Identity","format":"OneDimTotalCs1",)json"
    R"json("unit":"byte","entry_size":12,"multi_entry":false,"fields":[{"key":1001,"name":"serial",)json"
    R"json("type":"number","byte":0,"msb":7,"bits":32},{"key":1002,"name":"model","type":"string",")json"
    R"json(byte":4,"msb":7,"char_type":8,"chars":8}]}]},"read_write_region":{"start":4128,"end":614)json"
    R"json(3,"save_blocks":true,"blocks":[{"id":2,"name":"RadioSettings","format":"OneDimBothCs1",")json"
    R"json(unit":"byte","entry_size":5,"multi_entry":false,"fields":[{"key":1101,"name":"radio_id",)json"
    R"json("type":"number","byte":0,"msb":7,"bits":24},{"key":1102,"name":"volume","type":"number",)json"
    R"json("byte":3,"msb":7,"bits":4},{"key":1103,"name":"squelch","type":"number","byte":3,"msb":3)json"
    R"json(,"bits":4},{"key":1104,"name":"power","type":"char","byte":4,"msb":7,"char_type":8}]},{")json"
    R"json(id":3,"name":"Channels","format":"OneDimIndivCs1","unit":"byte","entry_size":12,"multi_e)json"
    R"json(ntry":true,"fields":[{"key":1201,"name":"rx_freq","type":"number","byte":0,"msb":7,"bits)json"
    R"json(":32},{"key":1202,"name":"tx_freq","type":"number","byte":4,"msb":7,"bits":32},{"key":12)json"
    R"json(03,"name":"alias","type":"string","byte":8,"msb":7,"char_type":8,"chars":4}]},{"id":5,"n)json"
    R"json(ame":"Contacts","format":"OneDimNoCs2","unit":"bit","entry_size":28,"multi_entry":true,")json"
    R"json(fields":[{"key":1301,"name":"call_id","type":"number","byte":0,"msb":7,"bits":24},{"key")json"
    R"json(:1302,"name":"call_type","type":"number","byte":3,"msb":7,"bits":2},{"key":1303,"name":")json"
    R"json(ring","type":"number","byte":3,"msb":5,"bits":1}]},{"id":9,"name":"Zones","format":"TwoD)json"
    R"json(imIndivCs1x1b","unit":"bit","entry_size":5,"same_size":false,"max_items":16,"fields":[{")json"
    R"json(key":1401,"name":"channel","type":"number","byte":0,"msb":7,"bits":5}]},{"id":12,"name":)json"
    R"json("ScanLists","format":"TwoDimTotalCs1x1","unit":"byte","entry_size":1,"same_size":true,"m)json"
    R"json(ax_items":4,"fields":[{"key":1501,"name":"member","type":"number","byte":0,"msb":7,"bits)json"
    R"json(":8}]},{"id":20,"name":"Emergency","format":"OneDimNoCs1","unit":"byte","entry_size":4,")json"
    R"json(multi_entry":false,"start_address":4288,"fields":[{"key":1601,"name":"pin","type":"strin)json"
    R"json(g","byte":0,"msb":7,"char_type":4,"chars":4},{"key":1602,"name":"alarm_type","type":"num)json"
    R"json(ber","byte":2,"msb":7,"bits":3}]}]}})json";

[[noreturn]] void Fault(const char* what, const std::string& why) {
  std::fprintf(stderr, "tool unpack: %s: %s\n", what, why.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qx_fuzz::InstallQuietHost();
  if (size == 0) return 0;
  qx_tool::UnpackOptions options;
  options.verify = (data[0] & 0x01) != 0;
  options.import = (data[0] & 0x02) != 0;
  const std::string image(reinterpret_cast<const char*>(data) + 1, size - 1);
  qx_tool::Codeplug cp = qx_tool::LoadCodeplug(kLayout);
  try {
    qx_tool::UnpackImage(image, cp, options);
  } catch (const qx_tool::ToolError&) {
    return 0;
  }
  if (!options.verify) return 0;
  qx_tool::PackOptions pack;
  pack.packer = options.import ? qx_tool::PackerKind::Exp : qx_tool::PackerKind::Cp;
  std::string packed;
  try {
    packed = qx_tool::PackImage(cp, pack, nullptr);
  } catch (const qx_tool::ToolError& e) {
    Fault("a verified image does not pack again", e.what());
  }
  qx_tool::Codeplug again = qx_tool::LoadCodeplug(kLayout);
  try {
    qx_tool::UnpackImage(packed, again, options);
    if (qx_tool::PackImage(again, pack, nullptr) != packed) {
      Fault("the packed image unpacks to another database", "");
    }
  } catch (const qx_tool::ToolError& e) {
    Fault("the packed image does not unpack", e.what());
  }
  return 0;
}
