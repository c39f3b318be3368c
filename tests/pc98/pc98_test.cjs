// HUEZA.COM in DOSBox-X's PC-98 mode: each case is one emulator session on its own FAT floppy
// image, all sessions at once; the image is read back with mtools and held against what the
// host build does for the same keys on the same target. No run is retried: a flaky run fails.
//   node --experimental-wasm-jspi pc98_test.cjs --emulators DIR --com HUEZA.COM --hueza HOST
//        --make-target TOOL --host-keys TOOL --helpers DIR --work DIR [--kit DIR] [--cputype CPU] [CASE...]
// (--helpers: the folder with the assembled VOVAZU2.COM, VRAMSNAP.COM and VRAMNOW.COM; --kit: the
// folder with the release kit, whose disk images are run as a user mounts them; --cputype: every
// case on that CPU, e.g. 80186 for the V30 build, leaving out the cases about the 386 check)
"use strict";
const fs = require("fs");
const path = require("path");
const { spawn, execFileSync } = require("child_process");

const pc98 = path.join(__dirname, "../../tools/pc98");
const runJob = path.join(pc98, "run-job.cjs");
const { makeImage, rootEntries, readBack, batchFile, Autoexec } = require(path.join(pc98, "disk.cjs"));
const { decodePng, pixel, screenRows } = require(path.join(pc98, "emulator.cjs"));
const { Check: FileCheck } = require("../checks.cjs");

function parseArgs(argv) {
  const opts = { only: [] };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i].startsWith("--")) opts[argv[i].slice(2).replace(/-(.)/g, (_, c) => c.toUpperCase())] = argv[++i];
    else opts.only.push(argv[i]);
  }
  for (const need of ["emulators", "com", "hueza", "makeTarget", "hostKeys", "helpers", "work"]) {
    if (!opts[need]) throw new Error(`missing --${need}`);
    opts[need] = path.resolve(opts[need]);  // the host runs start in folders of their own
  }
  if (opts.kit) opts.kit = path.resolve(opts.kit);
  return opts;
}

// --- DOS batch lines ------------------------------------------------------------------------

// Leaves the ERRORLEVEL in FILE: one of the levels (by default 0..10), else the last one and "+".
// The shell opens a redirection even for an IF that does not hold, so only the last line writes.
function errorlevelTo(file, levels = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10]) {
  const lines = levels.map((n) => `IF ERRORLEVEL ${n} SET EL=${n}`);
  const above = levels[levels.length - 1] + 1;
  lines.push(`IF ERRORLEVEL ${above} SET EL=${above}+`, `ECHO %EL% > ${file}`);
  return lines;
}

// --- the host build -------------------------------------------------------------------------

function run(cmd, args, opts = {}) {
  return new Promise((resolve) => {
    const child = spawn(cmd, args, { ...opts, stdio: ["ignore", "pipe", "pipe"] });
    const out = [], err = [];
    child.stdout.on("data", (d) => out.push(d));
    child.stderr.on("data", (d) => err.push(d));
    child.on("error", (e) => resolve({ code: -1, stdout: Buffer.alloc(0), stderr: `${cmd}: ${e.message}` }));
    child.on("close", (code) => resolve({ code, stdout: Buffer.concat(out), stderr: Buffer.concat(err).toString() }));
  });
}

// The host build on its own copy of the target with the same keys; returns the folder.
async function hostRun(opts, name, target, arg, keys) {
  const dir = path.join(opts.work, name, "host");
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, arg), target);
  const r = await run(opts.hostKeys, [dir, arg, ...keys]);
  if (r.code !== 0) throw new Error(`host build ended with ${r.code}: ${r.stderr}`);
  return dir;
}

// --- checks ---------------------------------------------------------------------------------

class Check extends FileCheck {
  stampKept(before, after, name) {
    const a = after[name], b = before[name];
    return this.that(a && a.time === b.time && a.date === b.date,
      `${name}: date/time ${a ? hex(a.date) + " " + hex(a.time) : "missing"}, expected ${hex(b.date)} ${hex(b.time)}`);
  }
  errorlevel(img, file, expected) {
    return this.level(readBack(img, file), file, expected);
  }
  // The same for a file the batch left on C:, among the session's read-back files.
  errorlevelOnC(out, file, expected) {
    const p = path.join(out, file);
    return this.level(fs.existsSync(p) ? fs.readFileSync(p) : null, file, expected);
  }
  level(bytes, file, expected) {
    const got = bytes?.toString("latin1").trim();
    return this.that(got === String(expected), `${file}: ERRORLEVEL ${got ?? "not recorded"}, expected ${expected}`);
  }
}
const hex = (n) => n.toString(16).toUpperCase().padStart(4, "0");

