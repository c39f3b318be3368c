// Runs DOS programs in DOSBox-X's PC-98 mode (npm package "emulators", its JSPI build) under Node,
// with a scripted session: wait for the screen, press keys, wait for marker files, take pictures.
"use strict";
const fs = require("fs");
const path = require("path");
const zlib = require("zlib");

// js-dos key codes for the keys the sessions use; letters and digits are their ASCII codes.
// DOSBox-X's PC-98 keyboard takes the host's Pause as STOP.
const KEY = { esc: 256, enter: 257, right: 262, left: 263, down: 264, up: 265, space: 32, stop: 284, ctrl: 341 };

function keyCode(name) {
  if (Object.hasOwn(KEY, name)) return KEY[name];
  if (name.length === 1) return name.toUpperCase().charCodeAt(0);
  throw new Error(`unknown key "${name}"`);
}

// The codes pressed together for a key name; "ctrl+c" is two.
const keyCodes = (name) => (name.length > 1 && name.includes("+") ? name.split("+").map(keyCode) : [keyCode(name)]);

function loadEmulators(emulatorsDir) {
  // Node has no ImageData; screenshot() only needs a holder for the pixels.
  if (typeof globalThis.ImageData === "undefined") {
    globalThis.ImageData = class ImageData {
      constructor(data, width, height) { this.data = data; this.width = width; this.height = height; }
    };
  }
  const dist = path.join(emulatorsDir, "dist");
  require(path.join(dist, "emulators.js"));
  globalThis.emulators.pathPrefix = dist + "/";
  return globalThis.emulators;
}

function dosboxConf({ cputype = "386", autoexec }) {
  return [
    "[sdl]", "autolock=false",
    "[dosbox]", "machine=pc98", "memsize=4",
    "[cpu]", `cputype=${cputype}`, "core=normal", "cycles=fixed 20000",
    "[autoexec]", ...autoexec, "",
  ].join("\n");
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A session whose screen has not changed for this long has stopped: it ends as a failure with that
// screen, even where the emulator no longer answers (each call to it has a bound of its own).
const StillMs = 30000, AnswerMs = 10000;
function answered(promise, what) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`the emulator did not answer ${what} in ${AnswerMs / 1000} s`)), AnswerMs);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}
const sameShot = (a, b) => a !== null && b !== null && Buffer.compare(Buffer.from(a.data.buffer), Buffer.from(b.data.buffer)) === 0;

function pixel(shot, x, y) {
  const i = (y * shot.width + x) * 4;
  return [shot.data[i], shot.data[i + 1], shot.data[i + 2]];
}

// One session. job: { cputype, autoexec: [lines], files: [{path, contents}], steps: [...],
// timeoutMs }. Steps:
//   { waitColor: { rect: [x0, y0, x1, y1], rgb: [r, g, b] } }   until a pixel there has that colour
//   { waitLit: { rect: [x0, y0, x1, y1] } }                     until no pixel there is black
//   { keys: ["right", "y", "ctrl+c", ...], gapMs } pressed one after another ("+": together)
//   { waitFile: "NAME" }               until NAME exists in the emulator's C: (its working folder)
//   { sleepMs: n }
//   { shot: "label" }                  keeps a screenshot under that label
// The session ends when the last step is done and the marker file DONE.TXT exists; then
// the named files are read back. Every wait shares the one deadline: a run that does not
// finish in time, or whose screen stays the same for StillMs, fails, with the last screen kept
// for a look.
async function runSession(emulatorsDir, job) {
  const emu = loadEmulators(emulatorsDir);
  const started = Date.now();
  const deadline = started + (job.timeoutMs ?? 15000);
  const result = { shots: {}, files: {}, stdout: "", ms: {} };
  const ci = await emu.dosboxXJspiDirect([dosboxConf(job), ...job.files]);
  ci.events().onStdout((text) => { result.stdout += text; });

  const seen = { shot: null, changed: Date.now(), silent: false };
  const lastShot = async () => {
    if (seen.silent) return null;  // asked once in vain: its last screen is the one kept
    let shot = null;
    try {
      shot = await answered(ci.screenshot(), "a screenshot");
    } catch {
      seen.silent = true;
      return null;
    }
    if (!sameShot(shot, seen.shot)) Object.assign(seen, { shot, changed: Date.now() });
    return shot;
  };
  const until = async (what, test) => {
    for (let round = 1; ; round++) {
      if (await test()) return;
      if (round % 25 === 0) await lastShot();  // the waits for files look at the screen too
      const still = Date.now() - seen.changed > StillMs;
      if (Date.now() > deadline || still) {
        const err = new Error(still ? `the screen has not changed for ${StillMs / 1000} s, waiting for ${what}`
          : `timed out waiting for ${what}`);
        err.shot = (await lastShot()) ?? seen.shot;
        throw err;
      }
      await sleep(40);
    }
  };
  const exists = async (name) => {
    const tree = await answered(ci.fsTree(), "for its files");
    return (tree.nodes ?? []).some((n) => n.name.toUpperCase() === name.toUpperCase());
  };

  try {
    for (const step of job.steps) {
      if (step.waitColor) {
        const { rect: [x0, y0, x1, y1], rgb } = step.waitColor;
        await until(`colour ${rgb} in (${x0}, ${y0})-(${x1}, ${y1})`, async () => {
          const shot = await lastShot();
          if (shot === null) return false;
          for (let y = y0; y <= y1; y++) {
            for (let x = x0; x <= x1; x++) if (pixel(shot, x, y).every((v, i) => v === rgb[i])) return true;
          }
          return false;
        });
        result.ms[`ready${Object.keys(result.ms).length + 1}`] = Date.now() - started;
      } else if (step.waitLit) {
        const [x0, y0, x1, y1] = step.waitLit.rect;
        await until(`every pixel lit in (${x0}, ${y0})-(${x1}, ${y1})`, async () => {
          const shot = await lastShot();
          if (shot === null) return false;
          for (let y = y0; y <= y1; y++) {
            for (let x = x0; x <= x1; x++) if (pixel(shot, x, y).every((v) => v === 0)) return false;
          }
          return true;
        });
        result.ms[`ready${Object.keys(result.ms).length + 1}`] = Date.now() - started;
      } else if (step.keys) {
        for (const k of step.keys) {
          ci.simulateKeyPress(...keyCodes(k));
          await sleep(step.gapMs ?? 70);
        }
      } else if (step.waitFile) {
        await until(`file ${step.waitFile}`, () => exists(step.waitFile));
      } else if (step.sleepMs) {
        await sleep(step.sleepMs);
      } else if (step.shot) {
        result.shots[step.shot] = await ci.screenshot();
      } else {
        throw new Error(`unknown step ${JSON.stringify(step)}`);
      }
    }
    await until("the end marker DONE.TXT", () => exists("DONE.TXT"));
    for (const name of job.readBack ?? []) result.files[name] = await answered(ci.fsReadFile(name), `for ${name}`);
    result.ms.total = Date.now() - started;
  } catch (err) {
    err.shot ??= seen.shot;  // an emulator that stopped answering: the last screen it showed
    throw err;
  } finally {
    result.finalShot = (await lastShot()) ?? seen.shot;
    // exit() ends the wasm runtime with an ExitStatus rejection; nothing is left to wait for.
    ci.exit().catch(() => {});
  }
  return result;
}

