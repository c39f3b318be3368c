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

// --- the page's words, in Japanese and English --------------------------------------------

// The terminal's own lines, Japanese beside the English, from the catalogue (po/ja.po), which the
// build puts in here (tools/web/page_catalogue.py), so that the page and the terminal say the same.
const Catalogue = {};
// A line of the terminal's, for either language: %s and %N$s take the arguments as the program's do.
function said(english, ...args) {
  return (chosen) => {
    let next = 0;
    const form = (chosen === "ja" && Catalogue[english]) || english;
    return form.replace(/%(?:(\d+)\$)?([s%])/g, (all, n, kind) => (kind === "%" ? "%" : String(args[n ? n - 1 : next++])));
  };
}
const Target = "QK98.COM 2.42";
const Reasons = {
  short: (n, need) => said("too short to be the program file of %s (%s bytes, not %s or more)", Target, n, need),
  version: (v) => said("not the program file of %s (it carries %s, not %s)", Target, `QK98.COM ${v}`, "2.42"),
  other: () => said("not the program file of %s (it does not carry \"%s\")", Target, Target),
};

const Words = {
  ja: {
    size: (name, n) => `${name}：${n} バイト`,
    demo: (n) => `デモ：HUEZA が用意した見本の QK98.COM（${n} バイト）です。本物のファイルと同じように編集・保存できます。`,
    ended: (code, name, changed) => `HUEZA が終了しました（終了コード ${code}）。${changed ? "" : `${name} は変更されていません。`}`,
    save: (name) => `${name} を保存`,
    written: (name) => `${name} を書き込みました。`,
    downloading: (name, why) => `${name}：${why}。代わりにダウンロードします。`,
    nothingRuns: (command) => `ブラウザではプログラムを起動できません。「${command}」は起動しませんでした。`,
    stopped: (what) => `HUEZA が止まりました：${what}`,
    empty: (name) => `${name} は空のファイルです（0 バイト）。`,
    short: (name, n, need) => `${name}：${Reasons.short(n, need)("ja")}。`,
    version: (name, v) => `${name}：${Reasons.version(v)("ja")}。`,
    other: (name) => `${name}：${Reasons.other()("ja")}。`,
    pathNote: (drop) => "PC-98 の画面にはフルパスで指定するよう出ていますが、ブラウザでは関係ありません。" +
      `「別のファイルを開く」で選び直して${drop ? "ください（ファイルを画面にドロップしても開けます）" : "ください"}。`,
    inImage: (shown) => `ディスクイメージの中の ${shown} を編集しています。`,
    several: (name, n) => `${name} の中に QK98.COM 2.42 が ${n} 個あります。編集するものを選んでください：`,
    noTarget: (name) => `${name} の中に QK98.COM 2.42 は見つかりませんでした（すべてのディレクトリのファイルを「QK98.COM 2.42」の印で探しました）。`,
    notRead: (lines) => `読めなかったところ：${lines}`,
    notDisk: (name, why) => `${name} は HUEZA が読めるディスクイメージではありません（${why}）。`,
    unreadable: (name, why) => `${name} の中の QK98.COM を開けませんでした（${why}）。`,
    protected: (name, flag) => `${name} は書き込み禁止です（${flag} の書き込み禁止の印）。HUEZA はイメージの中に保存するため、開きません。`,
    imageChanged: (name) => `${name} をこのページの中で書き換えました。「${name} を保存」で残してください。`,
    imageEnded: (code, name, changed) => `HUEZA が終了しました（終了コード ${code}）。${name} は${changed ? "このページの中で書き換えられています。" : "変更されていません。"}`,
    imageMoved: (name) => `${name} は開いた後にほかのプログラム（エミュレータなど）で変更されています。何も書き込みませんでした。`,
    fileMoved: (name) => `${name} は開いた後にほかのプログラムで変更されています。何も書き込みませんでした。`,
    leave: (names) => `まだ保存していないものがあります：${names.join("、")}。保存せずに別のファイルを開きますか？`,
    // The screen's closing line (line) is in Japanese already.
    finished: (name, changed) => (changed
      ? `変更の準備ができました。${name} はこのページの中で書き換えられています。画面の下の「${name} を保存」で保存してください。`
      : `何も変わっていません。${name} は元のままです。`),
  },
  en: {
    size: (name, n) => `${name}: ${n} bytes`,
    demo: (n) => `The demo: a sample QK98.COM made by HUEZA (${n} bytes). Edit and save it as you would a real one.`,
    ended: (code, name, changed) => `HUEZA ended (exit status ${code}). ${changed ? "" : `${name} is unchanged.`}`,
    save: (name) => `Save ${name}`,
    written: (name) => `${name} written.`,
    downloading: (name, why) => `${name}: ${why}; downloading it instead.`,
    nothingRuns: (command) => `A browser cannot run programs: "${command}" was not started.`,
    stopped: (what) => `HUEZA stopped: ${what}`,
    // As the terminal build's line gives the reason.
    empty: (name) => `${name}: the file is empty (0 bytes).`,
    short: (name, n, need) => `${name}: ${Reasons.short(n, need)("en")}.`,
    version: (name, v) => `${name}: ${Reasons.version(v)("en")}.`,
    other: (name) => `${name}: ${Reasons.other()("en")}.`,
    pathNote: (drop) => "The PC-98 screen's advice to give the full path does not apply here: " +
      `choose the file again with Open another file${drop ? ", or drop it on the screen" : ""}.`,
    inImage: (shown) => `Editing ${shown}, inside the disk image.`,
    several: (name, n) => `${name} holds ${n} copies of QK98.COM 2.42. Choose the one to edit:`,
    noTarget: (name) => `No QK98.COM 2.42 in ${name} (the files of every directory were searched for the mark "QK98.COM 2.42").`,
    notRead: (lines) => `Could not be read: ${lines}`,
    notDisk: (name, why) => `${name}: not a disk image HUEZA understands (${why}).`,
    unreadable: (name, why) => `${name}: the QK98.COM inside could not be opened (${why}).`,
    protected: (name, flag) => `${name} is write-protected (its ${flag} flag); HUEZA saves into the image, so it is not opened.`,
    imageChanged: (name) => `${name} was changed inside this page: Save ${name} to keep it.`,
    imageEnded: (code, name, changed) => `HUEZA ended (exit status ${code}). ${name} ${changed ? "was changed inside this page." : "is unchanged."}`,
    imageMoved: (name) => `${name} has changed since it was opened (another program, an emulator?): nothing was written.`,
    fileMoved: (name) => `${name} has changed since it was opened (another program?): nothing was written.`,
    leave: (names) => `Not saved yet: ${names.join(", ")}. Open another file without saving?`,
    finished: (name, changed, line) => (changed
      ? `Your change is ready: ${name} was changed inside this page. Keep it with “Save ${name}” under the screen.`
      : `Nothing changed: ${name} is as it was.`) + (line ? ` The screen's last line, 「${line}」, says “${ClosingLines[line]}”.` : ""),
  },
};
let language = document.documentElement.lang === "ja" ? "ja" : "en";
// The program's closing lines, as the page finds them on the screen, in English.
const ClosingLines = {
  "データを更新しました。": "the data has been updated",
  "データの更新を中止しました。": "the update was cancelled",
  "更新できませんでした。": "the update could not be made",
};

