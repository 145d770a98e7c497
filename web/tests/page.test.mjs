// The page (build-web/qx.html) in headless Chromium, opened from file://:
// the example's values, an edit whose downloads equal what the qx tool
// packs, refused edits, damaged images, hostile names, diff, and a block of
// 65,025 items. Run by `make test-web` (node web/tests/page.test.mjs);
// QX_PAGE and QX_TOOL name the page and the tool, CHROMIUM the browser.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const pagePath = resolve(process.env.QX_PAGE || join(root, 'build-web/qx.html'));
const tool = resolve(process.env.QX_TOOL || join(root, 'build/qx'));
const browserPath = process.env.CHROMIUM || '/usr/bin/chromium';
const ex = (name) => join(root, 'examples', name);

const golden = readFileSync(ex('handheld.bin'));
const layoutText = readFileSync(ex('handheld-layout.json'), 'utf8');
const exampleData = JSON.parse(readFileSync(ex('handheld-data.json'), 'utf8'));

let browser;
let work;
let edited;  // {data, image}: the example with Channels entry 2's alias "PMR2", packed by the tool

before(async () => {
  for (const [what, path] of [['page', pagePath], ['qx tool', tool]]) {
    if (!existsSync(path)) throw new Error(`no ${what} at ${path} (make web; make build)`);
  }
  work = mkdtempSync(join(tmpdir(), 'qx-web-'));
  const data = structuredClone(exampleData);
  data.blocks.Channels.entries[1].alias = 'PMR2';
  const dataPath = join(work, 'edited.json');
  writeFileSync(dataPath, JSON.stringify(data, null, 2));
  execFileSync(tool, ['pack', dataPath, '--layout', ex('handheld-layout.json'), '-o', join(work, 'edited.bin')]);
  edited = { data, image: readFileSync(join(work, 'edited.bin')) };
  browser = await chromium.launch({ executablePath: browserPath, args: ['--no-sandbox'] });
});

after(async () => {
  if (browser) await browser.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

// A fresh page, with every dialog, page error and request that leaves the
// file recorded.
async function openPage() {
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1500, height: 900 } });
  const page = await context.newPage();
  page.setDefaultTimeout(10000);
  page.seen = { dialogs: [], errors: [], requests: [] };
  page.on('dialog', (d) => { page.seen.dialogs.push(d.message()); d.dismiss(); });
  page.on('pageerror', (e) => page.seen.errors.push(e.message));
  page.on('request', (r) => { if (!/^(file|data|blob):/.test(r.url())) page.seen.requests.push(r.url()); });
  await page.goto(pathToFileURL(pagePath).href);
  await page.waitForSelector('body[data-ready=true]', { timeout: 30000 });
  return page;
}

async function closePage(page) {
  assert.deepEqual(page.seen.errors, [], 'no script error');
  assert.deepEqual(page.seen.requests, [], 'no request leaves the page');
  await page.context().close();
}

async function openExample(page) {
  await page.click('#open-example');
  await page.waitForSelector('#tree .node[data-block="Channels"]');
}

// Files read through a file input; the page counts the file actions it has
// done, and this waits for the one it starts.
async function pick(page, selector, files) {
  const done = await page.evaluate(() => +(document.body.dataset.files || 0));
  await page.setInputFiles(selector, files.map(([name, buffer]) => ({ name, mimeType: 'application/octet-stream', buffer: Buffer.from(buffer) })));
  await page.waitForFunction((n) => +(document.body.dataset.files || 0) > n, done);
}

async function selectBlock(page, name) {
  await page.click(`#tree .node[data-block="${name}"]`);
  await page.waitForSelector('#grid .grow.head');
}

const cell = (row, col) => `#grid .cell[data-row="${row}"][data-col="${col}"]`;
const cellText = (page, row, col) => page.textContent(cell(row, col));

async function typeInto(page, row, col, text) {
  await page.dblclick(cell(row, col));
  const input = page.locator(`${cell(row, col)} input`);
  await input.fill(text);
  await input.press('Enter');
}

async function download(page, button) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
  return { name: file.suggestedFilename(), bytes: readFileSync(await file.path()) };
}

// A value as the data file writes it, as the grid shows it.
const written = (v) => (typeof v === 'string' ? JSON.stringify(v) : Array.isArray(v) ? JSON.stringify(v).replace(/,/g, ', ') : String(v));

