// The page around HUEZA's WebAssembly build: the target file in and out, the keys to the
// program as a terminal would send them, and the program's frames drawn on the canvas.
"use strict";

const Columns = 80, Rows = 25, CellWidth = 8, CellHeight = 16;
const Width = Columns * CellWidth, Height = Rows * CellHeight;
const Flags = { Underline: 1, Blink: 2, TwoCells: 8 };
const WorkDir = "/work";

const $ = (id) => document.getElementById(id);
const canvas = $("screen");
const context = canvas.getContext("2d", { alpha: false });
const image = context.createImageData(Width, Height);
const pixels = new Uint32Array(image.data.buffer);  // ABGR on little-endian machines

// --- the font: a bitmap for every character the screen shows --------------------------------

// Looked up by code point through one index, built in a single pass when the file arrives.
const fontReady = fetch("hueza-font.bin").then((r) => r.arrayBuffer()).then((buffer) => {
  const count = new DataView(buffer).getUint32(0, true);
  const codes = new Uint16Array(buffer.slice(4, 4 + 2 * count));
  const widths = new Uint8Array(buffer, 4 + 2 * count, count);
  const bits = new Uint8Array(buffer);
  const at = new Int32Array(0x10000).fill(-1);  // code point -> offset of its bitmap
  const width = new Uint8Array(0x10000);
  let offset = 4 + 3 * count;
  for (let i = 0; i < count; i++) {
    at[codes[i]] = offset;
    width[codes[i]] = widths[i];
    offset += widths[i] * 2;
  }
  return { at, width, bits };
});
let font = null;

// A glyph's dot (x, y) is set; x counts from its left edge.
function dotOn(code, x, y) {
  const bytesPerRow = font.width[code] >> 3;
  return (font.bits[font.at[code] + y * bytesPerRow + (x >> 3)] & (0x80 >> (x & 7))) !== 0;
}
const hasGlyph = (code) => code < 0x10000 && font.at[code] >= 0;

// --- drawing --------------------------------------------------------------------------------