// Shows a message in the page's language, and again in the other when the language changes.
function show(element, word, ...args) {
  element.dataset.word = word;
  element.dataset.args = JSON.stringify(args);
  element.textContent = Words[language][word](...args);
}

function choose(chosen, remember) {
  language = chosen;
  document.documentElement.lang = chosen;
  if (remember) {
    try { localStorage.setItem("hueza-language", chosen); } catch (e) { /* not kept, but switched */ }
  }
  for (const b of document.querySelectorAll("[data-choose]")) b.setAttribute("aria-pressed", String(b.dataset.choose === chosen));
  for (const e of document.querySelectorAll("[data-word]")) show(e, e.dataset.word, ...JSON.parse(e.dataset.args));
}
for (const b of document.querySelectorAll("[data-choose]")) b.addEventListener("click", () => choose(b.dataset.choose, true));
choose(language, false);

// --- the page's files: fetched, or under a file: URL (where a page may fetch nothing) taken
// from the one script that carries them ----------------------------------------------------

const fromFile = location.protocol === "file:";
const filesReady = !fromFile ? Promise.resolve() : new Promise((resolve, reject) => {
  const script = document.createElement("script");
  script.src = "hueza-offline.js";
  script.onload = resolve;
  script.onerror = () => reject(new Error("hueza-offline.js is missing"));
  document.head.appendChild(script);
});

// What index.html fetched already is taken once; anything else, or again, is fetched now.
function fetched(name) {
  const early = window.huezaFetched && window.huezaFetched[name];
  if (!early) return fetch(name);
  delete window.huezaFetched[name];
  return early;
}

async function load(name) {
  await filesReady;
  if (fromFile) return Uint8Array.from(atob(window.huezaFiles[name]), (c) => c.charCodeAt(0));
  const r = await fetched(name);
  if (!r.ok) throw new Error(`${name}: ${r.status}`);
  return new Uint8Array(await r.arrayBuffer());
}

// --- the program: from a link its code is fetched and compiled first, while the page is laid
// out; on the landing once the demo's picture is shown ---------------------------------------

let firstDrawn = null;
// index.html starts the program's script (huezaStart), except from a file: there the program's
// code comes from the page's one script first. The program's Module is that same object.
let moduleResolve;
const moduleReady = new Promise((resolve) => { moduleResolve = resolve; });
window.Module = Object.assign(window.Module || {}, {
  page: { draw, nextKey, bell, ended, nothingRuns },
  onRuntimeInitialized: () => moduleResolve(),
  onAbort: (what) => stopped(what),
  print: (text) => console.log(text),
  printErr: (text) => console.error(text),
});
if (window.Module.initialized) moduleResolve();
function stopped(what) {
  layOutAll();
  running = false;
  status("stopped", what);
}
// A trap in the program after a wait reaches no abort handler: it surfaces as a rejection.
window.addEventListener("unhandledrejection", (e) => {
  if (e.reason instanceof WebAssembly.RuntimeError) stopped(String(e.reason));
});
function startProgram() {
  if (window.huezaStart) return window.huezaStart();
  load("hueza.wasm").then((code) => {
    window.Module.wasmBinary = code;
    const program = document.createElement("script");
    program.src = "hueza.js";
    document.head.appendChild(program);
  }).catch((e) => stopped(e.message));
}

// --- the font: a bitmap for every character the screen shows --------------------------------

