// HUEZA.COM's first screen in DOSBox-X's PC-98 mode, as a PNG (640 x 400):
//   node --experimental-wasm-jspi screenshot.cjs EMULATORS_DIR HUEZA.COM TARGET OUT.png
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const { runSession, encodePng } = require("./emulator.cjs");
const { makeImage, batchFile, Autoexec } = require("./disk.cjs");

async function main() {
  const [emulatorsDir, com, target, outPng] = process.argv.slice(2);
  if (!outPng) throw new Error("usage: screenshot.cjs EMULATORS_DIR HUEZA.COM TARGET OUT.png");
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "hueza-shot-"));
  try {
    const img = path.join(tmp, "fd.img");
    makeImage(img, { "HUEZA.COM": com, "QK98.COM": target, "RUN.BAT": batchFile(["HUEZA.COM QK98.COM"]) });
    const r = await runSession(emulatorsDir, {
      autoexec: Autoexec,
      files: [{ path: "fd.img", contents: new Uint8Array(fs.readFileSync(img)) }],
      steps: [
        // Ready: the first item's value field in reverse video (row 4, columns 25-26).
        { waitLit: { rect: [192, 48, 207, 48] } },
        { sleepMs: 200 },
        { shot: "screen" },
        { keys: ["esc", "n"] },
      ],
    });
    fs.writeFileSync(outPng, encodePng(r.shots.screen));
    console.log(`${outPng}: ${r.shots.screen.width} x ${r.shots.screen.height}, ${(r.ms.total / 1000).toFixed(2)} s`);
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
  process.exit(0);
}

main().catch((err) => {
  console.error(err.message ?? err);
  process.exit(1);
});
