// The page: opens a layout and an image or data file, shows the codeplug's
// blocks as grids and the image as hex, and edits through the codec layer
// (the WebAssembly Session). The page adds no rule of its own: every value,
// check, limit and byte comes from the session. Text from a file only ever
// reaches the page as text (textContent, attributes), never as markup.
'use strict';

(function () {
  const ROW = 24;      // grid row height, px (as the style sheet's --row)
  const HEX_ROW = 20;  // hex row height, px
  const OVERSCAN = 8;  // rows rendered beyond the visible ones

  const $ = (id) => document.getElementById(id);

  // An element with attributes and children; strings become text nodes.
  function el(tag, attrs, ...children) {
    const node = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) {
      if (v === undefined || v === null || v === false) continue;
      if (k === 'class') node.className = v;
      else if (k === 'text') node.textContent = v;
      else if (k.startsWith('on')) node.addEventListener(k.slice(2), v);
      else node.setAttribute(k, v === true ? '' : String(v));
    }
    for (const c of children) {
      if (c === null || c === undefined || c === false) continue;
      node.append(typeof c === 'string' ? document.createTextNode(c) : c);
    }
    return node;
  }

  const hex2 = (n) => n.toString(16).toUpperCase().padStart(2, '0');
  const hexOff = (n) => '0x' + n.toString(16).toUpperCase().padStart(4, '0');

  // ---- state ---------------------------------------------------------------
  let session = null;
  const st = {
    layout: null,       // {model, version, maxSize, blocks: [...]}
    layoutName: '',
    fileName: '',       // the image or data file opened
    state: {},          // the session's state()
    parts: [],          // the image map's parts
    bytes: new Uint8Array(0),
    block: null,        // the selected block's layout entry
    shape: null,        // blockShape() of the selected block
    mapPart: -1,        // damaged image: the map part shown for the block
    rowCount: 0,
    // A two-dimensional block's rows are every list's items in turn, an
    // empty list taking one row of its own: the first row of each list and
    // its item count.
    starts: [],
    counts: [],
    sel: null,          // {row, col}: the selected cell
    hl: null,           // {offset, length}: bytes highlighted in the hex view
    partSel: -1,        // the part of the selected block
  };

  // A call into the session; its answer is JSON ({"error": ...} when refused).
  function call(name, ...args) {
    if (!session) return { error: 'the codec is still starting: try again in a moment' };
    return JSON.parse(session[name](...args));
  }

  // ---- messages -----------------------------------------------------------
  function banner(text) {
    const b = $('banner');
    b.textContent = text || '';
    b.hidden = !text;
  }

  function showMessages(title, lines, bad) {
    const box = $('messages');
    box.replaceChildren();
    if (!title) return;
    const list = el('ul');
    for (const line of lines) list.append(el('li', { class: bad ? 'bad' : '' }, line));
    box.append(
      el('h2', {}, title, el('button', { class: 'close', title: 'Close', onclick: () => showMessages() }, '×')),
      list);
  }

  function fail(text) {
    showMessages('Error', [text], true);
  }

  // ---- opening ------------------------------------------------------------
  function openLayoutText(text, name) {
    const out = call('openLayout', text, name);
    if (out.error) { fail(out.error); return false; }
    st.layout = out.layout;
    st.layoutName = name;
    st.fileName = '';
    st.block = null;
    banner('');
    showMessages();
    // A layout alone opens an empty codeplug to start from.
    afterChange(call('newCodeplug'));
    renderTree();
    selectFirstBlock();
    return true;
  }

  function openFileBytes(bytes, name) {
    const out = call('openFile', bytes, name);
    if (out.error) { fail(out.error); return false; }
    st.fileName = name;
    showMessages();
    afterChange(out);
    renderTree();
    const keep = st.block && st.layout.blocks.find((b) => b.name === st.block.name);
    if (keep && (st.state.codeplug || blockPart(keep.name) >= 0)) selectBlock(keep); else selectFirstBlock();
    return true;
  }

  function isLayoutText(text) {
    try {
      const doc = JSON.parse(text);
      return doc !== null && typeof doc === 'object' && 'qx_layout' in doc;
    } catch (e) {
      return false;
    }
  }

  // Files dropped or picked: layouts first, then the image or data file.
  async function openFiles(files) {
    const read = await Promise.all([...files].map(async (f) => ({ name: f.name, bytes: new Uint8Array(await f.arrayBuffer()) })));
    const layouts = [], others = [];
    for (const f of read) {
      const text = looksLikeText(f.bytes) ? new TextDecoder().decode(f.bytes) : null;
      if (text !== null && isLayoutText(text)) layouts.push({ ...f, text });
      else others.push(f);
    }
    for (const f of layouts) if (!openLayoutText(f.text, f.name)) return;
    for (const f of others) if (!openFileBytes(f.bytes, f.name)) return;
  }

  function looksLikeText(bytes) {
    const n = Math.min(bytes.length, 4096);
    for (let i = 0; i < n; i++) if (bytes[i] === 0) return false;
    return true;
  }

  function openExample() {
    const ex = JSON.parse($('example-data').textContent);
    const image = Uint8Array.from(atob(ex.image), (c) => c.charCodeAt(0));
    if (openLayoutText(ex.layout, ex.layoutName)) openFileBytes(image, ex.imageName);
  }

  // After anything that changes the codeplug or image: refresh what shows it.
  function afterChange(state) {
    st.state = state;
    st.parts = call('parts');
    // Blocks are shaded in two alternating tones so that neighbours part.
    let blocks = 0;
    for (const p of st.parts) p.alt = p.kind === 'block' && blocks++ % 2 === 1;
    st.bytes = session.imageBytes();
    const s = state;
    const lines = [];
    if (s.refused) lines.push('The image was refused: ' + s.refused);
    if (s.stopped) lines.push('Its map stops at ' + hexOff(s.stoppedAt) + ': ' + s.stopped +
                              '. The parts before it are shown; the codeplug cannot be edited.');
    if (s.packError) lines.push('The codeplug does not pack: ' + s.packError);
    banner(lines.join('\n'));
    $('what').textContent = [st.layout ? (st.layout.model + ' · ' + st.layout.version) : '',
      st.fileName || (s.codeplug ? 'new codeplug' : '')].filter(Boolean).join(' — ');
    $('undo').disabled = !s.undo;
    $('verify').disabled = !st.bytes.length;
    $('save-image').disabled = !s.codeplug || !!s.packError;
    $('save-data').disabled = !s.codeplug;
    $('diff-file').disabled = !s.codeplug;
    $('diff-label').classList.toggle('disabled', !s.codeplug);
    $('hex-size').textContent = st.bytes.length ? st.bytes.length + ' bytes' + (s.imageOpened ? '' : ', as packed') : '';
    hexView.setCount(Math.ceil(st.bytes.length / 16));
    updateCounts();
  }

  // ---- tree ----------------------------------------------------------------
  function blockPart(name) {
    return st.parts.findIndex((p) => p.kind === 'block' && p.block === name);
  }

  function countText(b) {
    if (!st.state.codeplug) {
      const part = blockPart(b.name);
      return part < 0 ? '' : String(st.parts[part].slots);
    }
    const shape = call('blockShape', b.name);
    if (shape.error) return '';
    if (shape.entries !== undefined) return String(shape.entries);
    return shape.lists.length + (shape.lists.length === 1 ? ' list' : ' lists');
  }

  function renderTree() {
    const tree = $('tree');
    tree.replaceChildren();
    if (!st.layout) return;
    const regions = [['Read-only region', true], ['Read-write region', false]];
    for (const [title, ro] of regions) {
      const blocks = st.layout.blocks.filter((b) => b.readOnly === ro);
      if (!blocks.length) continue;
      tree.append(el('div', { class: 'region' }, title));
      for (const b of blocks) {
        const unreached = !st.state.codeplug && blockPart(b.name) < 0;
        const node = el('div', {
          class: 'node' + (unreached ? ' unreached' : '') + (st.block === b ? ' selected' : ''),
          title: b.name + ' (block ' + b.id + ', ' + b.format + ')' + (unreached ? ': not reached in the image' : '') +
            (b.description ? '\n' + b.description : ''),
          onclick: () => { if (!unreached) selectBlock(b); },
        }, el('span', { class: 'name' }, b.name), el('span', { class: 'count' }, countText(b)));
        node.dataset.block = b.name;
        tree.append(node);
      }
    }
    const other = st.parts.filter((p) => p.kind !== 'block');
    if (other.length) {
      tree.append(el('div', { class: 'region' }, 'Image records'));
      for (const p of other) {
        const bad = p.checksumOk === 0;
        tree.append(el('div', {
          class: 'node',
          title: p.label,
          onclick: () => { hexView.scrollTo(p.offset); setHighlight({ offset: p.offset, length: p.length }); },
        }, el('span', { class: 'name' }, p.label), el('span', { class: 'count' }, bad ? 'mismatch' : hexOff(p.offset))));
      }
    }
  }

  function updateCounts() {
    for (const node of document.querySelectorAll('#tree .node[data-block]')) {
      const b = st.layout.blocks.find((x) => x.name === node.dataset.block);
      if (b) node.querySelector('.count').textContent = countText(b);
    }
  }

  function selectFirstBlock() {
    const b = st.layout && st.layout.blocks.find((x) => st.state.codeplug || blockPart(x.name) >= 0);
    if (b) selectBlock(b); else { st.block = null; st.sel = null; renderGrid(); }
  }

  function selectBlock(b) {
    if (st.block !== b) st.sel = null;
    st.block = b;
    for (const n of document.querySelectorAll('#tree .node')) n.classList.toggle('selected', n.dataset.block === b.name);
    st.partSel = blockPart(b.name);
    renderGrid();
    if (st.partSel >= 0) hexView.scrollTo(st.parts[st.partSel].offset);
    hexView.render();
  }

  // ---- grid -----------------------------------------------------------------
  // Columns: the row number, then each field (width from what it can hold).
  function columns(b) {
    return b.fields.map((f) => {
      let chars;
      if (f.kind === 'number') chars = String(f.max).length;
      else if (f.kind === 'char') chars = 5;
      else chars = Math.max(f.chars + 2, 6);
      chars = Math.max(chars, f.name.length + (f.unit ? f.unit.length + 3 : 0));
      return Math.min(Math.max(chars * 8 + 26, 72), 280);
    });
  }

  function refreshShape() {
    st.mapPart = -1;
    if (!st.block) { st.shape = null; st.rowCount = 0; return; }
    if (!st.state.codeplug) {
      st.mapPart = blockPart(st.block.name);
      st.shape = null;
      st.rowCount = st.mapPart >= 0 ? st.parts[st.mapPart].slots : 0;
      return;
    }
    st.shape = call('blockShape', st.block.name);
    if (st.block.twoDim) {
      st.counts = st.shape.lists || [];
      st.starts = [];
      let row = 0;
      for (const n of st.counts) { st.starts.push(row); row += Math.max(n, 1); }
      st.rowCount = row;
    } else {
      st.rowCount = st.shape.entries || 0;
    }
    if (st.sel && st.sel.row >= st.rowCount) st.sel = null;
  }

  // The entry (list -1) or the list and item of a grid row; item -1 for the
  // row of an empty list.
  function rowAt(row) {
    if (!st.block.twoDim) return { list: -1, index: row };
    let lo = 0, hi = st.starts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (st.starts[mid] <= row) lo = mid; else hi = mid - 1;
    }
    const index = row - st.starts[lo];
    return { list: lo, index: index < st.counts[lo] ? index : -1 };
  }

  function renderGrid() {
    refreshShape();
    if (!st.sel) $('cell-info').textContent = '';
    const b = st.block;
    const editable = !!st.state.codeplug;
    $('grid-title').textContent = b ? b.name : '';
    const twoDim = b && b.twoDim;
    $('add-list').hidden = $('remove-list').hidden = !(b && twoDim && editable);
    $('add-row').hidden = $('remove-row').hidden = !(b && editable);
    $('add-row').textContent = twoDim ? 'Add item' : 'Add entry';
    $('remove-row').textContent = twoDim ? 'Remove item' : 'Remove entry';
    updateButtons();
    let count = '';
    if (b && !editable) {
      count = st.rowCount + (st.rowCount === 1 ? ' slot' : ' slots') + ' · read from the image, up to the damage';
    } else if (b && twoDim) {
      const items = st.counts.reduce((a, n) => a + n, 0);
      count = st.counts.length + (st.counts.length === 1 ? ' list' : ' lists') + ' · ' + items + (items === 1 ? ' item' : ' items');
      $('grid-count').title = 'at most ' + b.maxLists + ' lists of ' + b.maxItems + ' items';
    } else if (b) {
      count = st.rowCount + (st.rowCount === 1 ? ' entry' : ' entries');
      $('grid-count').title = 'at most ' + (b.multiEntry ? b.maxEntries : 1);
    }
    $('grid-count').textContent = count;
    gridView.reset(b);
  }

  // What the add and remove buttons can do for the selection.
  function updateButtons() {
    const b = st.block;
    if (!b || !st.state.codeplug) return;
    const at = st.sel ? rowAt(st.sel.row) : null;
    if (b.twoDim) {
      $('add-row').disabled = !st.counts.length;
      $('remove-row').disabled = !at || at.index < 0;
      $('add-list').disabled = false;
      $('remove-list').disabled = !at;
    } else {
      $('add-row').disabled = false;
      $('remove-row').disabled = !at;
    }
  }

  // A virtually scrolled list of fixed-height rows: only the rows in view
  // (and a few around them) are in the document.
  function VirtualList(container, rowHeight, makeRow, header) {
    const spacer = el('div', { class: 'vspacer' });
    const rows = el('div', { class: 'vrows' });
    let count = 0;
    let empty = '';  // what shows when there are no rows
    let scheduled = false;
    const headerHeight = () => (header ? header.offsetHeight : 0);
    container.replaceChildren(...[header, spacer, rows].filter(Boolean));
    const api = {
      setCount(n) { count = n; spacer.style.height = (n * rowHeight) + 'px'; api.render(); },
      render() {
        const top = Math.max(container.scrollTop - headerHeight(), 0);
        const first = Math.max(Math.floor(top / rowHeight) - OVERSCAN, 0);
        const end = Math.min(count, Math.ceil((top + container.clientHeight) / rowHeight) + OVERSCAN);
        rows.style.top = (headerHeight() + first * rowHeight) + 'px';
        if (!count && empty) rows.replaceChildren(el('div', { class: 'empty' }, empty));
        else rows.replaceChildren(...makeRow(first, end));
      },
      setEmpty(text) { empty = text; },
      scrollToRow(i) {
        const y = headerHeight() + i * rowHeight;
        if (y < container.scrollTop + headerHeight() || y + rowHeight > container.scrollTop + container.clientHeight) {
          container.scrollTop = Math.max(y - container.clientHeight / 3, 0);
        }
        api.render();
      },
      setHeader(h) { header = h; container.replaceChildren(...[header, spacer, rows].filter(Boolean)); },
    };
    container.addEventListener('scroll', () => {
      if (scheduled) return;
      scheduled = true;
      requestAnimationFrame(() => { scheduled = false; api.render(); });
    });
    new ResizeObserver(() => api.render()).observe(container);
    return api;
  }

  const gridView = (function () {
    const container = $('grid');
    let template = '';
    let editing = null;  // {row, col, input, refusal}
    const list = VirtualList(container, ROW, makeRows, null);

    // Each row: its number as shown and its values (null: an empty list).
    function fetchRows(first, end) {
      const b = st.block;
      if (st.mapPart >= 0) {
        const slots = call('slotsOf', st.mapPart, first, end - first);
        if (slots.error) return [];
        return slots.map((s) => ({
          label: s.entry > 0 ? String(s.entry) : s.list + '·' + s.item,
          values: b.fields.map((f) => (s.values[f.name] !== undefined ? s.values[f.name] : '')),
        }));
      }
      if (!b.twoDim) {
        const out = call('rows', b.name, -1, first, end - first);
        return out.error ? [] : out.map((values, k) => ({ label: String(first + k + 1), values }));
      }
      const made = [];
      for (let i = first; i < end;) {
        const { list, index } = rowAt(i);
        if (index < 0) {
          made.push({ label: (list + 1) + '·–', values: null });
          i++;
          continue;
        }
        const n = Math.min(end - i, st.counts[list] - index);
        const out = call('rows', b.name, list, index, n);
        if (out.error) return made;
        out.forEach((values, k) => made.push({ label: (list + 1) + '·' + (index + k + 1), values }));
        i += n;
      }
      return made;
    }

    function makeRows(first, end) {
      if (!st.block || end <= first) return [];
      const values = fetchRows(first, end);
      const made = [];
      for (let i = first; i < end && i - first < values.length; i++) {
        const row = el('div', { class: 'grow' + (st.sel && st.sel.row === i ? ' picked' : '') });
        row.style.gridTemplateColumns = template;
        const got = values[i - first];
        row.append(el('div', { class: 'rownum' }, got.label));
        if (got.values === null) {
          const cell = el('div', { class: 'cell void' }, 'empty list');
          cell.dataset.row = i;
          cell.dataset.col = 0;
          cell.style.gridColumn = '2 / -1';
          row.append(cell);
          made.push(row);
          continue;
        }
        got.values.forEach((v, c) => {
          const cell = el('div', {
            class: 'cell' + (st.mapPart >= 0 ? ' readonly' : '') + (st.sel && st.sel.row === i && st.sel.col === c ? ' sel' : ''),
            title: st.block.fields[c].name + ': ' + v,
          }, v);
          cell.dataset.row = i;
          cell.dataset.col = c;
          row.append(cell);
        });
        if (editing && editing.row === i) attachEditor(row.children[editing.col + 1]);
        made.push(row);
      }
      return made;
    }

    function reset(b) {
      cancelEdit();
      if (!b) {
        list.setHeader(null);
        list.setCount(0);
        list.setEmpty(!st.layout ? '' : st.state.codeplug ? 'Select a block.' : 'No block is reached before the damage.');
        list.render();
        return;
      }
      template = (b.twoDim || st.mapPart >= 0 ? '72px ' : '56px ') + columns(b).map((w) => w + 'px').join(' ');
      const head = el('div', { class: 'grow head' }, el('div', { class: 'rownum' }, '#'),
        ...b.fields.map((f) => el('div', {
          title: f.name + ' · ' + f.kind + ', ' + f.bits + ' bits' + (f.description ? '\n' + f.description : ''),
        }, f.unit ? f.name + ' (' + f.unit + ')' : f.name)));
      head.style.gridTemplateColumns = template;
      list.setHeader(head);
      list.setEmpty(b.twoDim ? 'No lists. Add a list to start.' : 'No entries.');
      list.setCount(st.rowCount);
    }

    function select(row, col, scroll) {
      st.sel = { row, col };
      updateButtons();
      // The rows in view are marked in place: redrawing them would replace
      // the cell under a double click.
      if (scroll) list.scrollToRow(row);
      for (const n of container.querySelectorAll('.picked, .sel')) n.classList.remove('picked', 'sel');
      const c = cellAt(row, col);
      if (c) { c.classList.add('sel'); c.parentElement.classList.add('picked'); }
      // Keys go to the grid: arrows move, typing edits.
      if (!editing) container.focus({ preventScroll: true });
      const b = st.block;
      let span = {};
      if (st.mapPart < 0) {
        const at = rowAt(row);
        if (at.index >= 0) span = call('fieldSpan', b.name, at.list, at.index, b.fields[col].name);
      } else {
        const slot = call('slotsOf', st.mapPart, row, 1)[0];
        if (slot) span = { offset: slot.offset, length: 1 };
      }
      if (span && span.length) {
        setHighlight(span);
        hexView.scrollTo(span.offset);
      }
      $('cell-info').textContent = describeCell(row, col, span);
    }

    // What the selected cell is: its slot, the field's kind and size, and
    // its bytes in the image.
    function describeCell(row, col, span) {
      const b = st.block;
      const f = b.fields[col];
      let where = b.name;
      if (st.mapPart < 0) {
        const at = rowAt(row);
        if (at.index < 0) return b.name + ' list ' + (at.list + 1) + ': empty';
        where += at.list < 0 ? ' entry ' + (at.index + 1) : ' list ' + (at.list + 1) + ' item ' + (at.index + 1);
      } else {
        where += ' slot ' + (row + 1);
      }
      const kind = f.kind === 'number' ? f.bits + '-bit number, 0 to ' + f.max
        : f.kind === 'char' ? f.charBits + '-bit character'
          : 'text of ' + f.chars + ' ' + f.charBits + '-bit characters';
      let text = where + ' · ' + f.name + ': ' + kind;
      if (span && span.length && st.mapPart < 0) {
        text += ' · ' + (span.length === 1 ? 'byte ' + hexOff(span.offset) : 'bytes ' + hexOff(span.offset) + '–' + hexOff(span.offset + span.length - 1));
      }
      return text;
    }

    function cellAt(row, col) {
      return container.querySelector('.cell[data-row="' + row + '"][data-col="' + col + '"]');
    }

    function startEdit(row, col, initial) {
      if (!st.state.codeplug || st.mapPart >= 0 || rowAt(row).index < 0) return;
      cancelEdit();
      const cell = cellAt(row, col);
      if (!cell) return;
      editing = { row, col, text: initial !== undefined ? initial : cell.textContent, refusal: '' };
      attachEditor(cell);
      // The value shown is selected, so that typing replaces it.
      if (initial === undefined) editing.input.select();
    }

    function attachEditor(cell) {
      if (!cell) return;
      cell.replaceChildren();
      const input = el('input', { type: 'text', spellcheck: 'false', 'aria-label': st.block.fields[editing.col].name });
      input.value = editing.text;
      input.addEventListener('input', () => { editing.text = input.value; });
      input.addEventListener('keydown', (e) => {
        if (e.key === 'Enter') { e.preventDefault(); commitEdit(); }
        else if (e.key === 'Escape') { e.preventDefault(); cancelEdit(); container.focus(); }
        e.stopPropagation();
      });
      input.addEventListener('blur', () => {
        // Leaving a refused value keeps it on screen until Enter or Escape.
        if (editing && !editing.refusal) setTimeout(() => { if (editing && !editing.refusal && document.activeElement !== input) commitEdit(); }, 0);
      });
      cell.append(input);
      editing.input = input;
      if (editing.refusal) {
        cell.classList.add('refused');
        showRefusal(cell, editing.refusal);
      }
      input.focus();
    }

    function showRefusal(cell, text) {
      for (const r of document.querySelectorAll('.refusal')) r.remove();
      const box = el('div', { class: 'refusal', role: 'alert' }, text);
      const rect = cell.getBoundingClientRect();
      box.style.left = rect.left + window.scrollX + 'px';
      box.style.top = rect.bottom + window.scrollY + 2 + 'px';
      document.body.append(box);
    }

    function commitEdit() {
      if (!editing) return;
      const { row, col, text } = editing;
      const b = st.block;
      const at = rowAt(row);
      const out = call('setCell', b.name, at.list, at.index, b.fields[col].name, text);
      if (out.error) {
        editing.refusal = out.error;
        const cell = cellAt(row, col);
        if (cell) { cell.classList.add('refused'); showRefusal(cell, out.error); editing.input.focus(); }
        return;
      }
      editing = null;
      for (const r of document.querySelectorAll('.refusal')) r.remove();
      afterChange(out);
      list.render();
      select(row, col, false);
      container.focus();
    }

    function cancelEdit() {
      if (!editing) return;
      editing = null;
      for (const r of document.querySelectorAll('.refusal')) r.remove();
      list.render();
    }

    container.addEventListener('click', (e) => {
      const cell = e.target.closest('.cell');
      if (!cell || (editing && cell.contains(editing.input))) return;
      if (editing && editing.refusal) return;  // settle the refused value first
      select(+cell.dataset.row, +cell.dataset.col, false);
    });
    container.addEventListener('dblclick', (e) => {
      const cell = e.target.closest('.cell');
      if (cell) startEdit(+cell.dataset.row, +cell.dataset.col);
    });
    container.addEventListener('keydown', (e) => {
      if (editing || !st.sel || !st.block) return;
      const { row, col } = st.sel;
      const moves = { ArrowUp: [-1, 0], ArrowDown: [1, 0], ArrowLeft: [0, -1], ArrowRight: [0, 1] };
      if (moves[e.key]) {
        e.preventDefault();
        const r = Math.min(Math.max(row + moves[e.key][0], 0), st.rowCount - 1);
        const c = Math.min(Math.max(col + moves[e.key][1], 0), st.block.fields.length - 1);
        select(r, c, true);
      } else if (e.key === 'Enter' || e.key === 'F2') {
        e.preventDefault();
        startEdit(row, col);
      } else if (e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey) {
        // Typing over a cell starts its editor with what was typed.
        e.preventDefault();
        startEdit(row, col, e.key);
      }
    });

    return {
      reset, select, startEdit, commitEdit, cancelEdit,
      render: () => list.render(),
      get editing() { return editing; },
    };
  })();

  // ---- hex view ------------------------------------------------------------
  function setHighlight(span) {
    st.hl = span;
    hexView.render();
  }

  const hexView = (function () {
    const container = $('hex');
    const list = VirtualList(container, HEX_ROW, makeRows, null);

    // The part holding offset, by binary search over the parts (ascending).
    function partAt(offset) {
      const parts = st.parts;
      let lo = 0, hi = parts.length - 1;
      while (lo <= hi) {
        const mid = (lo + hi) >> 1;
        const p = parts[mid];
        if (offset < p.offset) hi = mid - 1;
        else if (offset >= p.offset + p.length) lo = mid + 1;
        else return mid;
      }
      return -1;
    }

    function makeRows(first, end) {
      const bytes = st.bytes;
      const stoppedAt = st.state.stopped ? st.state.stoppedAt : -1;
      const made = [];
      for (let r = first; r < end; r++) {
        const row = el('div', { class: 'hrow' }, el('span', { class: 'off' }, (r * 16).toString(16).toUpperCase().padStart(6, '0')));
        let ascii = '';
        const starts = [];
        for (let i = r * 16; i < Math.min(r * 16 + 16, bytes.length); i++) {
          const pi = partAt(i);
          let cls = 'b';
          if (pi >= 0) {
            const p = st.parts[pi];
            cls += ' k-' + p.kind;
            if (p.alt) cls += ' alt';
            if (p.checksumOk === 0) cls += ' badsum';
            if (i === p.offset) { cls += ' first'; starts.push(p.label); }
            if (pi === st.partSel) cls += ' part-sel';
          } else if (stoppedAt >= 0 && i >= stoppedAt) {
            cls += ' damaged';
          }
          if (st.hl && i >= st.hl.offset && i < st.hl.offset + st.hl.length) cls += ' hl';
          const span = el('span', { class: cls }, hex2(bytes[i]));
          span.dataset.o = i;
          row.append(span);
          ascii += bytes[i] >= 0x20 && bytes[i] < 0x7f ? String.fromCharCode(bytes[i]) : '.';
        }
        row.append(el('span', { class: 'asc' }, ascii.padEnd(16, ' ')));
        if (starts.length) row.append(el('span', { class: 'label', title: starts.join('\n') }, starts.join(' · ')));
        made.push(row);
      }
      return made;
    }

    function describe(offset) {
      const w = call('whereIs', offset);
      const lines = [hexOff(offset) + ' = ' + hex2(st.bytes[offset])];
      if (w.label !== undefined) {
        lines[0] += ' · ' + w.label;
        if (w.entry > 0) lines.push('entry ' + w.entry);
        else if (w.list > 0) lines.push('list ' + w.list + ' item ' + w.item);
        if (w.fields && w.fields.length) lines[lines.length - 1] += ': ' + w.fields.join(', ');
      } else if (st.state.stopped && offset >= st.state.stoppedAt) {
        lines.push('past where the map stops: ' + st.state.stopped);
      } else {
        lines.push('not part of the map');
      }
      return lines.join('\n');
    }

    container.addEventListener('mouseover', (e) => {
      const b = e.target.closest('.b');
      if (!b) return;
      const text = describe(+b.dataset.o);
      b.title = text;
      $('hex-where').textContent = text;
    });

    const legend = [['config', 'header record'], ['region-size', 'region size'], ['address', 'block address'],
      ['type-control', 'type control'], ['vector', 'vector'], ['block', 'block'], ['checksum', 'checksum'],
      ['placeholder', 'placeholder']];
    $('legend').replaceChildren(...legend.map(([k, t]) => {
      const s = el('span', {}, t);
      s.style.setProperty('--c', 'var(--k-' + k + ')');
      return s;
    }));

    return {
      setCount: (n) => list.setCount(n),
      render: () => list.render(),
      scrollTo: (offset) => list.scrollToRow(Math.floor(offset / 16)),
      describe,
    };
  })();

  // ---- actions ------------------------------------------------------------
  function download(bytes, name, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const a = el('a', { href: url, download: name });
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }

  function baseName() {
    const n = st.fileName || 'codeplug';
    return n.replace(/\.[^.]*$/, '');
  }

  function edit(name, ...args) {
    const out = call(name, ...args);
    if (out.error) { fail(out.error); return false; }
    showMessages();
    afterChange(out);
    renderGrid();
    return true;
  }

  // Files are read asynchronously: the body counts the file actions done
  // (data-files), so that whoever drives the page can wait for one.
  function counted(work) {
    return async (e) => {
      try {
        await work(e);
      } finally {
        document.body.dataset.files = String(+(document.body.dataset.files || 0) + 1);
      }
    };
  }

  $('open-example').addEventListener('click', openExample);
  $('layout-file').addEventListener('change', counted(async (e) => {
    const f = e.target.files[0];
    e.target.value = '';
    if (f) openLayoutText(await f.text(), f.name);
  }));
  $('data-file').addEventListener('change', counted(async (e) => {
    const files = [...e.target.files];
    e.target.value = '';
    if (files.length) await openFiles(files);
  }));
  $('diff-file').addEventListener('change', counted(async (e) => {
    const f = e.target.files[0];
    e.target.value = '';
    if (!f) return;
    const out = call('diff', new Uint8Array(await f.arrayBuffer()), f.name);
    if (out.error) { fail(out.error); return; }
    const what = 'Differences to ' + f.name;
    showMessages(out.changes.length ? what + ' (' + out.changes.length + ')' : what + ': none', out.changes);
  }));
  $('undo').addEventListener('click', () => {
    gridView.cancelEdit();
    if (edit('undo')) renderTree();
  });
  $('verify').addEventListener('click', () => {
    const out = call('verify');
    if (out.error) { fail(out.error); return; }
    if (!out.findings.length) { showMessages('Verify: the image is sound', []); return; }
    showMessages('Verify: ' + out.findings.length + (out.findings.length === 1 ? ' finding' : ' findings'),
      out.findings.map((f) => (f.offset >= 0 ? hexOff(f.offset) + ' ' : '') + (f.block ? f.block + ': ' : '') + f.message), true);
  });
  $('save-image').addEventListener('click', () => download(session.imageBytes(), baseName() + '.bin', 'application/octet-stream'));
  $('save-data').addEventListener('click', () => {
    const out = call('dataDocument');
    if (out.error) { fail(out.error); return; }
    download(new TextEncoder().encode(out.text), baseName() + '.json', 'application/json');
  });
  // Adds an entry, or an item to the selected row's list (the last list
  // when none is selected), and selects it.
  $('add-row').addEventListener('click', () => {
    const b = st.block;
    const list = b.twoDim ? (st.sel ? rowAt(st.sel.row).list : st.counts.length - 1) : -1;
    if (!edit('add', b.name, list)) return;
    updateCounts();
    const row = b.twoDim ? st.starts[list] + st.counts[list] - 1 : st.rowCount - 1;
    gridView.select(row, 0, true);
  });
  $('remove-row').addEventListener('click', () => {
    if (!st.sel) return;
    const at = rowAt(st.sel.row);
    if (at.index < 0) return;
    if (edit('remove', st.block.name, at.list, at.index)) updateCounts();
  });
  $('add-list').addEventListener('click', () => {
    if (!edit('add', st.block.name, -2)) return;
    updateCounts();
    gridView.select(st.rowCount - 1, 0, true);
  });
  $('remove-list').addEventListener('click', () => {
    if (!st.sel) return;
    if (edit('remove', st.block.name, -2, rowAt(st.sel.row).list)) updateCounts();
  });
  document.addEventListener('keydown', (e) => {
    if ((e.ctrlKey || e.metaKey) && e.key === 'z' && !gridView.editing && !$('undo').disabled) {
      e.preventDefault();
      $('undo').click();
    }
  });

  // Drag and drop anywhere on the page.
  let dragDepth = 0;
  window.addEventListener('dragenter', (e) => { e.preventDefault(); dragDepth++; $('drop').hidden = false; });
  window.addEventListener('dragleave', () => { if (--dragDepth <= 0) { dragDepth = 0; $('drop').hidden = true; } });
  window.addEventListener('dragover', (e) => e.preventDefault());
  window.addEventListener('drop', counted(async (e) => {
    e.preventDefault();
    dragDepth = 0;
    $('drop').hidden = true;
    if (e.dataTransfer.files.length) await openFiles(e.dataTransfer.files);
  }));

  // The module is inlined in the page; it starts with no network access.
  QxModule().then((Module) => {
    session = new Module.Session();
    document.body.dataset.ready = 'true';
  }, (err) => {
    banner('The codec could not start: ' + err);
  });
})();