// The program draws with it, so each file goes into the program's memory. The first file has
// what the program's own screens need; the other kanji come after the first screen, and the
// cells that waited for them are drawn again then.
const fontFiles = [];
let fontComplete = false;
function giveFont(bytes, complete) {
  fontFiles.push(bytes);
  Module.HEAPU8.set(bytes, Module._PageFontSpace(bytes.length));
  fontComplete = complete;
  return Module._PageFontAdded(complete ? 1 : 0);
}
// The program started and its first font file given, once.
let programGiven = null;
function program() {
  if (programGiven) return programGiven;
  startProgram();
  programGiven = Promise.all([load("hueza-font.bin"), moduleReady]).then(([bytes]) => giveFont(bytes, false));
  return programGiven;
}
// Only when a cell waits for a glyph (a kanji typed at [F], a Shift-JIS name).
let moreFont = null;
function loadMoreFont() {
  if (moreFont) return moreFont;
  moreFont = program().then(() => load("hueza-font-more.bin")).then((bytes) => {
    if (giveFont(bytes, true) > 0 && image) context.putImageData(image, 0, 0);
    if (cells !== null && firstDrawn === null) firstDrawn = performance.now();
  });
  return moreFont;
}

// The landing's picture (index.html); the program comes after the frame that shows it. From a
// link the program draws first.
// A link may name a target on the same site: index.html?open=path/QK98.COM
const opened = new URLSearchParams(location.search).get("open");
const shot = opened ? null : window.huezaShot;
let shotShown = false;
if (shot) {
  shot.then((at) => {
    if (at !== null && firstDrawn === null) {
      firstDrawn = at;
      shotShown = true;
      $("hint").hidden = true;
    }
  }).catch((e) => console.error(e)).finally(() => requestAnimationFrame(() => setTimeout(program, 0)));
} else {
  program();
}

// --- drawing: the program draws its frames into its memory, the page puts them on the canvas --

let image = null;  // the program's dots as the canvas's image data
let cells = null;  // the program's frame, in its memory (for the test hook)
let cursor = -1;

// Blinking strokes go off and on every half second.
let blinkShown = true;
setInterval(() => {
  blinkShown = !blinkShown;
  if (image && Module._PageBlink(blinkShown ? 1 : 0) > 0) context.putImageData(image, 0, 0);
}, 500);

let drawCount = 0, cellsDrawn = 0, lastBells = 0, framesSeen = 0;
function draw(dots, x, y, width, height, count, waiting, cellsPointer, cursorAt, bells) {
  if (!image) image = new ImageData(new Uint8ClampedArray(Module.HEAPU8.buffer, dots, Width * Height * 4), Width, Height);
  cells = cellsPointer;
  cursor = cursorAt;
  if (count > 0) context.putImageData(image, 0, 0, x, y, width, height);
  drawCount++;
  cellsDrawn += count;
  if (bells !== lastBells) {
    lastBells = bells;
    bell();
  }
  // Nothing is written before the first key.
  if (framesSeen > 0) offerConfig();
  if (pendingKeyTime !== null) {  // keydown to the canvas updated, and to the frame that shows it
    const since = pendingKeyTime;
    const entry = { drawn: performance.now() - since, cells: count };
    keyTimes.push(entry);
    requestAnimationFrame(() => { entry.shown = performance.now() - since; });
    pendingKeyTime = null;
  }
  if (firstDrawn === null && waiting === 0) firstDrawn = performance.now();
  if (running) speak();
  // Once the frame that shows the first screen is out.
  if (framesSeen++ === 0) {
    requestAnimationFrame(() => setTimeout(() => {
      layOutAll();
      showScreen();
    }, 0));
  }
  if (waiting > 0) loadMoreFont();
}

// What index.html left out of the first layout: the words, in the language chosen before.
function layOutAll() {
  const root = document.documentElement;
  if (!root.classList.contains("opening")) return;
  let chosen = null;
  try { chosen = localStorage.getItem("hueza-language"); } catch (e) { /* storage refused */ }
  if ((chosen === "ja" || chosen === "en") && chosen !== language) choose(chosen, false);
  root.classList.remove("opening");
  fit();
}

// A row of the program's frame, one text a cell (the right half of a two-cell character's empty).
function rowCells(row) {
  const heap = Module.HEAPU32, out = [];
  for (let i = row * Columns; i < (row + 1) * Columns; i++) {
    let text = "";
    for (let g = 0; g < 2; g++) {
      const code = heap[(cells >> 2) + i * CellWords + g];
      if (code !== 0) text += String.fromCodePoint(code);
    }
    out.push(text);
  }
  return out;
}
const rowText = (row) => rowCells(row).join("");

// The program's closing line on the screen, as ClosingLines knows it; else "".
function closingLine() {
  if (cells === null) return "";
  for (let row = 0; row < Rows; row++) {
    const line = Object.keys(ClosingLines).find((l) => rowText(row).includes(l));
    if (line) return line;
  }
  return "";
}

