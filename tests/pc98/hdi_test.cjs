// The host build's save into a PC-98 hard-disk image, as the PC-98 sees it: an .hdi (FAT16 in the
// PC-98's partition table) holding the demo target in a folder; `hueza --apply` changes a few
// visible values in it; then DOSBox-X's PC-98 mode, with the kit's floppy on A: and the .hdi as
// the hard disk C:, lists the folder and runs A:HUEZA C:\QK98\QK98.COM. The editor's item rows
// must read as the host build's screen for the saved image, Frame's name show in the saved Frame
// colour, the directory listing keep the date the file had before the save, and ESC N leave the
// image as it was.
// With --kind raw the disk is the same disk as dd dumps it, without a header: the host finds its
// geometry, DOSBox-X is given it (imgmount -size). With --kind nfd the image is a 2HD floppy in
// T98-Next's NFD r0 instead, on B:, which DOSBox-X takes by its content.
//   node --experimental-wasm-jspi hdi_test.cjs --emulators DIR --com HUEZA.COM --hueza HOST
//        --host-keys TOOL --target QK98.COM --helpers DIR --work DIR [--kit DIR] [--kind hdi|raw|nfd]
"use strict";
const fs = require("fs");
const path = require("path");
const { execFileSync, spawnSync } = require("child_process");

const pc98 = path.join(__dirname, "../../tools/pc98");
const { tool, makeHardDisk, makeVolume, putFiles, writeImage, batchFile, Stamp } = require(path.join(pc98, "disk.cjs"));
const { screenCells, decodePng, pixel } = require(path.join(pc98, "emulator.cjs"));
const { Check } = require("../checks.cjs");

function parseArgs(argv) {
  const opts = {};
  for (let i = 0; i + 1 < argv.length; i += 2) opts[argv[i].replace(/^--/, "").replace(/-(.)/g, (_, c) => c.toUpperCase())] = argv[i + 1];
  for (const need of ["emulators", "com", "hueza", "hostKeys", "target", "helpers", "work"]) {
    if (!opts[need]) throw new Error(`missing --${need}`);
    opts[need] = path.resolve(opts[need]);
  }
  if (opts.kit) opts.kit = path.resolve(opts.kit);
  opts.kind ??= "hdi";
  return opts;
}

// The partition holds the 1024-byte logical sectors mtools is told to take as they are.
process.env.MTOOLS_SKIP_CHECK = "1";

// Frame 7 -> 9 (blue, reverse), Information 1 6 -> 2, A_RGB(Green) 4 -> 9: the CFG is the
// target's own export with these three lines changed.
const Changes = [[/^wind\t= 7\r$/m, "wind\t= 1 +  8\r"], [/^info1\t= 6\r$/m, "info1\t= 2\r"], [/^Green\t= 4\r$/m, "Green\t= 9\r"]];
const SavedFrame = 9, SavedFrameGround = "0,0,255";  // blue, reversed

// The cells of the item rows (4 to 15) inside the frame, columns 6 to 75 (the marks of the
// current item and the items that take effect at the next start included), as text.
const ItemRows = [4, 15], ItemColumns = [6, 75], FrameName = 7;
const itemText = (rows) => rows.slice(ItemRows[0] - 1, ItemRows[1])
  .map((row) => row.slice(ItemColumns[0] - 1, ItemColumns[1]).join(""));

// The host screen (host-keys --screen) as rows of cell texts: the second column of a wide
// character is "", as on the PC-98.
const hostCells = (json) => Array.from({ length: 25 }, (_, r) =>
  json.slice(r * 80, r * 80 + 80).map(([ch]) => (ch < 0 ? "" : String.fromCodePoint(ch))));

// A host cell's ground (after reverse) as "R,G,B".
const hostGround = (json, col, row) => {
  const bg = json[(row - 1) * 80 + col - 1][2];
  return [bg >> 16, (bg >> 8) & 255, bg & 255].join();
};

// A DOS DIR line's date and time for the stamp, as DOSBox-X's PC-98 mode writes it (Japan's
// order: year-month-day, then the 24-hour time).
const pad = (n) => String(n).padStart(2, "0");
const StampListed = new RegExp(`\\b${Stamp.getFullYear()}-${pad(Stamp.getMonth() + 1)}-${pad(Stamp.getDate())}\\s+` +
  `${Stamp.getHours()}:${pad(Stamp.getMinutes())}\\b`);

