// The layout 'qx new-layout' prints: a small made-up handheld whose comments
// say what each part is for, so that a layout author starts from something
// that loads, packs and lints clean, and edits it into their radio.
#include "tools/qx/commands.h"

namespace qx_tool {

// Returns a raw string literal that lives for the whole program, so the pointer needs no freeing.
// Its numbers fit together: cp_ro_start and the read-only start are both 4096. The read-write
// region starts at 4128, right after the read-only end of 4127, and ends at 6143 = 4096 + 2048 -
// 1, filling max_size. Identity's 12 bytes are a 32-bit serial and 8 chars from byte 4. A Channels
// entry's 13 bytes end in byte 12, where power takes bits 7-6 and wide takes bit 5.
const char* StarterLayout() {
  return R"(// A starter qx layout: a small made-up handheld. Edit it into your radio's
// layout; 'qx lint FILE' checks it and names every problem with a hint.
// Comments like these (// to the end of the line, /* ... */) are allowed
// anywhere blanks are. The keys are described in docs/layout-format.md.
{
  "qx_layout": 1,
  "model_name": "Starter handheld",
  "version_name": "firmware 1",
  // The radio's address of the image's first byte. The read-only region
  // (or the 3-byte placeholder the cp packer writes when there is none)
  // starts here, so it is at least 3.
  "cp_ro_start": 4096,
  // The largest image, in bytes. With 2-byte vectors every address,
  // cp_ro_start + max_size - 1, must be at most 65535.
  "max_size": 2048,
  "config": { "standard_version": "03.00" },

  /* The read-only region: what the factory writes and the user never
     edits. It starts at cp_ro_start and takes 3 to 65535 bytes. */
  "read_only_region": {
    "start": 4096, "end": 4127,
    "blocks": [
      {
        // One entry (multi_entry: false) with one checksum over the block.
        "id": 1, "name": "Identity", "format": "OneDimTotalCs1",
        "entry_size": 12, "multi_entry": false,
        "fields": [
          { "key": 101, "name": "serial", "type": "number", "byte": 0, "bits": 32 },
          { "key": 102, "name": "model", "type": "string", "byte": 4, "chars": 8 }
        ]
      }
    ]
  },

  // The read-write region: the user's settings, channels and lists.
  "read_write_region": {
    "start": 4128, "end": 6143,
    "blocks": [
      {
        // A settings block: one entry, a checksum after it and one over
        // the block. Fields may share a byte: msb is the bit (7: the
        // highest) a field starts at, and it runs down from there.
        "id": 2, "name": "Settings", "format": "OneDimBothCs1",
        "entry_size": 3, "multi_entry": false,
        "fields": [
          { "key": 201, "name": "volume", "type": "number", "byte": 0, "msb": 7, "bits": 4 },
          { "key": 202, "name": "squelch", "type": "number", "byte": 0, "msb": 3, "bits": 4 },
          { "key": 203, "name": "backlight", "type": "number", "byte": 1, "msb": 7, "bits": 1 },
          { "key": 204, "name": "key_beep", "type": "number", "byte": 1, "msb": 6, "bits": 1 },
          { "key": 205, "name": "timeout_s", "type": "number", "byte": 2, "bits": 8 }
        ]
      },
      {
        // A list of channels, each entry followed by its own checksum;
        // at most 32 of them.
        "id": 3, "name": "Channels", "format": "OneDimIndivCs1",
        "entry_size": 13, "max_entries": 32,
        "fields": [
          { "key": 301, "name": "rx_freq", "type": "number", "byte": 0, "bits": 32 },
          { "key": 302, "name": "tx_freq", "type": "number", "byte": 4, "bits": 32 },
          { "key": 303, "name": "name", "type": "string", "byte": 8, "chars": 4 },
          { "key": 304, "name": "power", "type": "number", "byte": 12, "msb": 7, "bits": 2 },
          { "key": 305, "name": "wide", "type": "number", "byte": 12, "msb": 5, "bits": 1 }
        ]
      },
      {
        // A two-dimensional block: scan lists, each a list of up to 16
        // channel numbers. Lists with their own counts (same_size: false)
        // take a ...1x1b or ...1x2 format; lists of one length
        // (same_size: true) a ...1x1, ...2x1 or ...2x2 one.
        "id": 4, "name": "ScanLists", "format": "TwoDimIndivCs1x1b",
        "entry_size": 1, "same_size": false, "max_items": 16,
        "fields": [
          { "key": 401, "name": "channel", "type": "number", "byte": 0, "bits": 8 }
        ]
      }
    ]
  }
}
)";
}

}  // namespace qx_tool