// The item being edited and its value ("Frame: 8"): the one value field not drawn as the colon
// before it (the edited one is yellow reverse; the samples colour the labels only); else null.
const Box = /[\u2500-\u257F]/;
function editedField() {
  const ground = (i) => Module.HEAPU32[(cells >> 2) + i * CellWords + 3];
  for (let row = 0; row < Rows; row++) {
    const flat = rowCells(row).map((t) => t[0] || "\0").join("");  // one character a cell
    for (const m of flat.matchAll(/:\s*(\d+)/g)) {
      const digits = m.index + m[0].length - m[1].length;
      if (ground(row * Columns + digits) === ground(row * Columns + m.index)) continue;
      const label = flat.slice(0, m.index).replace(/\0/g, "").trimEnd().split(/\s{2,}|[\u2500-\u257F]/).pop().trim();
      return `${label.replace(/^[-*]/, "")}: ${m[1]}`;
    }
  }
  return null;
}

// What a screen reader hears as the keys go, each time it changes: the item and its value while
// the cursor is in the table, else the cursor's line (a question, a name being typed).
let spokenLast = "";
function speak() {
  if (cells === null) return;
  const at = Module._PageCaret();
  const line = at < 0 ? "" : rowText(Math.floor(at / Columns));
  const said = (/:\s*\d/.test(line) && editedField()) || [...line].filter((c) => !Box.test(c)).join("").replace(/\s+/g, " ").trim();
  if (said === spokenLast) return;
  spokenLast = said;
  $("spoken").textContent = said;
}

function bell() {
  canvas.classList.add("bell");
  setTimeout(() => canvas.classList.remove("bell"), 120);
}

// The screen as large as the window allows below its place, never cut, so that it is all in view
// (and the line under it) without the page moving: the largest size that fits, in whole pixels
// of the display, each dot drawn as a block (its edges stay sharp; at a scale between two whole
// ones, dots differ by one pixel); or, chosen and remembered, only whole multiples of the
// display's pixels, so that every dot is the same size. In a window narrower than 640 dots (a
// phone), all its width.
let wholeOnly = null;
function scaleChoice() {
  if (wholeOnly === null && !document.documentElement.classList.contains("opening")) {
    try { wholeOnly = localStorage.getItem("hueza-scale") === "whole"; } catch (e) { wholeOnly = false; }
    $("whole").checked = wholeOnly;
  }
  return wholeOnly === true;
}
function fit() {
  const ratio = window.devicePixelRatio || 1;
  const top = $("stage").getBoundingClientRect().top + window.scrollY;
  // Room kept under it for the first line of notes: the Save buttons at the end.
  const below = Math.max(window.innerHeight - top - 44, Height);
  const room = Math.min((document.documentElement.clientWidth - 8) / Width, below / Height);
  // A whole multiple within a tenth of the room is taken: a few dots drawn wider are not worth it.
  const whole = Math.max(1, Math.floor(room * ratio)) / ratio;
  const chosen = scaleChoice();  // read in any window, for its box
  const scale = room < 1 ? room : chosen || whole >= 0.9 * room ? whole : room;
  canvas.style.width = `${Math.floor(Width * scale * ratio) / ratio}px`;
  canvas.style.height = `${Math.floor(Height * scale * ratio) / ratio}px`;
}
window.addEventListener("resize", fit);
// Not at once: the window's size asks for the page's layout, which can wait for the first frame
// (until then the style sheet's size holds).
requestAnimationFrame(fit);
$("whole").addEventListener("change", () => {
  wholeOnly = $("whole").checked;
  try { localStorage.setItem("hueza-scale", wholeOnly ? "whole" : "fill"); } catch (e) { /* not kept, but used */ }
  fit();
});

// --- keys: what a terminal sends for them, so that the host's key table applies -------------

const Csi = "\x1B[";
const named = {
  ArrowUp: Csi + "A", ArrowDown: Csi + "B", ArrowRight: Csi + "C", ArrowLeft: Csi + "D",
  Home: Csi + "H", End: Csi + "F", Insert: Csi + "2~", Delete: Csi + "3~", PageUp: Csi + "5~", PageDown: Csi + "6~",
  Escape: "\x1B", Enter: "\r", Backspace: "\x7F",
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
  keyGiven = true;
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
  if (openTook === null && startedAt !== null) openTook = performance.now() - startedAt;
  if (keys.length > 0) return Promise.resolve(keys.shift());
  return new Promise((resolve) => { keyWaiter = resolve; });
}

const typing = $("typing");
function onKey(e) {
  // Tab is the page's (the program has no use for it), and a control reached with it (or a text
  // field) takes its own keys; one clicked passes them on, as the rest of the page does.
  const control = e.target instanceof Element && e.target !== typing && e.target.closest("button, input, select, textarea, a");
  const own = control && (focusByTab || control.matches("input[type=text], textarea"));
  if (!running || e.key === "Tab" || own) return;
  const bytes = keyBytes(e);
  if (bytes === null) return;
  e.preventDefault();
  pushKey(bytes, e.timeStamp);
}
// How the focus came to where it is: by Tab, or by a click or a touch.
let focusByTab = false;
document.addEventListener("keydown", (e) => { if (e.key === "Tab") focusByTab = true; }, true);
document.addEventListener("pointerdown", () => { focusByTab = false; }, true);
document.addEventListener("keydown", onKey);
// Text from an input method (or pasted, or sent without a key) arrives whole: one character a key.
typing.addEventListener("input", (e) => {
  if (e.isComposing) return;
  if (running && e.data) for (const ch of e.data) pushKey(encoder.encode(ch), e.timeStamp);
  typing.value = "";
});
canvas.addEventListener("click", () => typing.focus());
// The demo's picture is an invitation: a click on it starts the demo.
canvas.addEventListener("click", () => { if (shotShown && target === null) $("demo").click(); });

