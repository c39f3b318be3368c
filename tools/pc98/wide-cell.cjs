// Shows, in DOSBox-X's PC-98 mode, what text VRAM holds and what the emulator draws where a
// one-byte character is written over the right half of a two-byte one (see wide-cell.s):
//   node --experimental-wasm-jspi wide-cell.cjs EMULATORS_DIR [OUT.png]
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const { execFileSync } = require("child_process");
const { runSession, encodePng, pixel } = require("./emulator.cjs");
const { makeImage, batchFile, Autoexec } = require("./disk.cjs");

async function main() {
  const [emulatorsDir, outPng] = process.argv.slice(2);
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "hueza-wide-"));
  try {
    execFileSync("as", ["--32", path.join(__dirname, "wide-cell.s"), "-o", path.join(tmp, "w.o")]);
    execFileSync("ld", ["-m", "elf_i386", "-nostdlib", "-Ttext=0x100", "-e", "_start", "--oformat=binary",
      path.join(tmp, "w.o"), "-o", path.join(tmp, "WIDE.COM")]);
    const img = path.join(tmp, "fd.img");
    makeImage(img, { "WIDE.COM": path.join(tmp, "WIDE.COM"), "RUN.BAT": batchFile(["WIDE.COM"]) });
    const r = await runSession(emulatorsDir, {
      autoexec: Autoexec,
      files: [{ path: "fd.img", contents: new Uint8Array(fs.readFileSync(img)) }],
      steps: [{ waitFile: "CELLS.BIN" }, { sleepMs: 300 }, { shot: "cells" }, { keys: ["q"] }],
      readBack: ["CELLS.BIN"],
    });
    const cells = Buffer.from(r.files["CELLS.BIN"]);
    const shot = r.shots.cells;
    const rows = [
      [20, 7, "DOS console: full-width space, then \"Inc\" from column 7"],
      [21, 7, "VRAM: full-width space's left half, then \"I\""],
      [22, 7, "VRAM: plain space, then \"I\""],
      [23, 8, "VRAM: both halves of the full-width space, then \"X\""],
    ];
    for (const [row, column, what] of rows) {
      const word = (c) => cells.readUInt16LE(((row - 20) * 80 + c - 1) * 2).toString(16).padStart(4, "0");
      let lit = 0;  // lit pixels in that column's cell
      for (let y = (row - 1) * 16; y < row * 16; y++) {
        for (let x = (column - 1) * 8; x < column * 8; x++) if (pixel(shot, x, y).some((v) => v)) lit++;
      }
      console.log(`row ${row}: columns 6-8 hold ${word(6)} ${word(7)} ${word(8)}; the letter at column ${column} ` +
        `${lit ? "is drawn" : "is not drawn"}  (${what})`);
    }
    if (outPng) fs.writeFileSync(outPng, encodePng(shot));
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
  process.exit(0);
}

main().catch((err) => {
  console.error(err.message ?? err);
  process.exit(1);
});