test('the example opens in one click and the grid shows the data file\'s values', async () => {
  const page = await openPage();
  // A data file alone names the layout to open first.
  await pick(page, '#data-file', [['handheld-data.json', JSON.stringify(exampleData)]]);
  assert.equal(await page.textContent('#messages li'), 'handheld-data.json: open its layout handheld-layout.json first (or drop both at once)');
  await openExample(page);
  const layout = JSON.parse(layoutText);
  const blocks = [...layout.read_only_region.blocks, ...layout.read_write_region.blocks];
  for (const block of blocks) {
    await selectBlock(page, block.name);
    const fields = block.fields.map((f) => f.name);
    const header = await page.$$eval('#grid .grow.head > div', (d) => d.map((x) => x.textContent));
    // A field with a unit names it in its column's head.
    assert.deepEqual(header.slice(1), block.fields.map((f) => (f.unit ? f.name + ' (' + f.unit + ')' : f.name)), block.name);
    const data = exampleData.blocks[block.name];
    // Rows in order: the entries, or each list's items (an empty list one row).
    const expected = data.entries ? data.entries : data.lists.flatMap((l) => (l.length ? l : [null]));
    for (let row = 0; row < expected.length; row++) {
      if (expected[row] === null) {
        assert.match(await cellText(page, row, 0), /empty list/);
        continue;
      }
      for (let col = 0; col < fields.length; col++) {
        assert.equal(await cellText(page, row, col), written(expected[row][fields[col]]), `${block.name} row ${row + 1} ${fields[col]}`);
      }
    }
  }
  assert.equal(await page.isHidden('#banner'), true);
  await closePage(page);
});

test('an edit downloads the image and data file the qx tool packs for it, and undoes', async () => {
  const page = await openPage();
  await openExample(page);
  await selectBlock(page, 'Channels');
  await typeInto(page, 1, 2, 'PMR2');  // a text typed without quotes
  assert.equal(await cellText(page, 1, 2), '"PMR2"');
  const image = await download(page, '#save-image');
  assert.equal(image.name, 'handheld.bin');
  assert.ok(image.bytes.equals(edited.image), 'the downloaded image is what `qx pack` writes');
  const data = JSON.parse((await download(page, '#save-data')).bytes.toString('utf8'));
  assert.equal(data.layout, 'handheld-layout.json');
  assert.deepEqual(data.blocks, edited.data.blocks);
  // Selecting the field highlights its four bytes in the hex view.
  await page.click(cell(1, 2));
  const lit = await page.$$eval('#hex .b.hl', (b) => b.map((x) => x.textContent).join(' '));
  assert.equal(lit, '50 4D 52 32');  // "PMR2"
  // Undo restores the golden image.
  await page.click('#undo');
  assert.equal(await cellText(page, 1, 2), '"PMR1"');
  assert.ok((await download(page, '#save-image')).bytes.equals(golden));
  assert.equal(await page.isDisabled('#undo'), true);
  await closePage(page);
});

test('a value the field cannot hold is refused at the cell with the library\'s message, and nothing changes', async () => {
  const page = await openPage();
  await openExample(page);
  const cases = [
    ['RadioSettings', 0, 1, '16', '9', 'RadioSettings entry 1 volume: too large: the field holds at most 15'],
    ['RadioSettings', 0, 3, '"HH"', '"High"', 'RadioSettings entry 1 power: unknown label "HH"; the labels are "High", "Low", "Mid"'],
    ['Channels', 2, 0, 'fast', '433.5', 'Channels entry 3 rx_freq: expected a number'],
    ['Channels', 0, 2, 'CALLS', '"CALL"', 'Channels entry 1 alias: too long: at most 4 characters'],
    ['Zones', 2, 0, '32', '3', 'Zones list 1 item 3 channel: too large: the field holds at most 31'],
  ];
  for (const [block, row, col, typed, before, message] of cases) {
    await selectBlock(page, block);
    await typeInto(page, row, col, typed);
    assert.equal(await page.textContent('.refusal'), message, typed);
    assert.ok(await page.$(`${cell(row, col)}.refused input`), 'the cell stays open, marked refused');
    await page.press(`${cell(row, col)} input`, 'Escape');
    assert.equal(await page.$('.refusal'), null);
    assert.equal(await cellText(page, row, col), before);
  }
  assert.equal(await page.isDisabled('#undo'), true, 'no edit was made');
  assert.ok((await download(page, '#save-image')).bytes.equals(golden));
  await closePage(page);
});