// On-screen keys where the pointer is a finger: each button sends what its key would. After F
// a field takes the name for [F], sent as its characters and Enter; it is there only then, as
// the same letters elsewhere are keys of their own (C, E, F).
const coarse = window.matchMedia("(pointer: coarse)");
const showPad = () => { $("pad").hidden = !coarse.matches || !running; };
coarse.addEventListener("change", showPad);
for (const b of document.querySelectorAll("#pad [data-key]")) {
  b.addEventListener("click", () => {
    if (!running) return;
    pushKey(keyBytes({ key: b.dataset.key }), performance.now());
    if (b.dataset.key === "f") {
      $("name").hidden = false;
      $("name-text").focus();
    } else if (b.dataset.key === "Escape" || b.dataset.key === "Enter") {
      $("name").hidden = true;
    }
  });
}
$("name").addEventListener("submit", (e) => {
  e.preventDefault();
  if (!running) return;
  for (const ch of $("name-text").value) pushKey(encoder.encode(ch));
  pushKey(encoder.encode("\r"));
  $("name-text").value = "";
  $("name").hidden = true;
});

// --- files in and out -----------------------------------------------------------------------

let running = false, target = null, handle = null, original = null;
let picked = null;  // the File opened (the demo's and a link's bytes made one)
let pickedBytes = null;  // its bytes where the page holds them already: read from here, not the browser's file store
let mode = null;    // "plain" once the file is in the memory file system, "image" once a target in it opens
let startedAt = null, openTook = null;  // from the file in hand to the program's first key wait
const status = (word, ...args) => show($("status"), word, ...args);

// What leaving the page would lose: while the program runs, any key may have changed a value;
// after it, a changed target or an export not yet saved or downloaded, or an image written since
// its last save.
let keyGiven = false;
const unsavedFiles = new Set();  // a plain target's and its exports' names
let imageSaved = 0;  // diskImage.changes as last saved
function unsaved() {
  const names = new Set(mode !== "image" ? unsavedFiles : diskImage.changes > imageSaved ? [target] : []);
  if (running && keyGiven) names.add(target);
  return [...names].sort((x, y) => Number(y === target) - Number(x === target));  // the target first
}
let leaving = false;
window.addEventListener("beforeunload", (e) => {
  if (leaving || unsaved().length === 0) return;
  e.preventDefault();
  e.returnValue = "";
});

// One save at a time: a second click waits for the first's write and the date it leaves.
let saving = Promise.resolve();
const queued = (save) => () => {
  saving = saving.then(save).catch((e) => status("stopped", e.message));
  return saving;
};

// Into the opened file only while it is as the page read it, by its size and its date (a write
// of the same size shows in the date alone): another program's write is never overwritten.
async function unchanged(into, word, name) {
  if ((await into.requestPermission({ mode: "readwrite" })) !== "granted") throw new Error("not allowed to write");
  const now = await into.getFile();
  if (now.size === picked.size && now.lastModified === picked.lastModified) return true;
  status(word, name);
  return false;
}
// After the page's own write the file's new date is the one it is held to, for a second save.
async function wrote(into) {
  picked = await into.getFile();
  pickedBytes = null;
}

async function start(name, file, demo, bytes) {
  if (running || target) return;
  target = name;
  picked = file;
  pickedBytes = bytes || null;
  window.huezaLive = true;  // the canvas is the program's now: no picture drawn over it
  await program();  // the module is ready too
  $("begin").hidden = true;
  $("hint").hidden = true;
  if (demo) show($("which"), "demo", file.size);
  status("size", name, file.size);
  running = true;
  showPad();
  typing.tabIndex = 0;
  $("stage").classList.add("running");
  startedAt = performance.now();
  Module.callMain([name]);
}

// The whole screen in view and the keys' field focused once the first screen is out (or the
// program has ended without one): both ask for the page's layout, and callMain returns before
// the first frame where the program waits for the file.
let screenShown = false;
function showScreen() {
  if (screenShown) return;
  screenShown = true;
  canvas.scrollIntoView({ block: "nearest" });
  typing.focus({ preventScroll: true });
}

// Not a disk image: the file whole into the memory file system, the program's start as before.
async function takePlain() {
  const bytes = pickedBytes || new Uint8Array(await picked.arrayBuffer());
  original = bytes;
  const FS = Module.FS;
  FS.mkdir(WorkDir);
  FS.writeFile(`${WorkDir}/${target}`, bytes);
  FS.utime(`${WorkDir}/${target}`, picked.lastModified, picked.lastModified);
  FS.chdir(WorkDir);
  before = filesNow();
  mode = "plain";
}

// --- a disk image: read from the picked file only where the program asks, in chunks kept for
// a while (memory does not grow with the image); the program's writes kept here, newest on top,
// until the image is offered back ------------------------------------------------------------

