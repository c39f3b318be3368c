// HUEZA.COM in DOSBox-X's PC-98 mode: each case is one emulator session on its own FAT floppy
// image, all sessions at once; the image is read back with mtools and held against what the
// host build does for the same keys on the same target. No run is retried: a flaky run fails.
//   node --experimental-wasm-jspi pc98_test.cjs --emulators DIR --com HUEZA.COM --hueza HOST
//        --make-target TOOL --host-keys TOOL --companion VOVAZU2.COM --work DIR [CASE...]
"use strict";
const fs = require("fs");
const path = require("path");
const { spawn, execFileSync } = require("child_process");

const runJob = path.join(__dirname, "../../tools/pc98/run-job.cjs");

function parseArgs(argv) {
  const opts = { only: [] };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i].startsWith("--")) opts[argv[i].slice(2).replace(/-(.)/g, (_, c) => c.toUpperCase())] = argv[++i];
    else opts.only.push(argv[i]);
  }
  for (const need of ["emulators", "com", "hueza", "makeTarget", "hostKeys", "companion", "work"]) {
    if (!opts[need]) throw new Error(`missing --${need}`);
  }
  return opts;
}

function tool(name, pkg) {
  for (const dir of [...(process.env.PATH ?? "").split(":"), "/usr/sbin", "/sbin"]) {
    const p = path.join(dir, name);
    if (dir && fs.existsSync(p)) return p;
  }
  throw new Error(`${name} not found (Debian package ${pkg})`);
}
const MKFS = tool("mkfs.fat", "dosfstools");
const MCOPY = tool("mcopy", "mtools");

// --- the floppy image -----------------------------------------------------------------------

const Stamp = new Date(1995, 5, 15, 12, 34, 56);  // local time, as mcopy -m keeps it

// files: { NAME: hostPath | Buffer }; every file gets the same old date and time.
function makeImage(img, files) {
  fs.rmSync(img, { force: true });
  execFileSync(MKFS, ["-C", img, "1440"], { stdio: "ignore" });
  const staging = img + ".files";
  fs.rmSync(staging, { recursive: true, force: true });
  fs.mkdirSync(staging);
  for (const [name, from] of Object.entries(files)) {
    const p = path.join(staging, name);
    fs.writeFileSync(p, Buffer.isBuffer(from) ? from : fs.readFileSync(from));
    fs.utimesSync(p, Stamp, Stamp);
    execFileSync(MCOPY, ["-m", "-i", img, p, `::${name}`]);
  }
}

// The root directory's entries: name -> { time, date, size } as DOS keeps them.
function rootEntries(img) {
  const b = fs.readFileSync(img);
  const bps = b.readUInt16LE(11), reserved = b.readUInt16LE(14), fats = b[16];
  const entries = b.readUInt16LE(17), perFat = b.readUInt16LE(22);
  const start = (reserved + fats * perFat) * bps;
  const out = {};
  for (let i = 0; i < entries; i++) {
    const e = b.subarray(start + 32 * i, start + 32 * i + 32);
    if (e[0] === 0) break;
    if (e[0] === 0xe5 || e[11] === 0x0f || (e[11] & 0x08)) continue;
    const base = e.toString("latin1", 0, 8).trimEnd(), ext = e.toString("latin1", 8, 11).trimEnd();
    out[ext ? `${base}.${ext}` : base] = { time: e.readUInt16LE(22), date: e.readUInt16LE(24), size: e.readUInt32LE(28) };
  }
  return out;
}

function readBack(img, name) {
  try {
    return execFileSync(MCOPY, ["-n", "-i", img, `::${name}`, "-"], { stdio: ["ignore", "pipe", "ignore"] });
  } catch {
    return null;
  }
}

// --- DOS batch lines ------------------------------------------------------------------------

// Leaves the exact ERRORLEVEL (0..10, else "11+") in FILE.
function errorlevelTo(file) {
  const lines = [];
  for (let n = 0; n <= 10; n++) lines.push(`IF ERRORLEVEL ${n} ECHO ${n} > ${file}`);
  lines.push(`IF ERRORLEVEL 11 ECHO 11+ > ${file}`);
  return lines;
}

const batch = (lines) => Buffer.from(["@ECHO OFF", ...lines, ""].join("\r\n"), "latin1");

// --- the host build -------------------------------------------------------------------------

