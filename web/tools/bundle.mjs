// Makes the one self-contained page: web/index.html with the style sheet,
// the WebAssembly module (qx_web.js, which holds the WebAssembly itself),
// the page's script and the bundled example inlined, so the page needs no
// other file and no network.
//
//   node web/tools/bundle.mjs <qx_web.js> <out.html>
import { readFileSync, writeFileSync, renameSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const [moduleJs, out] = process.argv.slice(2);
if (!moduleJs || !out) {
  console.error('usage: node bundle.mjs <qx_web.js> <out.html>');
  process.exit(2);
}
const web = join(dirname(fileURLToPath(import.meta.url)), '..');
const root = join(web, '..');
const read = (p) => readFileSync(p, 'utf8');

// Inside a <script> element nothing may close it: "</" is written "<\/",
// which JavaScript and JSON read the same inside strings and regular
// expressions, and the sources hold it nowhere else.
const scriptSafe = (text) => text.replace(/<\/(script)/gi, '<\\/$1').replace(/<!--/g, '<\\!--');

const example = {
  layoutName: 'handheld-layout.json',
  layout: read(join(root, 'examples/handheld-layout.json')),
  imageName: 'handheld.bin',
  image: readFileSync(join(root, 'examples/handheld.bin')).toString('base64'),
};
// JSON in a script element: "<" escaped so that no text can end it.
const exampleJson = JSON.stringify(example).replace(/</g, '\\u003c');

const slots = {
  '/*@STYLE@*/': read(join(web, 'style.css')),
  '/*@EXAMPLE@*/': exampleJson,
  '/*@MODULE@*/': scriptSafe(read(moduleJs)),
  '/*@APP@*/': scriptSafe(read(join(web, 'app.js'))),
};
let html = read(join(web, 'index.html'));
for (const [slot, text] of Object.entries(slots)) {
  const at = html.indexOf(slot);
  if (at < 0) throw new Error('index.html has no ' + slot);
  html = html.slice(0, at) + text + html.slice(at + slot.length);
}
writeFileSync(out + '.tmp', html);
renameSync(out + '.tmp', out);
console.log(out + ': ' + Buffer.byteLength(html) + ' bytes');