const Chunk = 65536, ChunksKept = 256;
const diskImage = {
  chunks: new Map(),
  pieces: [],  // { at, bytes }, apart and in order
  changes: 0,
  fetched: 0,  // bytes read from the file, for the test
  size: () => picked.size,
  chunk(n) {
    let c = diskImage.chunks.get(n);
    if (!c) {
      diskImage.fetched += Chunk;
      c = pickedBytes ? Promise.resolve(pickedBytes.subarray(n * Chunk, (n + 1) * Chunk))
        : picked.slice(n * Chunk, (n + 1) * Chunk).arrayBuffer().then((b) => new Uint8Array(b));
      c.catch(() => diskImage.chunks.delete(n));
      diskImage.chunks.set(n, c);
      if (diskImage.chunks.size > ChunksKept) diskImage.chunks.delete(diskImage.chunks.keys().next().value);
    }
    return c;
  },
  async read(offset, out, size) {
    try {
      const first = Math.floor(offset / Chunk), last = Math.floor((offset + size - 1) / Chunk);
      const parts = [];
      for (let n = first; n <= last; n++) parts.push(diskImage.chunk(n));
      const got = await Promise.all(parts);
      const heap = Module.HEAPU8;
      for (let n = first; n <= last; n++) {
        const from = Math.max(offset, n * Chunk), to = Math.min(offset + size, n * Chunk + got[n - first].length);
        if (to - from !== Math.min(offset + size, (n + 1) * Chunk) - from) return 0;  // past the file's end
        heap.set(got[n - first].subarray(from - n * Chunk, to - n * Chunk), out + from - offset);
      }
      for (const p of diskImage.pieces) {
        const from = Math.max(offset, p.at), to = Math.min(offset + size, p.at + p.bytes.length);
        if (from < to) heap.set(p.bytes.subarray(from - p.at, to - p.at), out + from - offset);
      }
      return 1;
    } catch (e) {
      console.error(e);
      return 0;
    }
  },
  write(offset, bytes, size) {
    const end = offset + size, kept = [];
    for (const p of diskImage.pieces) {
      const pEnd = p.at + p.bytes.length;
      if (pEnd <= offset || p.at >= end) kept.push(p);
      if (p.at < offset && pEnd > offset) kept.push({ at: p.at, bytes: p.bytes.subarray(0, offset - p.at) });
      if (p.at < end && pEnd > end) kept.push({ at: end, bytes: p.bytes.subarray(end - p.at) });
    }
    kept.push({ at: offset, bytes: Module.HEAPU8.slice(bytes, bytes + size) });
    diskImage.pieces = kept.sort((x, y) => x.at - y.at);
    diskImage.changes++;
    return 1;
  },
  async notImage(why, named) {
    if (named) {
      explain("notDisk", [target, why]);
      return 0;
    }
    await takePlain();
    return 1;
  },
  // The targets the program found: one opened at once, several listed to choose from.
  choose(found, problems) {
    const names = found.split("\n").filter(Boolean);
    const notRead = problems.trim();
    if (names.length === 0) {
      explain("noTarget", [target], notRead ? ["notRead", notRead] : null);
      return -1;
    }
    if (notRead) show($("notice"), "notRead", notRead);
    if (names.length === 1) {
      imageOpened(names[0]);
      return 0;
    }
    running = false;
    const list = $("targets");
    show(list.querySelector(".why"), "several", target, names.length);
    const lines = list.querySelector("ul");
    lines.replaceChildren();
    return new Promise((resolve) => {
      names.forEach((name, i) => {
        const b = document.createElement("button");
        b.type = "button";
        b.textContent = name;
        b.onclick = () => {
          list.hidden = true;
          imageOpened(name);
          running = true;
          startedAt = performance.now();
          resolve(i);
        };
        const line = document.createElement("li");
        line.append(b);
        lines.append(line);
      });
      list.hidden = false;
      lines.querySelector("button").focus();
    });
  },
  // The target found but not opened: no longer said to be edited.
  refused(word, detail) {
    const which = $("which");
    delete which.dataset.word;
    which.textContent = "";
    $("image-stamp").hidden = true;
    explain(word, [target, detail]);
  },
};
window.Module.page.image = diskImage;

function imageOpened(shown) {
  mode = "image";
  show($("which"), "inImage", shown);
  $("image-stamp").hidden = false;
}

// A refusal of the file or the image, beside the screen.
function explain(word, args, note) {
  show($("refusal").querySelector(".why"), word, ...args);
  const n = $("refusal").querySelector(".note");
  if (note) show(n, ...note);
  else n.textContent = "";
  $("refusal").hidden = false;
}

// Offered as soon as the program has written into the image ([F] before the end too).
let imageOffered = 0;
function offerImage() {
  if (mode !== "image" || diskImage.changes === imageOffered) return;
  imageOffered = diskImage.changes;
  const save = $("save");
  show(save, "save", target);
  save.hidden = false;
  save.onclick = queued(saveImage);
  if (running) status("imageChanged", target);
}

// Into the opened file where the browser lets the page write it, only the bytes the program
// wrote; else a download of the whole image, made of the picked file's own pieces and those.
async function saveImage() {
  const pieces = diskImage.pieces.slice(), changes = diskImage.changes;
  try {
    if (handle) {
      if (!(await unchanged(handle, "imageMoved", target))) return;
      const writable = await handle.createWritable({ keepExistingData: true });
      for (const p of pieces) await writable.write({ type: "write", position: p.at, data: p.bytes });
      await writable.close();
      // The file holds what the page holds now; what the program reads later comes from it.
      await wrote(handle);
      imageSaved = Math.max(imageSaved, changes);
      status("written", target);
      return;
    }
  } catch (e) {
    status("downloading", target, e.message);
  }
  const parts = [];
  let at = 0;
  for (const p of pieces) {
    if (p.at > at) parts.push(picked.slice(at, p.at));
    parts.push(p.bytes);
    at = p.at + p.bytes.length;
  }
  if (at < picked.size) parts.push(picked.slice(at));
  download(target, new Blob(parts, { type: "application/octet-stream" }));
  imageSaved = Math.max(imageSaved, changes);
}

