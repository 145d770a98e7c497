// The peer of the codec benchmark (bench_codec.cpp): decodes the benchmark's
// image with a binary-parser description of its structure, as a JavaScript
// application would, and prints how many fields a second it decodes.
//
// Usage: node peer_binary_parser.mjs IMAGE [CP_RO_START] [MIN_RUNS]
//
// The image (written by bench_codec) is a read-only placeholder, then the
// read-write region: the configuration record, the region size and the
// addresses of the type control block and the vector block (4-byte vectors,
// big-endian, each an image offset plus CP_RO_START), then the blocks up to
// the type control block. Each block is one-dimensional: description byte,
// entry size, entry count, the entries (two 16-bit fields and a checksum
// byte each), then the block's checksum byte. Checksums are read, not
// checked: the peer does only the decoding.
//
// Output, one line: "fields <n> seconds <best> fields_per_second <rate>",
// the best of at least MIN_RUNS runs (and of half a second in all).
import { readFileSync } from "node:fs";
import { Parser } from "binary-parser";

const [imagePath, roStartArg = "65536", minRunsArg = "5"] = process.argv.slice(2);
if (!imagePath) {
  console.error("usage: node peer_binary_parser.mjs IMAGE [CP_RO_START] [MIN_RUNS]");
  process.exit(2);
}
const cpROStart = Number(roStartArg);
const minRuns = Number(minRunsArg);
const image = readFileSync(imagePath);

const entry = new Parser().uint16("first").uint16("second").uint8("checksum");

const block = new Parser()
  .uint8("description")
  .uint8("entrySize")
  .uint8("count")
  .array("entries", { type: entry, length: "count" })
  .uint8("checksum");

const codeplug = new Parser()
  .endianness("big")
  .uint16("roSize")
  .seek(function () {
    return this.roSize - 2;
  })
  .uint8("configInfo")
  .uint8("configReserved")
  .uint32("regionSize")
  .uint32("typeControlBlockAddress")
  .uint32("vectorBlockAddress")
  .saveOffset("firstBlock")
  .array("blocks", {
    type: block,
    lengthInBytes: function () {
      return this.typeControlBlockAddress - cpROStart - this.firstBlock;
    },
  });

function countFields(decoded) {
  let fields = 0;
  for (const b of decoded.blocks) fields += 2 * b.entries.length;
  return fields;
}

let fields = 0;
let best = Infinity;
let total = 0;
let sink = 0;
for (let run = 0; run < minRuns || total < 0.5; ++run) {
  const start = process.hrtime.bigint();
  const decoded = codeplug.parse(image);
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  fields = countFields(decoded);
  sink += decoded.blocks[decoded.blocks.length - 1].entries[0].second;
  best = Math.min(best, seconds);
  total += seconds;
}
if (fields === 0) {
  console.error("peer: the image holds no fields");
  process.exit(1);
}
console.log(
  `fields ${fields} seconds ${best.toFixed(6)} fields_per_second ${(fields / best).toFixed(0)}` +
    (sink < 0 ? " " : ""),
);