function run(cmd, args, opts = {}) {
  return new Promise((resolve) => {
    const child = spawn(cmd, args, { ...opts, stdio: ["ignore", "pipe", "pipe"] });
    const out = [], err = [];
    child.stdout.on("data", (d) => out.push(d));
    child.stderr.on("data", (d) => err.push(d));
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

class Check {
  constructor() { this.failures = []; }
  that(ok, what) { if (!ok) this.failures.push(what); return ok; }
  bytes(actual, expected, what) {
    if (actual === null) return this.that(false, `${what}: missing`);
    if (Buffer.compare(actual, expected) === 0) return true;
    let i = 0;
    while (i < actual.length && i < expected.length && actual[i] === expected[i]) i++;
    return this.that(false, `${what}: differs at byte ${i} (${actual.length} bytes, expected ${expected.length})`);
  }
  stampKept(before, after, name) {
    const a = after[name], b = before[name];
    return this.that(a && a.time === b.time && a.date === b.date,
      `${name}: date/time ${a ? hex(a.date) + " " + hex(a.time) : "missing"}, expected ${hex(b.date)} ${hex(b.time)}`);
  }
  errorlevel(img, file, expected) {
    const got = readBack(img, file)?.toString("latin1").trim();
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

// Keys of the editor, and the moment it waits for one: the current value in yellow reverse on
// the item's row (item 0: row 4, columns 26-27).
const Yellow = [255, 255, 0];
const editorReady = (row = 4) => ({ waitColor: { rect: [200, (row - 1) * 16, 224, row * 16 - 1], rgb: Yellow } });

function editorCase(name, keys, { hostKeys = keys, extraFiles = {}, steps } = {}) {
  return {
    name,
    hostKeys,
    files: (t) => ({ "HUEZA.COM": t.com, "QK98.COM": t.target, ...extraFiles }),
    batch: ["HUEZA.COM QK98.COM", ...errorlevelTo("EL.TXT")],
    steps: steps ?? [editorReady(), { keys }],
  };
}

const EditKeys = ["right", "right", "down", "down", "left", "down", "right", "right", "right",
  "up", "up", "up", "up", "right", "esc", "y"];

const cases = [
  {
    ...editorCase("esc-n", ["right", "right", "esc", "n"]),
    check(c, t, img, before, after) {
      c.bytes(readBack(img, "QK98.COM"), t.target, "QK98.COM after ESC N");
      c.stampKept(before, after, "QK98.COM");
      c.errorlevel(img, "EL.TXT", 0);
    },
  },
  {
    ...editorCase("edit-save", EditKeys),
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
    ...editorCase("export", ["right", "f", "enter", "esc", "n"],
      { steps: [editorReady(), { keys: ["right", "f"] }, { sleepMs: 300 }, { keys: ["enter"] }, editorReady(), { keys: ["esc", "n"] }] }),
    async expect(opts, t) { return hostRun(opts, "export", t.target, "QK98.COM", this.hostKeys); },
    check(c, t, img, before, after, host) {
      c.bytes(readBack(img, "QK.CFG"), fs.readFileSync(path.join(host, "QK.CFG")), "QK.CFG, against the host build's");
      c.bytes(readBack(img, "QK98.COM"), t.target, "QK98.COM after [F] and ESC N");
      c.stampKept(before, after, "QK98.COM");
    },
  },
  {
    // [C]: an edit, the companion sets Information 1 to 3 in the file, the reload drops the edit
    // and shows the file's values, which ESC Y then writes back.
    ...editorCase("companion", [], {
      extraFiles: {},
      steps: [editorReady(), { keys: ["right", "right", "c"] }, { waitFile: "VOVAZU2.TXT" }, { sleepMs: 300 },
        { keys: ["space"] }, editorReady(), { shot: "after-reload" }, { keys: ["esc", "y"] }],
    }),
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
        if (r.code !== 1) throw new Error(`host build refused ${arg} with ${r.code}`);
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
    com: fs.readFileSync(opts.com), companion: fs.readFileSync(opts.companion),
    target, wrong, short: target.subarray(0, 1000),
  };

  const chosen = opts.only.length ? cases.filter((k) => opts.only.includes(k.name)) : cases;
  const started = Date.now();
  const results = await Promise.all(chosen.map(async (k) => {
    const dir = path.join(opts.work, k.name);
    fs.rmSync(dir, { recursive: true, force: true });
    fs.mkdirSync(dir, { recursive: true });
    const img = path.join(dir, "fd.img");
    makeImage(img, { ...k.files(t), "RUN.BAT": batch(k.batch) });
    const before = rootEntries(img);
    const job = {
      emulators: opts.emulators,
      cputype: k.cputype ?? "386",
      autoexec: ["@echo off", "mount c .", "imgmount a fd.img -t floppy", "a:", "call RUN.BAT", "echo end > C:\\DONE.TXT"],
      files: [{ path: "fd.img", from: img }],
      steps: k.steps,
      readBack: ["fd.img", ...(k.readBack ?? [])],
      timeoutMs: 20000,
      out: path.join(dir, "out"),
    };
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
      k.check(c, t, out, before, rootEntries(out), host, job.out);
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