function ended(code) {
  running = false;
  showPad();
  typing.tabIndex = -1;
  $("stage").classList.remove("running");
  layOutAll();
  showScreen();
  $("targets").hidden = true;
  $("again").hidden = false;
  if (mode === "image") {
    if (code === 0) status("finished", target, diskImage.changes > 0, closingLine());
    else status("imageEnded", code, target, diskImage.changes > 0);
    offerImage();
    return;
  }
  if (mode !== "plain") {  // refused before the program started: said beside the screen
    status("ended", code, target, true);
    return;
  }
  const now = Module.FS.readFile(`${WorkDir}/${target}`);
  const changed = now.length !== original.length || now.some((b, i) => b !== original[i]);
  if (code === 0) status("finished", target, changed, closingLine());
  else status("ended", code, target, changed);
  if (code !== 0) explainRefusal(target, original);
  if (changed) {
    const save = $("save");
    show(save, "save", target);
    save.hidden = false;
    $("stamp").hidden = false;
    unsavedFiles.add(target);
    save.onclick = queued(async () => {
      if (await saveFile(target, now, handle)) unsavedFiles.delete(target);
    });
  }
  offerConfig();
}

function nothingRuns(command) {
  show($("notice"), "nothingRuns", command);
}

// Why the program refused the file, as the terminal build says it; the PC-98 screen's own
// lines stay as they are.
function refusal(bytes) {
  const { signature, at, size } = Module.page.facts;
  if (bytes.length === 0) return ["empty"];
  if (bytes.length < size) return ["short", bytes.length, size];
  const carried = String.fromCharCode(...bytes.subarray(at - 1, at - 1 + signature.length));
  if (carried === signature) return null;
  const program = signature.slice(0, signature.indexOf(" ")).replace(".", "\\.");
  const version = new RegExp(`^${program} (\\d+\\.\\d+) `).exec(carried);
  return version ? ["version", version[1]] : ["other"];
}
function explainRefusal(name, bytes) {
  const why = refusal(bytes);
  if (!why) return;
  const [word, ...args] = why;
  explain(word, [name, ...args], ["pathNote", !coarse.matches]);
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
    const { mode: m } = FS.lstat(file);
    if (FS.isDir(m)) filesNow(file, found);
    else if (FS.isFile(m)) found.set(file, FS.readFile(file));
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
  offerImage();
  if (mode !== "plain") return;
  for (const [file, bytes] of filesNow()) {
    if (file === `${WorkDir}/${target}`) continue;
    const was = offered.get(file);
    if (sameBytes(was ? was.bytes : before.get(file), bytes)) continue;
    const name = fromWorkDir(file);
    let button = was && was.button;
    if (!button) {
      button = document.createElement("button");
      button.type = "button";
      show(button, "save", name);
      button.dataset.file = name;
      $("again").before(button);
    }
    offered.set(file, { bytes, button });
    unsavedFiles.add(name);
    // Always a download: the handle is the target's only.
    button.onclick = queued(async () => {
      const now = offered.get(file).bytes;
      if (await saveFile(file.slice(file.lastIndexOf("/") + 1), now, null) && offered.get(file).bytes === now) {
        unsavedFiles.delete(name);
      }
    });
    $("stamp").hidden = false;
  }
}

// True once written or downloaded.
async function saveFile(name, bytes, into) {
  try {
    if (into) {  // the File System Access API: back into the file that was opened
      if (!(await unchanged(into, "fileMoved", name))) return false;
      const writable = await into.createWritable();
      await writable.write(bytes);
      await writable.close();
      await wrote(into);
      status("written", name);
      return true;
    }
  } catch (e) {
    status("downloading", name, e.message);
  }
  download(name, new Blob([bytes], { type: "application/octet-stream" }));
  return true;
}