test('adds and removes entries, lists and items within the layout\'s limits', async () => {
  const page = await openPage();
  await openExample(page);
  await selectBlock(page, 'Channels');
  await page.click('#add-row');
  assert.equal(await cellText(page, 3, 0), '0');
  assert.equal(await page.textContent('#tree .node[data-block="Channels"] .count'), '4');
  // The new entry is selected: typing over it edits it.
  await page.keyboard.type('145');
  await page.keyboard.press('Enter');
  assert.equal(await cellText(page, 3, 0), '145');
  assert.match(await page.textContent('#cell-info'), /^Channels entry 4 · rx_freq: 32-bit number/);
  await page.click('#remove-row');
  assert.equal(await page.$(cell(3, 0)), null);
  // A single-entry block refuses a second entry with the library's reason.
  await selectBlock(page, 'RadioSettings');
  await page.click('#add-row');
  assert.match(await page.textContent('#messages'), /RadioSettings/);
  // ScanLists: lists of 4 items at most; add an item to list 2 (full) is refused.
  await selectBlock(page, 'ScanLists');
  await page.click(cell(7, 0));
  await page.click('#add-row');
  assert.match(await page.textContent('#messages'), /ScanLists/);
  await page.click('#add-list');
  assert.match(await page.textContent(cell(8, 0)), /./);
  assert.equal(await page.textContent('#tree .node[data-block="ScanLists"] .count'), '3 lists');
  // Four edits (the refused ones are none): undone, the image is the golden one.
  for (let i = 0; i < 4; i++) await page.click('#undo');
  assert.equal(await page.isDisabled('#undo'), true);
  assert.ok((await download(page, '#save-image')).bytes.equals(golden));
  await closePage(page);
});

test('a damaged image says where and why it stops, shows what it can, and the page keeps working', async () => {
  const flipped = Buffer.from(golden);
  flipped[0x4d] ^= 0x01;  // a bit of Channels entry 2's alias
  // name, bytes, the reason, where the map stops, whether its blocks are
  // reached (a cut image loses the vector block that locates them).
  const cases = [
    ['cut.bin', golden.subarray(0, 0x60), /refused: the image ends before/, /stops at 0x0024: the type control block address/, false],
    ['flipped.bin', flipped, /refused: .*checksum/i, null, true],
  ];
  const page = await openPage();
  for (const [name, bytes, why, stops, reached] of cases) {
    await openExample(page);
    await pick(page, '#data-file', [[name, bytes]]);
    const banner = await page.textContent('#banner');
    assert.match(banner, why, name);
    if (stops) assert.match(banner, stops, name);
    assert.equal(await page.$$eval('#hex .hrow', (r) => r.length), Math.ceil(bytes.length / 16), name);
    assert.ok(await page.isDisabled('#save-image'), 'a refused image has no codeplug to save');
    // The parts before the damage show, read from the image.
    const records = await page.$$eval('#tree .node:not([data-block]) .name', (n) => n.map((x) => x.textContent));
    assert.ok(records.includes('configuration record: 2-byte vectors, variable vector block, read-write checksum, version 03.00'), name);
    if (reached) {
      await page.click('#tree .node[data-block="Identity"]');
      assert.equal(await cellText(page, 0, 1), '"HT-750"');
      await selectBlock(page, 'Channels');
      assert.equal(await cellText(page, 1, 2), '"PMR0"');
    } else {
      assert.equal(await page.$$eval('#tree .node.unreached', (n) => n.length), 7);
      assert.match(await page.textContent('#grid'), /No block is reached before the damage/);
    }
    await page.click('#verify');
    assert.ok(await page.$$eval('#messages li', (l) => l.length) >= 1, 'verify lists the findings');
  }
  // And the page keeps working.
  await openExample(page);
  assert.equal(await page.isHidden('#banner'), true);
  await selectBlock(page, 'Channels');
  assert.equal(await cellText(page, 1, 2), '"PMR1"');
  await closePage(page);
});