function sh(cmd, args, opts = {}) {
  const r = spawnSync(cmd, args, { ...opts, encoding: "latin1" });
  if (r.status !== 0) throw new Error(`${path.basename(cmd)} ${args.join(" ")} ended with ${r.status}: ${r.stderr}`);
  return r.stdout;
}

// A 2HD floppy (the kit's FAT12 of 1024-byte sectors) in an NFD r0 container; the volume's offset.
function makeNfd(img, files) {
  const volume = makeVolume("nfd0", `${img}.vol`);
  putFiles(volume, files);
  const [offset] = writeImage("nfd0", img, [volume]);
  fs.rmSync(volume);
  return offset;
}

function main() {
  const opts = parseArgs(process.argv.slice(2));
  const raw = opts.kind === "raw", floppyKind = opts.kind === "nfd";
  const imageName = floppyKind ? "DISK.NFD" : raw ? "DISK.IMG" : "DISK.HDI", cylinders = 151;
  const mount = floppyKind ? `imgmount b ${imageName} -t floppy`
    : raw ? `imgmount c ${imageName} -t hdd -size 512,17,8,${cylinders}` : `imgmount c ${imageName} -t hdd`;
  const drive = floppyKind ? "B" : "C";
  const dir = path.join(opts.work, opts.kind);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  const c = new Check();

  // The image, and the host build's save into it.
  const hdi = path.join(dir, imageName);
  const files = { "QK98/QK98.COM": opts.target, "QK98/README.TXT": Buffer.from("kept\r\n") };
  const offset = floppyKind ? makeNfd(hdi, files) : makeHardDisk(hdi, files, { cylinders, kind: raw ? "raw" : "hdi" });
  const listing = () => sh(tool("mdir", "mtools"), ["-i", `${hdi}@@${offset}`, "::QK98"]).split("\n").find((l) => /^QK98 +COM/.test(l));
  const listedBefore = listing();
  let cfg = sh(opts.hueza, ["--export", opts.target, "-"]);
  for (const [from, to] of Changes) {
    if (!from.test(cfg)) throw new Error(`the export has no line ${from}`);
    cfg = cfg.replace(from, to);
  }
  fs.writeFileSync(path.join(dir, "new.cfg"), cfg, "latin1");
  const before = fs.readFileSync(hdi);
  sh(opts.hueza, ["--apply", "new.cfg", imageName], { cwd: dir });
  const saved = fs.readFileSync(hdi);
  const target = fs.readFileSync(opts.target);
  const savedTarget = execFileSync(tool("mcopy", "mtools"), ["-n", "-i", `${hdi}@@${offset}`, "::QK98/QK98.COM", "-"]);
  let changed = 0;
  for (let i = 0; i < before.length; i++) changed += before[i] !== saved[i];
  let inFile = 0;
  for (let i = 0; i < target.length; i++) inFile += target[i] !== savedTarget[i];
  c.that(changed === Changes.length && inFile === changed,
    `the host's save changed ${changed} bytes of the image, ${inFile} of the target's; expected ${Changes.length}, all the target's`);
  const partition = path.join(dir, "partition.vol");
  fs.writeFileSync(partition, saved.subarray(offset));
  const fsck = spawnSync(tool("fsck.fat", "dosfstools"), ["-n", partition], { encoding: "latin1" });
  c.that(fsck.status === 0, `fsck.fat -n on the partition after the host's save: ${fsck.status} ${fsck.stdout}${fsck.stderr}`);
  c.that(listing() === listedBefore, `mdir after the host's save: ${JSON.stringify(listing())}, before ${JSON.stringify(listedBefore)}`);

  // What the host build shows for the saved image.
  const hostScreen = path.join(dir, "host-screen.json");
  sh(opts.hostKeys, ["--screen", hostScreen, dir, imageName]);
  const hostJson = JSON.parse(fs.readFileSync(hostScreen, "utf8"));
  const expected = itemText(hostCells(hostJson));

  // The kit's floppy, or one made as the kit makes it where the build has no kit.
  const kitFloppy = opts.kit && fs.readdirSync(opts.kit).find((n) => n.endsWith("-pc98.hdm"));
  let floppy = kitFloppy ? path.join(opts.kit, kitFloppy) : path.join(dir, "KIT.HDM");
  if (!kitFloppy) {
    makeVolume("hdm", floppy);
    execFileSync(tool("mcopy", "mtools"), ["-i", floppy, opts.com, "::HUEZA.COM"]);
  }

  // The session: D: is the emulator's working folder (the batch, its helper, the marker files).
  const batch = path.join(dir, "RUN.BAT");
  fs.writeFileSync(batch, batchFile([`DIR ${drive}:\\QK98 > D:\\DIR.TXT`, "VRAMSNAP.COM", `A:HUEZA ${drive}:\\QK98\\QK98.COM`,
    "IF ERRORLEVEL 1 ECHO 1+ > D:\\EL.TXT", "IF NOT ERRORLEVEL 1 ECHO 0 > D:\\EL.TXT", "VRAMSNAP.COM"]));
  const out = path.join(dir, "out");
  const job = {
    emulators: opts.emulators,
    autoexec: ["@echo off", "mount d .", "imgmount a KIT.HDM -t floppy", mount, "d:",
      "call RUN.BAT", "echo end > D:\\DONE.TXT"],
    files: [{ path: "KIT.HDM", from: floppy }, { path: imageName, from: hdi }, { path: "RUN.BAT", from: batch },
      { path: "VRAMSNAP.COM", from: path.join(opts.helpers, "VRAMSNAP.COM") }],
    // The current value's field of Frame (row 4, columns 25-26) in reverse: the editor waits for a key.
    steps: [{ waitLit: { rect: [192, 48, 207, 48] } }, { shot: "editor" }, { keys: ["esc", "n"] }],
    readBack: [imageName, "DIR.TXT", "VRAM.BIN", "EL.TXT"],
    timeoutMs: 30000,
    out,
  };
  fs.writeFileSync(path.join(dir, "job.json"), JSON.stringify(job, null, 1));
  spawnSync(process.execPath, [...process.execArgv, path.join(pc98, "run-job.cjs"), path.join(dir, "job.json")], { stdio: "inherit" });
  let result = {};
  try { result = JSON.parse(fs.readFileSync(path.join(out, "result.json"), "utf8")); } catch { /* died */ }
  const read = (name) => (fs.existsSync(path.join(out, name)) ? fs.readFileSync(path.join(out, name)) : null);
  if (c.that(result.ok, `emulator run: ${result.error ?? "died"}`)) {
    const dirText = read("DIR.TXT")?.toString("latin1") ?? "";
    const line = dirText.split("\r\n").find((l) => /^QK98 +COM/.test(l));
    c.that(line !== undefined && StampListed.test(line),
      `DIR ${drive}:\\QK98 in the PC-98: ${JSON.stringify(line ?? dirText)}, expected the date before the save (${StampListed.source})`);
    const vram = read("VRAM.BIN");
    if (c.that(vram !== null && vram.length === 8000, "VRAM.BIN missing or short")) {
      // VRAMSNAP's copy at the last key wait, the save question's: the item rows are still there.
      const cells = screenCells(vram);
      const shown = itemText(cells.map((row) => row.map((cell) => cell.text)));
      for (let i = 0; i < expected.length; i++) {
        c.that(shown[i] === expected[i], `row ${ItemRows[0] + i}: ${JSON.stringify(shown[i])}, the host build shows ${JSON.stringify(expected[i])}`);
      }
    }
    // The current item's name (Frame's, row 4) in its colour, as the host build shows it: reverse, so
    // the cell's ground, at its top left pixel (cells of 8 x 16).
    const shot = read("editor.png");
    if (c.that(shot !== null, "no screenshot of the editor")) {
      const [col, row] = [FrameName, ItemRows[0]];
      const got = pixel(decodePng(shot), (col - 1) * 8, (row - 1) * 16).join();
      const want = hostGround(hostJson, col, row);
      c.that(got === want && want === SavedFrameGround,
        `Frame's name (row ${row}, column ${col}): ground ${got}, the host build shows ${want}; Frame ${SavedFrame} is ${SavedFrameGround}`);
    }
    const level = read("EL.TXT")?.toString("latin1").trim();
    c.that(level === "0", `ERRORLEVEL ${level}, expected 0`);
    c.bytes(read(imageName), saved, `${imageName} after ESC N, against the host's save`);
  }
  for (const f of c.failures) console.log(`FAIL ${f}`);
  console.log(c.failures.length ? `${opts.kind}: ${c.failures.length} failed (screen and files: ${dir})` : `${opts.kind}: ok (${((result.ms?.total ?? 0) / 1000).toFixed(2)} s in the emulator)`);
  process.exit(c.failures.length ? 1 : 0);
}

try {
  main();
} catch (err) {
  console.error(err);
  process.exit(1);
}