function download(name, blob) {
  const link = document.createElement("a");
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

function openFile(file) {
  start(file.name, file);
}

$("open").addEventListener("click", async () => {
  if (!window.showOpenFilePicker) return $("file").click();
  try {
    [handle] = await window.showOpenFilePicker();
    openFile(await handle.getFile());
  } catch (e) {
    if (e.name !== "AbortError") status("stopped", e.message);
  }
});
$("demo").addEventListener("click", async () => {
  try {
    const bytes = await load("demo/QK98.COM");
    start("QK98.COM", new File([bytes], "QK98.COM", { lastModified: Date.now() }), true, bytes);
  } catch (e) {
    status("stopped", e.message);
  }
});
$("file").addEventListener("change", (e) => { if (e.target.files[0]) openFile(e.target.files[0]); });
canvas.addEventListener("dragover", (e) => { e.preventDefault(); canvas.classList.add("over"); });
canvas.addEventListener("dragleave", () => canvas.classList.remove("over"));
canvas.addEventListener("drop", async (e) => {
  e.preventDefault();
  canvas.classList.remove("over");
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
$("again").addEventListener("click", () => {
  const names = unsaved();
  if (names.length > 0 && !window.confirm(Words[language].leave(names))) return;
  leaving = true;
  location.reload();
});

if (opened) {
  fetched(opened).then((r) => {
    if (!r.ok) throw new Error(`${opened}: ${r.status}`);
    const date = Date.parse(r.headers.get("Last-Modified") || "") || Date.now();
    const name = decodeURIComponent(new URL(opened, location.href).pathname.split("/").pop()) || "QK98.COM";
    return r.arrayBuffer().then((b) => start(name, new File([b], name, { lastModified: date }), false, new Uint8Array(b)));
  }).catch((e) => stopped(e.message));
}

// For the browser test: the font files read on their own, each code point's bitmap.
function fontIndex() {
  const found = new Map();
  for (const bytes of fontFiles) {
    const count = new DataView(bytes.buffer, bytes.byteOffset).getUint32(0, true);
    let offset = 4 + 3 * count;
    for (let i = 0; i < count; i++) {
      const code = bytes[4 + 2 * i] | (bytes[5 + 2 * i] << 8), width = bytes[4 + 2 * count + i];
      found.set(code, { bytes, offset, width });
      offset += width * 2;
    }
  }
  return found;
}
// A glyph's dot (x, y) is set; x counts from its left edge.
const dotOn = (glyph, x, y) => (glyph.bytes[glyph.offset + y * (glyph.width >> 3) + (x >> 3)] & (0x80 >> (x & 7))) !== 0;
const abgr = (rgb) => 0xFF000000 | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
// A cell of the program's frame in its memory: two glyphs, ink, ground, flags (PageCell).
const CellWords = 5;

// For the browser test and the figures: what the canvas shows, read back from its pixels.
window.huezaPage = {
  running: () => running,
  // Waiting for a key with none queued, or ended.
  idle: () => target !== null && (moreFont === null || fontComplete) &&
    ((running && keyWaiter !== null && keys.length === 0) || (!running && $("again").hidden === false)),
  ended: () => target !== null && !running && $("again").hidden === false,
  status: () => `${$("which").textContent} ${$("status").textContent} ${$("notice").textContent}`,
  refusal: () => ($("refusal").hidden ? null : $("refusal").innerText),
  language: () => language,
  firstDrawn: () => firstDrawn,
  // The font's files fetched so far, for the test: the rest only when a cell waits for it.
  fontFiles: () => fontFiles.length,
  keyTimes: () => keyTimes.slice(),
  counts: () => ({ frames: drawCount, cells: cellsDrawn }),
  resetCounts: () => { drawCount = 0; cellsDrawn = 0; },
  readFile: (name) => Array.from(Module.FS.readFile(`${WorkDir}/${name}`)),
  // A disk image: from the file in hand to the program's first key wait, in ms; the targets listed.
  openTook: () => openTook,
  targets: () => ($("targets").hidden ? null : [...$("targets").querySelectorAll("button")].map((b) => b.textContent)),
  imageChanges: () => diskImage.changes,
  unsaved: () => unsaved(),
  imageFetched: () => diskImage.fetched,
  // Each column: the character whose glyph starts there (-1 for the second column of a 16-dot
  // glyph), the ground and ink colours found on the canvas, and whether every dot of the column
  // is the glyph's in those two colours. Read here from the program's cells and the font files,
  // apart from the program's own drawing.
  columns: () => {
    const shown = new Uint32Array(context.getImageData(0, 0, Width, Height).data.buffer);
    const glyphs = fontIndex();
    const heap = Module.HEAPU32;
    const word = (i, field) => heap[(cells >> 2) + i * CellWords + field];
    const startOf = (i) =>
      (i % Columns > 0 && word(i, 0) === 0 && word(i - 1, 4) & Flags.TwoCells && word(i - 1, 0) !== 0 ? i - 1 : i);
    const out = [];
    for (let i = 0; i < Columns * Rows; i++) {
      const start = startOf(i);
      const flags = word(start, 4), ink = word(start, 2), ground = word(start, 3);
      const width = (flags & Flags.TwoCells && start % Columns < Columns - 1 ? 2 : 1) * CellWidth;
      const offset = (i - start) * CellWidth;  // where this column lies in its character
      let char = 0x20, glyph = null, gx = 0;
      for (let g = 0, x = 0; g < 2; g++) {
        const code = word(start, g);
        if (code === 0 || x >= width) break;
        const known = glyphs.get(code);
        const w = known ? known.width : CellWidth;
        if (offset >= x && offset < x + w) {
          char = offset === x ? code : -1;
          glyph = known || null;
          gx = offset - x;
        }
        x += w;
      }
      const underline = (flags & Flags.Underline) !== 0, blink = (flags & Flags.Blink) !== 0;
      const column = i % Columns, row = (i / Columns) | 0;
      let match = true, inkSeen = false;
      for (let y = 0; y < CellHeight; y++) {
        for (let b = 0; b < CellWidth; b++) {
          let on = glyph !== null && dotOn(glyph, gx + b, y);
          if (underline && y === 15) on = true;
          if (blink && !blinkShown) on = false;
          const expected = on ? abgr(ink) : abgr(ground);
          const got = shown[(row * CellHeight + y) * Width + column * CellWidth + b] | 0xFF000000;
          if ((got >>> 0) !== (expected >>> 0) && !(i === cursor && y >= 14)) match = false;
          if (on) inkSeen = true;
        }
      }
      out.push({ char, ground, ink: inkSeen ? ink : null, underline, blink, match });
    }
    return out;
  },
};
