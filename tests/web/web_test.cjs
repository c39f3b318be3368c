// The browser build in Debian's chromium (headless, driven by npm's puppeteer-core): each case
// opens the demo target on the page, types the keys, and holds the saved files and the canvas
// against what the host build writes and shows for the same keys. All cases run at once.
//   node web_test.cjs --puppeteer DIR --site DIR --hueza HOST --host-keys TOOL --target QK98.COM --work DIR [CASE...]
"use strict";
const fs = require("fs");
const path = require("path");
const { spawn } = require("child_process");
const { serve, launch } = require("./page_tools.cjs");
const { Check } = require("../checks.cjs");

// Host key names (tests/pc98/host_keys.cpp) and the browser's.
const Browser = { right: "ArrowRight", left: "ArrowLeft", up: "ArrowUp", down: "ArrowDown", esc: "Escape",
  enter: "Enter", space: " ", backspace: "Backspace" };
const down = (n) => Array(n).fill("down");

// Frame 7 -> 9, Information 1 6 -> 5, Information 2 5 -> 0 (wrapping), and up past the first
// item to TextLine 0 -> 2.
const EditKeys = ["right", "right", "down", "down", "left", "down", "right", "right", "right",
  "up", "up", "up", "up", "right", "right"];
// To A_RGB(Green) in the second column, with the analog background on.
const ToGreen = down(19);

const Cases = [
  { name: "step", keys: ["right", "esc", "y"], saved: true },
  { name: "dropped", keys: ["right", "esc", "y"], saved: true, drop: true },  // the file dropped on the screen
  // Opened through the File System Access API (a stand-in picker): saved back into that file.
  { name: "write-back", keys: ["right", "right", "esc", "y"], saved: true, picker: true },
  { name: "columns", keys: [...EditKeys, "esc", "y"], saved: true },
  { name: "samples", keys: ["a", "right", "down", "a", "down", "esc", "y"], saved: true },
  // Back's levels: the analog background's green and red, and Back itself.
  { name: "back", keys: [...ToGreen, "right", "right", "down", "left", "up", "up", "left", "esc", "y"], saved: true },
  { name: "esc-n", keys: ["right", "right", "esc", "n"], saved: false },
  { name: "export", keys: ["right", "f", "enter", "esc", "n"], files: ["QK.CFG"] },
  { name: "export-named", keys: ["f", ..."B.CFG", "enter", "esc", "n"], files: ["B.CFG"] },
  // A name that points out of the target's folder: the file written there is offered too.
  { name: "export-outside", keys: ["f", ..."..\\X.CFG", "enter", "esc", "n"], files: ["../X.CFG"] },
  // Typed Shift-JIS text: a name in kanji, with a mistyped character taken back.
  { name: "export-kanji", keys: ["f", ..."色x", "backspace", ..."彩.CFG", "enter", "esc", "n"], files: ["色彩.CFG"] },
  // The screens, cell for cell: as HUEZA starts, and with the samples and the analog background.
  { name: "screen-start", keys: [], screen: true },
  // Twice the size: the README's picture of the page.
  { name: "screen-samples", keys: [...ToGreen, "right", "a", ...down(5)], screen: true,
    viewport: { width: 1300, height: 880 } },
  // Samples that blink (Function 16), are underlined (Select 32) or both (Input 48).
  { name: "screen-effects", keys: ["a", ...down(14), "right", "down", ...Array(20).fill("right"), "down", "right", "right"],
    screen: true },
  { name: "screen-prompt", keys: ["f", ..."Ab色ｶﾅ"], screen: true },
  // Not the file manager: refused with exit status 1 and the message on the screen, nothing offered.
  { name: "refused", keys: [], refused: true },
  // [E] and [C]: one line on the page, then on as when the program is missing.
  { name: "children", keys: ["e", "space", "c", "space", "right", "esc", "y"], saved: true, nothingRuns: 2 },
];

function parseArgs(argv) {
  const opts = { only: [] };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i].startsWith("--")) opts[argv[i].slice(2).replace(/-(.)/g, (_, c) => c.toUpperCase())] = argv[++i];
    else opts.only.push(argv[i]);
  }
  for (const need of ["puppeteer", "site", "hueza", "hostKeys", "target", "work"]) {
    if (!opts[need]) throw new Error(`missing --${need}`);
    opts[need] = path.resolve(opts[need]);
  }
  return opts;
}

