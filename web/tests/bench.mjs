// The WebAssembly build of bench/bench_web.cpp in headless Chromium beside
// the same program built natively, in one run: Unpack (with verify) and
// Inspect of the benchmarks' 64-block image, best times and the ratio
// WebAssembly / native (the target is 3 or less).
//
//   node web/tests/bench.mjs <native bench_web> <bench_web.js>
import { execFileSync } from 'node:child_process';
import { readFileSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const TARGET = 3;
const [nativeBin, wasmJs] = process.argv.slice(2);
if (!nativeBin || !wasmJs) {
  console.error('usage: node bench.mjs <native bench_web> <bench_web.js>');
  process.exit(2);
}
const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

const resultOf = (text) => {
  const line = text.split('\n').find((l) => l.startsWith('{"bench"'));
  if (!line) throw new Error('no result in: ' + text);
  return JSON.parse(line);
};

const native = resultOf(execFileSync(nativeBin, { encoding: 'utf8' }));

const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: ['--no-sandbox'] });
let wasm;
try {
  const page = await browser.newPage();
  const printed = new Promise((done, fail) => {
    page.on('console', (m) => { if (m.text().startsWith('{"bench"')) done(m.text()); });
    page.on('pageerror', (e) => fail(e));
  });
  await page.setContent('<!DOCTYPE html><title>bench</title>');
  await page.addScriptTag({ content: readFileSync(wasmJs, 'utf8') });
  wasm = resultOf(await printed);
} finally {
  await browser.close();
}

const pagePath = join(root, 'build-web/qx.html');
const row = (what, n, w) => {
  const ratio = w / n;
  console.log(`${what.padEnd(18)} ${n.toFixed(3).padStart(10)} ${w.toFixed(3).padStart(12)} ${ratio.toFixed(2).padStart(8)}` +
              (ratio > TARGET ? '  NOTE: above the target' : ''));
};
console.log(`\n== WebAssembly in Chromium beside native: ${native.blocks} blocks, ${native.imageBytes}-byte image (ms, best of runs) ==`);
console.log(`${''.padEnd(18)} ${'native'.padStart(10)} ${'webassembly'.padStart(12)} ${'wasm/nat'.padStart(8)}`);
row('unpack + verify', native.unpackMs, wasm.unpackMs);
row('inspect', native.inspectMs, wasm.inspectMs);
console.log(`target: wasm / native <= ${TARGET}`);
try {
  console.log(`page ${pagePath}: ${statSync(pagePath).size} bytes`);
} catch {
  // no page built: the benchmark stands on its own
}