// The console text of a run, as the host build prints it when its output is not a terminal:
// Shift-JIS decoded, the cursor escape sequences left out.
function consoleText(sjis) {
  return new TextDecoder("shift_jis").decode(sjis).replace(/\x1b\[[0-9;>?=]*[A-Za-z]/g, "");
}

// --- the cases ------------------------------------------------------------------------------

// A QK.CFG that was there before the run.
const OldConfig = Buffer.from("old\r\n", "latin1");

// The moment the editor waits for a key: the current value's field shown in reverse video on the
// item's row (item 0: row 4, columns 25-26), whose top pixel row is then lit all along.
const editorReady = (row = 4) => ({ waitLit: { rect: [192, (row - 1) * 16, 207, (row - 1) * 16] } });

// A run of the editor on QK98.COM, its ERRORLEVEL left in EL.TXT.
function editorCase(name, steps) {
  return {
    name,
    steps,
    files: (t) => ({ "HUEZA.COM": t.com, "QK98.COM": t.target }),
    batch: ["HUEZA.COM QK98.COM", ...errorlevelTo("EL.TXT")],
  };
}

// Frame 7 -> 9, Information 1 6 -> 5, Information 2 5 -> 0 (wrapping), and up past the first
// item to TextLine 0 -> 2.
const EditKeys = ["right", "right", "down", "down", "left", "down", "right", "right", "right",
  "up", "up", "up", "up", "right", "right", "esc", "y"];
// [F] with the name left empty (QK.CFG) after a step of Frame, then ESC N.
const ExportKeys = ["right", "f", "enter", "esc", "n"];

// The ASCII codes in text VRAM from (column, row) on, as VRAMSNAP.COM saved them.
function vramText(vram, column, row, length) {
  let text = "";
  for (let i = 0; i < length; i++) {
    const word = vram.readUInt16LE(((row - 1) * 80 + column - 1 + i) * 2);
    text += word < 0x80 ? String.fromCharCode(word) : "?";
  }
  return text;
}

// Every root or subdirectory entry stored under one 11-byte name takes the other: a name mtools
// does not make as DOS stores it is made under a stand-in and respelled in the image.
function respell(img, pairs, toStandIns = false) {
  const b = fs.readFileSync(img);
  for (let at = 0; at + 32 <= b.length; at += 32) {
    for (const [standIn, stored] of pairs) {
      const [from, to] = toStandIns ? [stored, standIn] : [standIn, stored];
      if (b.toString("latin1", at, at + 11) === from) b.write(to, at, "latin1");
    }
  }
  fs.writeFileSync(img, b);
}

// ソフト: 5Ch is the trail byte of ソ (83 5C).
const Soft = "\x83\x5C\x83\x74\x83\x67";
const Able = "\x94\x5C";  // 能
const SjisStandIns = [["SOFUTO     ", `${Soft}     `], ["NO      COM", `${Able}      COM`]];

// HUEZA A:\ソフト\FILE: DOS takes the path whole, and [F]'s QK.CFG lands in ソフト, the directory
// cut at the last backslash that is no trail byte (a file 能.COM ends in one that is).
function sjisDirCase(name, standIn, file) {
  return {
    ...editorCase(name, [editorReady(), { keys: ExportKeys.slice(0, 2) }, { sleepMs: 300 },
      { keys: ExportKeys.slice(2, 3) }, editorReady(), { keys: ExportKeys.slice(3) }]),
    files: (t) => ({ "HUEZA.COM": t.com, [`SOFUTO/${standIn}`]: t.target }),
    respell: SjisStandIns,
    batch: [`HUEZA.COM A:\\${Soft}\\${file}`, ...errorlevelTo("EL.TXT")],
    async expect(opts, t) { return hostRun(opts, name, t.target, "QK98.COM", ExportKeys); },
    check(c, t, img, before, after, host) {
      const names = Object.keys(after).sort().join(" ");
      c.that(names === `EL.TXT HUEZA.COM RUN.BAT ${Soft}`, `files in the root: ${JSON.stringify(names)}`);
      const plain = `${img}.stand-ins`;
      fs.copyFileSync(img, plain);
      respell(plain, SjisStandIns, true);
      c.bytes(readBack(plain, "SOFUTO/QK.CFG"), fs.readFileSync(path.join(host, "QK.CFG")),
        "QK.CFG in the target's directory, against the host build's");
      c.bytes(readBack(plain, `SOFUTO/${standIn}`), t.target, "the target after [F] and ESC N");
      c.errorlevel(img, "EL.TXT", 0);
    },
  };
}

const cases = [
  {
    ...editorCase("esc-n", [editorReady(), { shot: "editor" }, { keys: ["right", "right", "esc", "n"] }]),
    // VRAMSNAP.COM keeps the screen of the last key wait, the save question's.
    files: (t) => ({ "HUEZA.COM": t.com, "QK98.COM": t.target, "VRAMSNAP.COM": t.vramsnap }),
    batch: ["VRAMSNAP.COM", "HUEZA.COM QK98.COM", ...errorlevelTo("EL.TXT"), "VRAMSNAP.COM"],
    check(c, t, img, before, after, host, out) {
      c.bytes(readBack(img, "QK98.COM"), t.target, "QK98.COM after ESC N");
      // The current value in yellow reverse, as the host shows it: the field's cells yellow.
      const shot = decodePng(fs.readFileSync(path.join(out, "editor.png")));
      const corner = pixel(shot, 192, 48);
      c.that(corner.join() === "255,255,0", `the value field of Frame: colour ${corner}, expected yellow reverse 255,255,0`);
      c.stampKept(before, after, "QK98.COM");
      c.errorlevel(img, "EL.TXT", 0);
      // The key guide starts at column 7, over the right half of the frame's full-width space:
      // the program's letters are there in VRAM, as in the host model.
      const vram = readBack(img, "VRAM.BIN");
      if (c.that(vram !== null && vram.length === 8000, "VRAM.BIN missing or short")) {
        for (const [row, text] of [[20, "Inc  : ["], [21, "Dec  : ["], [22, "[ESC] : Quit  [A] : Attrib  [F] : File  [E] : Edit  [C] : Vovazu2  "]]) {
          const got = vramText(vram, 7, row, text.length);
          c.that(got === text, `text VRAM row ${row} from column 7: ${JSON.stringify(got)}, expected ${JSON.stringify(text)}`);
        }
      }
    },
  },
  {
    ...editorCase("edit-save", [editorReady(), { keys: EditKeys }]),
    async expect(opts, t) { return hostRun(opts, "edit-save", t.target, "QK98.COM", EditKeys); },
    check(c, t, img, before, after, host) {
      const saved = readBack(img, "QK98.COM");
      c.bytes(saved, fs.readFileSync(path.join(host, "QK98.COM")), "QK98.COM saved, against the host build's");
      c.that(saved === null || Buffer.compare(saved, t.target) !== 0, "QK98.COM: the edits were not saved");
      c.stampKept(before, after, "QK98.COM");
      c.errorlevel(img, "EL.TXT", 0);
    },
  },
  {
    ...editorCase("export", [editorReady(), { keys: ExportKeys.slice(0, 2) }, { sleepMs: 300 },
      { keys: ExportKeys.slice(2, 3) }, editorReady(), { keys: ExportKeys.slice(3) }]),
    async expect(opts, t) { return hostRun(opts, "export", t.target, "QK98.COM", ExportKeys); },
    check(c, t, img, before, after, host) {
      c.bytes(readBack(img, "QK.CFG"), fs.readFileSync(path.join(host, "QK.CFG")), "QK.CFG, against the host build's");
      c.bytes(readBack(img, "QK98.COM"), t.target, "QK98.COM after [F] and ESC N");
      c.stampKept(before, after, "QK98.COM");
    },
  },
  {
    // [C]: an edit, the companion sets Information 1 to 3 in the file, the reload drops the edit
    // and shows the file's values, which ESC Y then writes back.
    // The key that ends the pause after the child goes after the companion's report, as a user's.
    ...editorCase("companion", [editorReady(), { keys: ["right", "right", "c"] }, { waitFile: "VOVAZU2.TXT" },
      { sleepMs: 300 }, { keys: ["space"] }, editorReady(), { shot: "after-reload" }, { keys: ["esc", "y"] }]),
    files: (t) => ({ "HUEZA.COM": t.com, "QK98.COM": t.target, "VOVAZU2.COM": t.companion }),
    readBack: ["VOVAZU2.TXT"],
    async expect(opts, t) {
      const changed = Buffer.from(t.target);
      changed[3396] = 3;
      return hostRun(opts, "companion", changed, "QK98.COM", ["esc", "y"]);
    },
    check(c, t, img, before, after, host, out) {
      const tail = fs.existsSync(path.join(out, "VOVAZU2.TXT")) ? fs.readFileSync(path.join(out, "VOVAZU2.TXT"), "latin1") : null;
      c.that(tail !== null && tail.trim() === "A: -A:\\QK.CFG", `the companion's command tail: ${JSON.stringify(tail)}`);
      c.bytes(readBack(img, "QK98.COM"), fs.readFileSync(path.join(host, "QK98.COM")),
        "QK98.COM after [C] and ESC Y, against the host build's save of the companion's change");
      c.errorlevel(img, "EL.TXT", 0);
    },
  },
  {
    name: "refusals",
    files: (t) => ({ "HUEZA.COM": t.com, "WRONG.COM": t.wrong, "SHORT.COM": t.short }),
    batch: [
      "HUEZA.COM NOFILE.COM > R1.TXT", ...errorlevelTo("E1.TXT"),
      "HUEZA.COM WRONG.COM > R2.TXT", ...errorlevelTo("E2.TXT"),
      "HUEZA.COM SHORT.COM > R3.TXT", ...errorlevelTo("E3.TXT"),
    ],
    steps: [],
    async expect(opts, t) {
      const dir = path.join(opts.work, "refusals", "host");
      fs.rmSync(dir, { recursive: true, force: true });
      fs.mkdirSync(dir, { recursive: true });
      fs.writeFileSync(path.join(dir, "WRONG.COM"), t.wrong);
      fs.writeFileSync(path.join(dir, "SHORT.COM"), t.short);
      const texts = {};
      for (const arg of ["NOFILE.COM", "WRONG.COM", "SHORT.COM"]) {
        const r = await run(opts.hueza, [arg], { cwd: dir });
        if (r.code !== 1) throw new Error(`host build refused ${arg} with ${r.code} ${r.stderr}`);
        texts[arg] = r.stdout.toString("utf8");
      }
      return texts;
    },
    check(c, t, img, before, after, host) {
      for (const [i, arg] of ["NOFILE.COM", "WRONG.COM", "SHORT.COM"].entries()) {
        const out = readBack(img, `R${i + 1}.TXT`);
        const text = out === null ? null : consoleText(out);
        c.that(text === host[arg], `${arg}: the console text ${JSON.stringify(text)}, expected the host build's ${JSON.stringify(host[arg])}`);
        c.errorlevel(img, `E${i + 1}.TXT`, 1);
      }
      c.bytes(readBack(img, "WRONG.COM"), t.wrong, "WRONG.COM after the refusal");
      c.bytes(readBack(img, "SHORT.COM"), t.short, "SHORT.COM after the refusal");
      c.stampKept(before, after, "WRONG.COM");
      c.stampKept(before, after, "SHORT.COM");
    },
  },
  {
    // DOSBox-X opens a read-only file for writing and lets 3Ch empty it: HUEZA looks at the
    // attribute itself and refuses as the host build refuses a file it may not write.
    name: "read-only",
    files: (t) => ({ "HUEZA.COM": t.com, "RO.COM": t.target, "QK98.COM": t.target, "QK.CFG": OldConfig }),
    readOnly: ["RO.COM", "QK.CFG"],
    batch: ["HUEZA.COM RO.COM > R1.TXT", ...errorlevelTo("E1.TXT"), "HUEZA.COM QK98.COM", ...errorlevelTo("EL.TXT")],
    // F RET: a QK.CFG that may not be written is never asked about; the key ends the failure's pause.
    steps: [editorReady(), { keys: ["f"] }, { sleepMs: 300 }, { keys: ["enter"] }, { sleepMs: 300 }, { keys: ["y"] },
      editorReady(), { keys: ["esc", "n"] }],
    async expect(opts, t) {
      const dir = path.join(opts.work, "read-only", "host");
      fs.rmSync(dir, { recursive: true, force: true });
      fs.mkdirSync(dir, { recursive: true });
      fs.writeFileSync(path.join(dir, "RO.COM"), t.target, { mode: 0o444 });
      const r = await run(opts.hueza, ["RO.COM"], { cwd: dir });
      if (r.code !== 1) throw new Error(`host build took a read-only target: ${r.code} ${r.stderr}`);
      return r.stdout.toString("utf8");
    },
    check(c, t, img, before, after, host) {
      const out = readBack(img, "R1.TXT");
      const text = out === null ? null : consoleText(out);
      c.that(text === host, `RO.COM: the console text ${JSON.stringify(text)}, expected the host build's ${JSON.stringify(host)}`);
      c.errorlevel(img, "E1.TXT", 1);
      c.errorlevel(img, "EL.TXT", 0);
      for (const [name, bytes] of [["RO.COM", t.target], ["QK.CFG", OldConfig], ["QK98.COM", t.target]]) {
        c.bytes(readBack(img, name), bytes, `${name} after the run`);
        c.stampKept(before, after, name);
      }
      const names = Object.keys(after).sort().join(" ");
      c.that(names === "E1.TXT EL.TXT HUEZA.COM QK.CFG QK98.COM R1.TXT RO.COM RUN.BAT", `files on the disk: ${names}`);
    },
  },
  {
    // A write-protected image: DOSBox-X takes the writes without an error and drops them. The
    // save reads its bytes back and ends with the write fault, 29, not as saved.
    name: "read-only-disk",
    files: (t) => ({ "HUEZA.COM": t.com, "QK98.COM": t.target, "QK.CFG": OldConfig }),
    autoexec: Autoexec.map((line) => (line.startsWith("imgmount") ? `${line} -ro` : line)),
    batch: ["HUEZA.COM QK98.COM", ...errorlevelTo("C:\\EL.TXT", [0, 29])],
    readBack: ["EL.TXT"],
    steps: [editorReady(), { keys: ["f"] }, { sleepMs: 300 }, { keys: ["enter"] }, { sleepMs: 300 }, { keys: ["y"] },
      { sleepMs: 300 }, { keys: ["space"] }, editorReady(), { keys: ["right", "esc", "y"] }],
    check(c, t, img, before, after, host, out) {
      c.errorlevelOnC(out, "EL.TXT", 29);
      c.bytes(readBack(img, "QK98.COM"), t.target, "QK98.COM after ESC Y on a write-protected disk");
      c.stampKept(before, after, "QK98.COM");
      c.bytes(readBack(img, "QK.CFG"), OldConfig, "QK.CFG after [F] on a write-protected disk");
    },
  },
  {
    // DOSBox-X's line input keeps STOP and CTRL+C as 03h and ESC as 1Bh: none may reach a name.
    ...editorCase("name-keys", [editorReady(), { keys: ["f"] }, { sleepMs: 300 }, { keys: ["a", "b", "stop", "c", "enter"] },
      editorReady(), { keys: ["f"] }, { sleepMs: 300 }, { keys: ["x", "esc", "d", "ctrl+c", "e", "enter"] },
      editorReady(), { keys: ["esc", "n"] }]),
    check(c, t, img, before, after) {
      const names = Object.keys(after).sort().join(" ");
      c.that(names === "ABC DE EL.TXT HUEZA.COM QK98.COM RUN.BAT", `files on the disk after two exports: ${JSON.stringify(names)}`);
      c.errorlevel(img, "EL.TXT", 0);
    },
  },
  {
    // A companion that changes directory (DOS keeps it after the child): the save still goes to
    // the QK98.COM that was opened, not SUB\QK98.COM.
    ...editorCase("companion-cd", [editorReady(), { keys: ["c"] }, { waitFile: "CDSUB.TXT" }, { sleepMs: 300 },
      { keys: ["space"] }, editorReady(), { keys: ["right", "right", "esc", "y"] }]),
    files: (t) => ({ "HUEZA.COM": t.com, "QK98.COM": t.target, "SUB/QK98.COM": t.target, "VOVAZU2.COM": t.cdsub }),
    batch: ["HUEZA.COM QK98.COM", ...errorlevelTo("C:\\EL.TXT")],
    readBack: ["EL.TXT"],
    async expect(opts, t) { return hostRun(opts, "companion-cd", t.target, "QK98.COM", ["right", "right", "esc", "y"]); },
    check(c, t, img, before, after, host, out) {
      c.bytes(readBack(img, "QK98.COM"), fs.readFileSync(path.join(host, "QK98.COM")), "QK98.COM, against the host build's save");
      c.stampKept(before, after, "QK98.COM");
      c.bytes(readBack(img, "SUB/QK98.COM"), t.target, "SUB\\QK98.COM, which was never opened");
      c.errorlevelOnC(out, "EL.TXT", 0);
    },
  },
  sjisDirCase("sjis-dir", "QK98.COM", "QK98.COM"),
  sjisDirCase("sjis-file", "NO.COM", `${Able}.COM`),
  {
    name: "cpu286",
    cputype: "286",
    files: (t) => ({ "HUEZA.COM": t.com, "QK98.COM": t.target }),
    batch: ["HUEZA.COM QK98.COM > R.TXT", ...errorlevelTo("EL.TXT")],
    steps: [],
    check(c, t, img, before, after) {
      const text = consoleText(readBack(img, "R.TXT") ?? Buffer.alloc(0));
      const lines = text.split("\r\n").filter((l) => l !== "");
      c.that(lines.length === 1 && /386/.test(lines[0]), `the console text on a 286: ${JSON.stringify(text)}`);
      c.errorlevel(img, "EL.TXT", 1);
      c.bytes(readBack(img, "QK98.COM"), t.target, "QK98.COM on a 286");
      c.stampKept(before, after, "QK98.COM");
      const names = Object.keys(after).sort().join(" ");
      c.that(names === "EL.TXT HUEZA.COM QK98.COM R.TXT RUN.BAT", `files on the disk after the 286 run: ${names}`);
    },
  },
];

// The kit's disk images as a user takes them: mounted as A:, HUEZA run from there on a copy of the
// demo target in C:, the save held against the host build's, then TYPE HUEZA.DOC.
function kitCases(kit) {
  return fs.readdirSync(kit).filter((n) => /-pc98\.(hdm|d88|fdi|img)$/.test(n)).sort().map((file) => {
    const ext = path.extname(file).slice(1);
    const image = `KIT.${ext.toUpperCase()}`;
    return {
      name: `kit-${ext}`,
      mount: { image, from: path.join(kit, file) },
      batch: ["A:HUEZA QK98.COM", ...errorlevelTo("EL.TXT"), "TYPE A:HUEZA.DOC", "VRAMNOW.COM"],
      steps: [editorReady(), { keys: EditKeys }, { waitFile: "SCREEN.BIN" }, { sleepMs: 200 }, { shot: "doc" }],
      readBack: ["QK98.COM", "EL.TXT", "SCREEN.BIN", image],
      async expect(opts, t) { return hostRun(opts, `kit-${ext}`, t.target, "QK98.COM", EditKeys); },
      check(c, t, img, before, after, host, out) {
        const read = (name) => (fs.existsSync(path.join(out, name)) ? fs.readFileSync(path.join(out, name)) : null);
        c.bytes(read("QK98.COM"), fs.readFileSync(path.join(host, "QK98.COM")), `${file}: QK98.COM saved, against the host build's`);
        const level = read("EL.TXT")?.toString("latin1").trim();
        c.that(level === "0", `${file}: ERRORLEVEL ${level}, expected 0`);
        c.bytes(read(image), fs.readFileSync(path.join(kit, file)), `${file}: the image after the run`);
        // TYPE leaves the document's last lines on the screen, each in its own row.
        const doc = new TextDecoder("shift_jis").decode(fs.readFileSync(path.join(kit, "HUEZA.DOC")))
          .split("\r\n").map((l) => l.trimEnd());
        while (doc.length && doc[doc.length - 1] === "") doc.pop();
        const screen = read("SCREEN.BIN");
        if (!c.that(screen !== null && screen.length === 8000, `${file}: SCREEN.BIN missing or short`)) return;
        const rows = screenRows(screen);
        const last = rows.lastIndexOf(doc[doc.length - 1]);
        c.that(last >= 19, `${file}: the last line of HUEZA.DOC is not on the screen after TYPE: ${JSON.stringify(rows)}`);
        for (let k = 0; last >= 19 && k < 20; k++) {
          c.that(rows[last - k] === doc[doc.length - 1 - k],
            `${file}: TYPE HUEZA.DOC, row ${last - k + 1}: ${JSON.stringify(rows[last - k])}, expected ${JSON.stringify(doc[doc.length - 1 - k])}`);
        }
      },
    };
  });
}

// --- running them ---------------------------------------------------------------------------

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  fs.mkdirSync(opts.work, { recursive: true });
  const targetPath = path.join(opts.work, "QK98.COM");
  execFileSync(opts.makeTarget, [targetPath]);
  const target = fs.readFileSync(targetPath);
  const wrong = Buffer.from(target);
  wrong.write("QK98.COM 2.41 ", 3, "latin1");
  const t = {
    com: fs.readFileSync(opts.com),
    companion: fs.readFileSync(path.join(opts.helpers, "VOVAZU2.COM")),
    vramsnap: fs.readFileSync(path.join(opts.helpers, "VRAMSNAP.COM")),
    cdsub: fs.readFileSync(path.join(opts.helpers, "CDSUB.COM")),
    target, wrong, short: target.subarray(0, 1000),
  };

  // A build without the 386 check (the V30 build) runs on the older CPUs: the runs with --cputype show it.
  const checksCpu = t.com.includes("HUEZA needs an 80386");
  const all = (opts.kit ? [...cases, ...kitCases(opts.kit)] : cases)
    .filter((k) => !(k.cputype && (opts.cputype || !checksCpu)));
  const chosen = opts.only.length ? all.filter((k) => opts.only.includes(k.name)) : all;
  const started = Date.now();
  const results = await Promise.all(chosen.map(async (k) => {
    const dir = path.join(opts.work, k.name);
    fs.rmSync(dir, { recursive: true, force: true });
    fs.mkdirSync(dir, { recursive: true });
    const img = path.join(dir, "fd.img");
    const job = {
      emulators: opts.emulators,
      cputype: k.cputype ?? opts.cputype ?? "386",
      autoexec: k.autoexec ?? Autoexec,
      files: [{ path: "fd.img", from: img }],
      steps: k.steps,
      readBack: ["fd.img", ...(k.readBack ?? [])],
      timeoutMs: 20000,
      out: path.join(dir, "out"),
    };
    let before = null;
    if (k.mount) {  // an image as it is, on A:; the batch, its helper and the target on C:
      const batch = path.join(dir, "RUN.BAT");
      fs.writeFileSync(batch, batchFile(k.batch));
      job.autoexec = ["@echo off", "mount c .", `imgmount a ${k.mount.image} -t floppy`, "c:", "call RUN.BAT",
        "echo end > C:\\DONE.TXT"];
      job.files = [{ path: k.mount.image, from: k.mount.from }, { path: "QK98.COM", from: targetPath },
        { path: "RUN.BAT", from: batch }, { path: "VRAMNOW.COM", from: path.join(opts.helpers, "VRAMNOW.COM") }];
      job.readBack = k.readBack;
    } else {
      makeImage(img, { ...k.files(t), "RUN.BAT": batchFile(k.batch) }, { readOnly: k.readOnly });
      if (k.respell) respell(img, k.respell);
      before = rootEntries(img);
    }
    fs.writeFileSync(path.join(dir, "job.json"), JSON.stringify(job, null, 1));
    const [emu, host] = await Promise.all([
      run(process.execPath, [...process.execArgv, runJob, path.join(dir, "job.json")]),
      k.expect ? k.expect(opts, t).catch((e) => ({ error: e.message })) : null,
    ]);
    const c = new Check();
    let result = {};
    try { result = JSON.parse(fs.readFileSync(path.join(job.out, "result.json"), "utf8")); } catch { /* died */ }
    if (!result.ok) {
      c.that(false, `emulator run: ${result.error ?? `died (${emu.code}): ${emu.stderr.trim().split("\n").slice(-3).join(" / ")}`}`);
    } else if (host && host.error) {
      c.that(false, host.error);
    } else {
      const out = path.join(job.out, "fd.img");
      k.check(c, t, out, before, k.mount ? null : rootEntries(out), host, job.out);
    }
    return { name: k.name, ms: result.ms?.total, failures: c.failures, dir };
  }));

  let failed = 0;
  for (const r of results) {
    const time = r.ms !== undefined ? `${(r.ms / 1000).toFixed(2)} s` : "-";
    console.log(`${r.failures.length ? "FAIL" : "ok  "} ${r.name.padEnd(10)} ${time}`);
    for (const f of r.failures) console.log(`       ${f}`);
    if (r.failures.length) {
      failed++;
      console.log(`       (screen and files: ${r.dir})`);
    }
  }
  console.log(`${results.length - failed} passed, ${failed} failed (${((Date.now() - started) / 1000).toFixed(1)} s wall)`);
  process.exit(failed ? 1 : 0);
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