// PNG, 8-bit RGBA, one IDAT.
function crc32(buf) { return zlib.crc32(buf) >>> 0; }
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "latin1");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}
function encodePng(shot) {
  const { width, height, data } = shot;
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++) {
    raw[y * (width * 4 + 1)] = 0;
    Buffer.from(data.buffer, data.byteOffset + y * width * 4, width * 4).copy(raw, y * (width * 4 + 1) + 1);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;  // bit depth
  ihdr[9] = 6;  // RGBA
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", zlib.deflateSync(raw, { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// Reads back what encodePng wrote (filter type 0 on every row).
function decodePng(png) {
  let pos = 8, width = 0, height = 0;
  const idat = [];
  while (pos < png.length) {
    const len = png.readUInt32BE(pos), type = png.toString("latin1", pos + 4, pos + 8);
    const data = png.subarray(pos + 8, pos + 8 + len);
    if (type === "IHDR") { width = data.readUInt32BE(0); height = data.readUInt32BE(4); }
    if (type === "IDAT") idat.push(data);
    pos += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const data = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++) raw.copy(data, y * width * 4, y * (width * 4 + 1) + 1, (y + 1) * (width * 4 + 1));
  return { width, height, data };
}

// The text screen as SCREEN.BIN or VRAM.BIN holds it (VRAMNOW.COM, VRAMSNAP.COM): 25 rows of 80
// cells, each its character as text (two-byte ones from their JIS codes: the left cell holds the
// first byte less 20h and the second byte above it) and its attribute byte. The cell after a left
// half is its right half, text "", whatever it holds (DOSBox-X repeats the code there).
function screenCells(bin) {
  const sjis = new TextDecoder("shift_jis");
  const rows = [];
  for (let r = 0; r < 25; r++) {
    const row = [];
    for (let col = 0; col < 80; col++) {
      const at = (r * 80 + col) * 2, w = bin.readUInt16LE(at), attr = bin[4000 + at];
      const lo = w & 0xff, hi = w >> 8;
      if (hi === 0) { row.push({ text: sjis.decode(Buffer.from([lo])), attr }); continue; }
      if (lo & 0x80) { row.push({ text: "", attr }); continue; }  // a right half on its own
      const j1 = lo + 0x20, j2 = hi;
      const code = [((j1 + 1) >> 1) + (j1 <= 0x5e ? 0x70 : 0xb0), j2 + (j1 & 1 ? (j2 >= 0x60 ? 0x20 : 0x1f) : 0x7e)];
      row.push({ text: sjis.decode(Buffer.from(code)), attr });
      if (col + 1 < 80) row.push({ text: "", attr: bin[4000 + at + 2] });
      col++;
    }
    rows.push(row);
  }
  return rows;
}

// Its rows as text.
const screenRows = (bin) => screenCells(bin).map((row) => row.map((c) => c.text).join("").trimEnd());

module.exports = { runSession, encodePng, decodePng, pixel, keyCode, keyCodes, screenCells, screenRows };