function abgr(rgb) {
  return 0xFF000000 | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

// What the page drew, by cell: the record the test hook reads the canvas back against.
const drawn = new Array(Columns * Rows).fill(null);
let cells = null;       // the program's frame, in wasm memory
let cursor = -1;

// A cell of the program's frame in wasm memory: two glyphs, ink, ground, flags (PageCell).
const CellWords = 5;
const word = (i, field) => Module.HEAPU32[(cells >> 2) + i * CellWords + field];

// Draws the cell that starts a character: one cell, or two for a two-cell character.
function drawCell(i) {
  const flags = word(i, 4), inkRgb = word(i, 2), groundRgb = word(i, 3);
  const column = i % Columns, row = (i / Columns) | 0;
  const span = flags & Flags.TwoCells && column < Columns - 1 ? 2 : 1;
  const x0 = column * CellWidth, y0 = row * CellHeight, width = span * CellWidth;
  const ink = abgr(inkRgb), ground = abgr(groundRgb);
  // Blinking cells are drawn again at each change of the blink phase.
  const blinks = (flags & Flags.Blink) !== 0;
  const blinkedOff = blinks && !blinkShown;
  if (blinks) blinking.add(i);
  else blinking.delete(i);
  for (let y = 0; y < CellHeight; y++) pixels.fill(ground, (y0 + y) * Width + x0, (y0 + y) * Width + x0 + width);
  const shown = [];
  let x = 0;
  for (let g = 0; g < 2; g++) {
    const code = word(i, g);
    if (code === 0 || x >= width) break;
    const known = hasGlyph(code);
    const w = known ? font.width[code] : CellWidth;
    if (known && !blinkedOff) {
      const bytesPerRow = w >> 3, last = Math.min(w, width - x);
      let at = font.at[code];
      for (let y = 0; y < CellHeight; y++, at += bytesPerRow) {
        const line = (y0 + y) * Width + x0 + x;
        const dots = bytesPerRow === 2 ? (font.bits[at] << 8) | font.bits[at + 1] : font.bits[at] << 8;
        for (let b = 0; b < last; b++) if (dots & (0x8000 >> b)) pixels[line + b] = ink;
      }
    }
    shown.push({ code, x, width: w });
    x += w;
  }
  const underline = (flags & Flags.Underline) !== 0;
  if (underline && !blinkedOff) pixels.fill(ink, (y0 + 15) * Width + x0, (y0 + 15) * Width + x0 + width);
  if (i === cursor || (span === 2 && i + 1 === cursor)) {
    for (let y = 14; y < 16; y++) pixels.fill(ink === ground ? ~ink | 0xFF000000 : ink, (y0 + y) * Width + x0, (y0 + y) * Width + x0 + width);
  }
  drawn[i] = { span, ink: inkRgb, ground: groundRgb, underline, shown, blinks, blinkedOff };
  if (span === 2) {
    drawn[i + 1] = { part: i };
    blinking.delete(i + 1);
  }
}

// Blinking strokes go off and on every half second.
const blinking = new Set();
let blinkShown = true;
setInterval(() => {
  blinkShown = !blinkShown;
  if (blinking.size === 0 || cells === null) return;
  for (const i of [...blinking]) drawCell(i);
  context.putImageData(image, 0, 0);
}, 500);

// The right half of a two-cell character is drawn with its left half.
function startOf(i) {
  if (i % Columns > 0 && word(i, 0) === 0 && word(i - 1, 4) & Flags.TwoCells && word(i - 1, 0) !== 0) return i - 1;
  return i;
}

let drawCount = 0, cellsDrawn = 0, lastBells = 0;
function draw(cellsPointer, changedPointer, count, cursorAt, bells) {
  cells = cellsPointer;
  const changed = new Set();
  const list = Module.HEAPU16.subarray(changedPointer >> 1, (changedPointer >> 1) + count);
  for (const i of list) changed.add(startOf(i));
  if (cursorAt !== cursor) {
    const before = cursor;
    cursor = cursorAt;
    if (before >= 0) changed.add(startOf(before));
    if (cursor >= 0) changed.add(startOf(cursor));
  }
  let x0 = Width, y0 = Height, x1 = 0, y1 = 0;
  for (const i of changed) {
    const before = drawn[i];
    drawCell(i);
    // What was the right half of a two-cell character now shows on its own (added to the set,
    // the loop comes to it).
    if (before && before.span === 2 && drawn[i].span === 1) changed.add(i + 1);
    const column = i % Columns, row = (i / Columns) | 0;
    x0 = Math.min(x0, column * CellWidth);
    x1 = Math.max(x1, (column + drawn[i].span) * CellWidth);
    y0 = Math.min(y0, row * CellHeight);
    y1 = Math.max(y1, (row + 1) * CellHeight);
  }
  if (changed.size > 0) context.putImageData(image, 0, 0, x0, y0, x1 - x0, y1 - y0);
  drawCount++;
  cellsDrawn += changed.size;
  if (bells !== lastBells) {
    lastBells = bells;
    bell();
  }
  offerConfig();
  if (pendingKeyTime !== null) {  // keydown to the canvas updated, and to the frame that shows it
    const since = pendingKeyTime;
    const entry = { drawn: performance.now() - since, cells: changed.size };
    keyTimes.push(entry);
    requestAnimationFrame(() => { entry.shown = performance.now() - since; });
    pendingKeyTime = null;
  }
  if (firstDrawn === null) firstDrawn = performance.now();
}

function bell() {
  canvas.classList.add("bell");
  setTimeout(() => canvas.classList.remove("bell"), 120);
}

function fit() {
  // A whole number of the display's own pixels a dot, so the PC-98's dots stay crisp.
  const ratio = window.devicePixelRatio || 1;
  const room = Math.min((window.innerWidth - 16) * ratio / Width, (window.innerHeight - 80) * ratio / Height);
  const scale = Math.max(1, Math.floor(room));
  canvas.style.width = `${(Width * scale) / ratio}px`;
  canvas.style.height = `${(Height * scale) / ratio}px`;
}
window.addEventListener("resize", fit);
fit();

// --- keys: what a terminal sends for them, so that the host's key table applies -------------

const Csi = "\x1B[";
const named = {
  ArrowUp: Csi + "A", ArrowDown: Csi + "B", ArrowRight: Csi + "C", ArrowLeft: Csi + "D",
  Home: Csi + "H", End: Csi + "F", Insert: Csi + "2~", Delete: Csi + "3~", PageUp: Csi + "5~", PageDown: Csi + "6~",
  Escape: "\x1B", Enter: "\r", Backspace: "\x7F", Tab: "\t",
};
const functionKeys = [11, 12, 13, 14, 15, 17, 18, 19, 20, 21];
const encoder = new TextEncoder();

function keyBytes(e) {
  if (e.isComposing || e.key === "Process" || e.altKey || e.metaKey) return null;
  const f = /^F([1-9]|10)$/.exec(e.key);
  if (f) return encoder.encode(`${Csi}${functionKeys[f[1] - 1]}${e.shiftKey ? ";2" : ""}~`);
  if (named[e.key]) return encoder.encode(named[e.key]);
  if (e.ctrlKey) {
    if (/^[a-z]$/i.test(e.key)) return new Uint8Array([e.key.toUpperCase().charCodeAt(0) & 0x1F]);
    return null;
  }
  if ([...e.key].length === 1) return encoder.encode(e.key);
  return null;
}

const keys = [];
let keyWaiter = null, pendingKeyTime = null;
const keyTimes = [];
function pushKey(bytes, when) {
  if (keyWaiter) {
    const resolve = keyWaiter;
    keyWaiter = null;
    pendingKeyTime = when === undefined ? null : when;
    resolve(bytes);
  } else {
    keys.push(bytes);
  }
}
function nextKey() {
  if (keys.length > 0) return Promise.resolve(keys.shift());
  return new Promise((resolve) => { keyWaiter = resolve; });
}

const typing = $("typing");
function onKey(e) {
  if (!running) return;
  const bytes = keyBytes(e);
  if (bytes === null) return;
  e.preventDefault();
  pushKey(bytes, e.timeStamp);
}
document.addEventListener("keydown", onKey);
// Text from an input method (or pasted, or sent without a key) arrives whole: one character a key.
typing.addEventListener("input", (e) => {
  if (e.isComposing) return;
  if (running && e.data) for (const ch of e.data) pushKey(encoder.encode(ch), e.timeStamp);
  typing.value = "";
});
canvas.addEventListener("click", () => typing.focus());

// --- files in and out -----------------------------------------------------------------------

let running = false, target = null, handle = null, original = null;
const status = (text) => { $("status").textContent = text; };

async function start(name, bytes, lastModified) {
  if (running || target) return;
  target = name;
  original = bytes;
  [font] = await Promise.all([fontReady, moduleReady]);
  const FS = Module.FS;
  FS.mkdir(WorkDir);
  FS.writeFile(`${WorkDir}/${name}`, bytes);
  FS.utime(`${WorkDir}/${name}`, lastModified, lastModified);
  FS.chdir(WorkDir);
  before = filesNow();
  $("drop").hidden = true;
  status(`${name}: ${bytes.length} bytes`);
  running = true;
  typing.focus();
  Module.callMain([name]);
}

function ended(code) {
  running = false;
  const now = Module.FS.readFile(`${WorkDir}/${target}`);
  const changed = now.length !== original.length || now.some((b, i) => b !== original[i]);
  status(`HUEZA ended (exit status ${code}). ${changed ? "" : `${target} is unchanged.`}`);
  if (changed) {
    const save = $("save");
    save.textContent = `Save ${target}`;
    save.hidden = false;
    $("stamp").hidden = false;
    save.onclick = () => saveFile(target, now, handle);
  }
  offerConfig();
  $("again").hidden = false;
}

function nothingRuns(command) {
  $("notice").textContent = `A browser cannot run programs: "${command}" was not started.`;
}

// Every file the program writes is offered, wherever its name pointed (QK.CFG, the name typed at
// [F], ..\X.CFG): the whole file system but its own folders is held against the start.
const SystemFolders = ["/dev", "/proc", "/tmp"];
let before = new Map();
function filesNow(dir = "/", found = new Map()) {
  const FS = Module.FS;
  for (const name of FS.readdir(dir)) {
    const file = `${dir === "/" ? "" : dir}/${name}`;
    if (name === "." || name === ".." || SystemFolders.includes(file)) continue;
    const { mode } = FS.lstat(file);
    if (FS.isDir(mode)) filesNow(file, found);
    else if (FS.isFile(mode)) found.set(file, FS.readFile(file));
  }
  return found;
}

// A path as seen from the target's folder, as the name was typed.
function fromWorkDir(file) {
  const from = WorkDir.split("/").filter(Boolean), to = file.split("/").filter(Boolean);
  let same = 0;
  while (same < from.length && same < to.length - 1 && from[same] === to[same]) same++;
  return [...Array(from.length - same).fill(".."), ...to.slice(same)].join("/");
}

const offered = new Map();
const sameBytes = (a, b) => a !== undefined && a.length === b.length && a.every((x, i) => x === b[i]);
function offerConfig() {
  for (const [file, bytes] of filesNow()) {
    if (file === `${WorkDir}/${target}`) continue;
    const was = offered.get(file);
    if (sameBytes(was ? was.bytes : before.get(file), bytes)) continue;
    const name = fromWorkDir(file);
    let button = was && was.button;
    if (!button) {
      button = document.createElement("button");
      button.type = "button";
      button.textContent = `Save ${name}`;
      button.dataset.file = name;
      $("again").before(button);
    }
    offered.set(file, { bytes, button });
    button.onclick = () => saveFile(file.slice(file.lastIndexOf("/") + 1), offered.get(file).bytes, null);
    $("stamp").hidden = false;
  }
}

async function saveFile(name, bytes, into) {
  try {
    if (into) {  // the File System Access API: back into the file that was opened
      if ((await into.requestPermission({ mode: "readwrite" })) !== "granted") throw new Error("not allowed to write");
      const writable = await into.createWritable();
      await writable.write(bytes);
      await writable.close();
      status(`${name} written.`);
      return;
    }
  } catch (e) {
    status(`${name}: ${e.message}; downloading it instead.`);
  }
  const link = document.createElement("a");
  link.href = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

async function openFile(file) {
  start(file.name, new Uint8Array(await file.arrayBuffer()), file.lastModified);
}

$("open").addEventListener("click", async () => {
  if (!window.showOpenFilePicker) return $("file").click();
  try {
    [handle] = await window.showOpenFilePicker();
    openFile(await handle.getFile());
  } catch (e) {
    if (e.name !== "AbortError") status(e.message);
  }
});
$("file").addEventListener("change", (e) => { if (e.target.files[0]) openFile(e.target.files[0]); });
canvas.addEventListener("dragover", (e) => { e.preventDefault(); $("drop").classList.add("over"); });
canvas.addEventListener("dragleave", () => $("drop").classList.remove("over"));
canvas.addEventListener("drop", async (e) => {
  e.preventDefault();
  $("drop").classList.remove("over");
  // The drop's data is gone once the handler has returned: take both before waiting.
  const item = e.dataTransfer.items && e.dataTransfer.items[0];
  const file = e.dataTransfer.files[0];
  const asHandle = item && item.getAsFileSystemHandle ? item.getAsFileSystemHandle() : null;
  const h = asHandle ? await asHandle.catch(() => null) : null;
  if (h && h.kind === "file") {
    handle = h;
    return openFile(await h.getFile());
  }
  if (file) openFile(file);
});
$("again").addEventListener("click", () => location.reload());

// A link may name a target on the same site: index.html?open=path/QK98.COM
const opened = new URLSearchParams(location.search).get("open");
if (opened) {
  fetch(opened).then((r) => {
    if (!r.ok) throw new Error(`${opened}: ${r.status}`);
    const date = Date.parse(r.headers.get("Last-Modified") || "") || Date.now();
    const name = decodeURIComponent(new URL(opened, location.href).pathname.split("/").pop()) || "QK98.COM";
    return r.arrayBuffer().then((b) => start(name, new Uint8Array(b), date));
  }).catch((e) => status(e.message));
}

// --- the program ----------------------------------------------------------------------------

let firstDrawn = null;
let moduleResolve;
const moduleReady = new Promise((resolve) => { moduleResolve = resolve; });
window.Module = {
  page: { draw, nextKey, bell, ended, nothingRuns },
  onRuntimeInitialized: () => moduleResolve(),
  onAbort: (what) => {
    running = false;
    status(`HUEZA stopped: ${what}`);
  },
  print: (text) => console.log(text),
  printErr: (text) => console.error(text),
};
// Only now: the program's script takes the Module above as it starts.
const program = document.createElement("script");
program.src = "hueza.js";
document.body.appendChild(program);

// For the browser test and the figures: what the canvas shows, read back from its pixels.
window.huezaPage = {
  running: () => running,
  // Waiting for a key with none queued, or ended.
  idle: () => target !== null && ((running && keyWaiter !== null && keys.length === 0) || (!running && $("again").hidden === false)),
  ended: () => target !== null && !running && $("again").hidden === false,
  status: () => `${$("status").textContent} ${$("notice").textContent}`,
  firstDrawn: () => firstDrawn,
  keyTimes: () => keyTimes.slice(),
  counts: () => ({ frames: drawCount, cells: cellsDrawn }),
  resetCounts: () => { drawCount = 0; cellsDrawn = 0; },
  readFile: (name) => Array.from(Module.FS.readFile(`${WorkDir}/${name}`)),
  // Each column: the character whose glyph starts there (-1 for the second column of a 16-dot
  // glyph), the ground and ink colours found on the canvas, and whether every dot of the column
  // is the glyph's in those two colours.
  columns: () => {
    const shown = context.getImageData(0, 0, Width, Height);
    const dots = new Uint32Array(shown.data.buffer);
    const out = [];
    for (let i = 0; i < Columns * Rows; i++) {
      const d = drawn[i].part !== undefined ? drawn[drawn[i].part] : drawn[i];
      const start = drawn[i].part !== undefined ? drawn[i].part : i;
      const offset = (i - start) * CellWidth;  // where this column lies in its character
      const column = i % Columns, row = (i / Columns) | 0;
      let char = 0x20, glyph = null, gx = 0;
      for (const s of d.shown) {
        if (offset >= s.x && offset < s.x + s.width) {
          char = offset === s.x ? s.code : -1;
          glyph = hasGlyph(s.code) ? s.code : null;
          gx = offset - s.x;
        }
      }
      const ground = abgr(d.ground), ink = abgr(d.ink);
      let match = true, inkSeen = false;
      for (let y = 0; y < CellHeight; y++) {
        for (let b = 0; b < CellWidth; b++) {
          let on = false;
          if (glyph !== null) on = dotOn(glyph, gx + b, y);
          if (d.underline && y === 15) on = true;
          if (d.blinkedOff) on = false;
          const expected = on ? ink : ground;
          const got = dots[(row * CellHeight + y) * Width + column * CellWidth + b] | 0xFF000000;
          if ((got >>> 0) !== (expected >>> 0) && !(i === cursor && y >= 14)) match = false;
          if (on) inkSeen = true;
        }
      }
      out.push({ char, ground: d.ground, ink: inkSeen ? d.ink : null, underline: d.underline, blink: d.blinks, match });
    }
    return out;
  },
};