// In a folder of its own inside "host", which takes what a name with ".." writes.
function hostRun(opts, c) {
  const dir = path.join(opts.work, c.name, "host", "target");
  fs.rmSync(path.dirname(dir), { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  fs.copyFileSync(opts.target, path.join(dir, "QK98.COM"));
  const screen = path.join(dir, "screen.json");
  const args = [...(c.screen ? ["--screen", screen] : []), dir, "QK98.COM", ...c.keys];
  return new Promise((resolve, reject) => {
    // [E] and [C] on the host as when their program is missing.
    const env = c.nothingRuns ? { ...process.env, COMSPEC: path.join(dir, "missing") } : process.env;
    const child = spawn(opts.hostKeys, args, { stdio: ["ignore", "ignore", "pipe"], env });
    let err = "";
    child.stderr.on("data", (d) => { err += d; });
    child.on("close", (code) => (code === 0 ? resolve(dir) : reject(new Error(`host build ended with ${code}: ${err}`))));
  });
}

async function pageRun(browser, url, opts, c) {
  const dir = path.join(opts.work, c.name, "page");
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  const context = await browser.createBrowserContext({ downloadBehavior: { policy: "allow", downloadPath: dir } });
  try {
    const page = await context.newPage();
    if (c.viewport) await page.setViewport(c.viewport);
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    await page.goto(url);
    if (c.picker) {
      await page.evaluate((bytes) => {
        const handle = {
          kind: "file", name: "QK98.COM", written: null,
          getFile: async () => new File([new Uint8Array(bytes)], "QK98.COM"),
          requestPermission: async () => "granted",
          createWritable: async () => {
            const parts = [];
            return { write: async (b) => parts.push(b), close: async () => { handle.written = new Blob(parts); } };
          },
        };
        window.showOpenFilePicker = async () => [handle];
        window.pickedFile = handle;
      }, [...fs.readFileSync(opts.target)]);
      await page.click("#open");
    } else if (c.drop) {
      await page.evaluate((bytes) => {
        const data = new DataTransfer();
        data.items.add(new File([new Uint8Array(bytes)], "QK98.COM"));
        document.getElementById("screen").dispatchEvent(new DragEvent("drop", { dataTransfer: data, cancelable: true }));
      }, [...fs.readFileSync(opts.target)]);
    } else {
      await (await page.$("#file")).uploadFile(opts.target);
    }
    const idle = () => page.waitForFunction(() => window.huezaPage.idle(), { timeout: 10000 });
    await idle();
    for (const key of c.keys) {
      // Characters beyond ASCII come as text, as from an input method.
      if (/^[^\x00-\x7F]$/u.test(key)) await page.keyboard.sendCharacter(key);
      else await page.keyboard.press(Browser[key] || key);
      await idle();
    }
    const result = { dir, errors, status: await page.evaluate(() => window.huezaPage.status()) };
    if (c.screen) result.columns = await page.evaluate(() => window.huezaPage.columns());
    const wanted = [...(c.saved ? ["QK98.COM"] : []), ...(c.files || [])];
    for (const name of wanted) {
      const button = await page.$(name === "QK98.COM" ? "#save" : `button[data-file="${name}"]`);
      if (!button || !(await button.isVisible())) continue;
      await button.click();
      if (c.picker && name === "QK98.COM") {
        await page.waitForFunction(() => window.pickedFile.written !== null, { timeout: 5000 });
        const bytes = await page.evaluate(async () => [...new Uint8Array(await window.pickedFile.written.arrayBuffer())]);
        fs.writeFileSync(path.join(dir, name), Buffer.from(bytes));
      } else {
        await waitForDownload(path.join(dir, path.basename(name)));  // a download keeps only the name
      }
    }
    result.saveOffered = await page.$eval("#save", (b) => !b.hidden);
    await page.screenshot({ path: path.join(dir, "page.png") });
    return result;
  } finally {
    await context.close();
  }
}

async function waitForDownload(file) {
  for (let i = 0; i < 100; i++) {
    if (fs.existsSync(file)) return;
    await new Promise((r) => setTimeout(r, 50));
  }
}

const hex = (n) => (n === null ? "-" : n.toString(16).padStart(6, "0"));

function compareScreens(check, host, columns) {
  let differing = 0;
  for (let i = 0; i < host.length; i++) {
    const [char, fg, bg, underline, blink] = host[i];
    const p = columns[i];
    const where = `column ${(i % 80) + 1}, row ${((i / 80) | 0) + 1}`;
    // The terminal keeps no colours of its own for the second column of a wide character.
    const same = p.match && p.char === char &&
      (char === -1 || (p.ground === bg && (p.ink === null || p.ink === fg) && p.underline === underline &&
        p.blink === blink));
    if (!same && differing++ < 8) {
      check.that(false, `${where}: page ${p.char === -1 ? "(wide)" : String.fromCodePoint(p.char)} ink ${hex(p.ink)} ` +
        `ground ${hex(p.ground)}${p.match ? "" : " (dots differ from the glyph)"}, host ` +
        `${char === -1 ? "(wide)" : String.fromCodePoint(char)} ${hex(fg)} on ${hex(bg)}`);
    }
  }
  if (differing > 8) check.that(false, `${differing} cells differ in all`);
}

async function refusedCase(browser, url, opts, c) {
  const dir = path.join(opts.work, c.name);
  fs.mkdirSync(dir, { recursive: true });
  const junk = path.join(dir, "QK98.COM");
  fs.writeFileSync(junk, Buffer.alloc(4000, 0x90));
  const host = require("child_process").spawnSync(opts.hueza, ["QK98.COM"], { cwd: dir, encoding: "latin1" });
  const page = await browser.newPage();
  try {
    await page.goto(url);
    await (await page.$("#file")).uploadFile(junk);
    await page.waitForFunction(() => window.huezaPage.ended(), { timeout: 10000 });
    return {
      host, status: await page.evaluate(() => window.huezaPage.status()),
      text: await page.evaluate(() => window.huezaPage.columns().map((c) => (c.char > 0 ? String.fromCodePoint(c.char) : "")).join("")),
      saveOffered: await page.$eval("#save", (b) => !b.hidden),
      shot: await page.screenshot({ path: path.join(dir, "page.png") }),
    };
  } finally {
    await page.close();
  }
}

async function runCase(browser, url, opts, c) {
  const check = new Check();
  if (c.refused) {
    try {
      const r = await refusedCase(browser, url, opts, c);
      check.that(r.host.status === 1, `host build ended with ${r.host.status}`);
      check.that(/exit status 1\b/.test(r.status), `status line: ${r.status}`);
      check.that(!r.saveOffered, "save offered");
      // The host's message, whose Shift-JIS the terminal shows as UTF-8, is on the canvas.
      const message = Buffer.from(r.host.stdout + r.host.stderr, "latin1").toString("utf8").trim().split("\n")[0];
      check.that(message.length > 0 && r.text.includes(message.replace(/\s+$/, "")), `screen lacks "${message}"`);
    } catch (e) {
      check.that(false, e.stack || String(e));
    }
    return { name: c.name, failures: check.failures };
  }
  try {
    const [hostDir, page] = await Promise.all([hostRun(opts, c), pageRun(browser, url, opts, c)]);
    check.that(page.errors.length === 0, `page errors: ${page.errors.join("; ")}`);
    if (c.saved !== undefined) check.that(page.saveOffered === c.saved, `save offered: ${page.saveOffered}`);
    const compared = [...(c.saved ? ["QK98.COM"] : []), ...(c.files || [])];
    for (const name of compared) {
      const mine = path.join(page.dir, path.basename(name));
      check.bytes(fs.existsSync(mine) ? fs.readFileSync(mine) : null, fs.readFileSync(path.join(hostDir, name)), name);
    }
    if (c.screen) compareScreens(check, JSON.parse(fs.readFileSync(path.join(hostDir, "screen.json"))), page.columns);
    if (c.nothingRuns) check.that(/cannot run programs/.test(page.status), `status line: ${page.status}`);
    else check.that(!/cannot run/.test(page.status), `status line: ${page.status}`);
  } catch (e) {
    check.that(false, e.stack || String(e));
  }
  return { name: c.name, failures: check.failures };
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  const cases = Cases.filter((c) => opts.only.length === 0 || opts.only.includes(c.name));
  const server = await serve(opts.site);
  const browser = await launch(opts.puppeteer);
  const started = Date.now();
  let failed = 0;
  try {
    const url = `http://127.0.0.1:${server.address().port}/index.html`;
    const results = await Promise.all(cases.map((c) => runCase(browser, url, opts, c)));
    for (const r of results) {
      console.log(`${r.failures.length === 0 ? "ok  " : "FAIL"} ${r.name}`);
      for (const f of r.failures) console.log(`     ${f}`);
      if (r.failures.length > 0) failed++;
    }
  } finally {
    await browser.close();
    server.close();
  }
  console.log(`${failed === 0 ? "all passed" : "FAILED"} in ${((Date.now() - started) / 1000).toFixed(1)} s`);
  process.exit(failed === 0 ? 0 : 1);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