test('names from a file show as text and run nothing', async () => {
  const hostile = '<img src=x onerror=alert(1)>';
  const layout = JSON.parse(layoutText);
  layout.model_name = hostile;
  const channels = layout.read_write_region.blocks.find((b) => b.name === 'Channels');
  channels.name = hostile;
  channels.fields[2].name = hostile + '2';
  const page = await openPage();
  // Dropped together: the layout is opened first, then the image.
  const done = await page.evaluate(() => +(document.body.dataset.files || 0));
  await page.evaluate(([layoutJson, image]) => {
    const dt = new DataTransfer();
    dt.items.add(new File([Uint8Array.from(image)], 'handheld.bin'));
    dt.items.add(new File([layoutJson], 'hostile-layout.json'));
    window.dispatchEvent(new DragEvent('drop', { dataTransfer: dt }));
  }, [JSON.stringify(layout), [...golden]]);
  await page.waitForFunction((n) => +(document.body.dataset.files || 0) > n, done);
  assert.match(await page.textContent('#what'), /handheld\.bin$/);
  await page.click('#tree .node:has-text("onerror")');
  assert.equal(await page.textContent('#grid-title'), hostile);
  assert.equal(await page.textContent('#grid .grow.head > div:nth-child(4)'), hostile + '2');
  assert.match(await page.textContent('#what'), /<img src=x onerror=alert\(1\)>/);
  await page.hover('#hex .b[data-o="64"]');
  assert.match(await page.textContent('#hex-where'), /onerror/);
  await page.waitForTimeout(200);
  assert.equal(await page.$$eval('img', (i) => i.length), 0);
  assert.deepEqual(page.seen.dialogs, []);
  await closePage(page);
});

test('diff against a second image lists the edit', async () => {
  const page = await openPage();
  await openExample(page);
  await pick(page, '#diff-file', [['edited.bin', edited.image]]);
  const lines = await page.$$eval('#messages li', (l) => l.map((x) => x.textContent));
  assert.deepEqual(lines, ['Channels entry 2 alias: "PMR1" -> "PMR2"']);
  await pick(page, '#diff-file', [['handheld-data.json', JSON.stringify(exampleData)]]);
  assert.match(await page.textContent('#messages h2'), /none/);
  await closePage(page);
});

test('a block of 65,025 items and its 130 KB image scroll with only the rows in view in the page', async () => {
  const layout = {
    qx_layout: 1, model_name: 'Large', version_name: '1', cp_ro_start: 4096, max_size: 1 << 20,
    config: { standard_version: '03.00', four_byte_vectors: true },
    read_write_region: {
      start: 4099, end: 4096 + (1 << 20) - 1,
      blocks: [{
        id: 1, name: 'Members', format: 'TwoDimIndivCs1x2', unit: 'byte', entry_size: 2, max_items: 255,
        fields: [{ key: 1, name: 'member', type: 'number', byte: 0, bits: 16 }],
      }],
    },
  };
  const lists = [];
  for (let l = 0; l < 255; l++) lists.push(Array.from({ length: 255 }, (_, i) => ({ member: (l * 255 + i) & 0xffff })));
  const page = await openPage();
  await pick(page, '#layout-file', [['large-layout.json', JSON.stringify(layout)]]);
  let t = Date.now();
  await pick(page, '#data-file', [['large.json', JSON.stringify({ qx_data: 1, blocks: { Members: { lists } } })]]);
  await page.waitForSelector(cell(0, 0));
  const openMs = Date.now() - t;
  assert.ok(await page.$$eval('#grid .grow', (r) => r.length) < 100);
  assert.ok(await page.$$eval('#hex .hrow', (r) => r.length) < 100);
  t = Date.now();
  await page.$eval('#grid', (g) => { g.scrollTop = g.scrollHeight; });
  await page.waitForSelector(cell(65024, 0));
  await page.$eval('#hex', (h) => { h.scrollTop = h.scrollHeight; });
  await page.waitForSelector('#hex .b[data-o="130000"]');
  const scrollMs = Date.now() - t;
  assert.equal(await cellText(page, 65024, 0), String(65024));
  t = Date.now();
  await typeInto(page, 65024, 0, '7');
  assert.equal(await cellText(page, 65024, 0), '7');
  const editMs = Date.now() - t;
  // Reported, not held against a limit: a shared machine's timings vary.
  console.log(`# 65,025 items: open ${openMs} ms, scroll to the end ${scrollMs} ms, edit ${editMs} ms`);
  await closePage(page);
});

test('screenshot of a block grid and the hex view (docs/web.png)', async () => {
  const page = await openPage();
  await page.setViewportSize({ width: 1360, height: 720 });
  await openExample(page);
  await selectBlock(page, 'Channels');
  await page.click(cell(1, 2));
  await page.hover('#hex .b[data-o="67"]');
  // The README's picture; a run that must leave the tree as it found it (CI)
  // writes it elsewhere with QX_SCREENSHOT.
  await page.screenshot({ path: process.env.QX_SCREENSHOT || join(root, 'docs/web.png') });
  await closePage(page);
});
