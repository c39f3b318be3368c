// The browser build in Debian's chromium (headless, driven by npm's puppeteer-core): each case
// opens the demo target on the page, types the keys, and holds the saved files and the canvas
// against what the host build writes and shows for the same keys. All cases run at once.
// The page around it: the demo, its two languages, a refused file explained, its size in any
// window, the on-screen keys, and the page unpacked from its zip and opened from a file: URL.
//   node web_test.cjs --puppeteer DIR --site DIR --zip ZIP --hueza HOST --host-keys TOOL --target QK98.COM --work DIR [CASE...]
"use strict";
const fs = require("fs");
const path = require("path");
const { spawn } = require("child_process");
const { serve, launch, transfers } = require("./page_tools.cjs");
const { Check } = require("../checks.cjs");
const images = require("./disk_images.cjs");

// Host key names (tests/pc98/host_keys.cpp) and the browser's.
const Browser = { right: "ArrowRight", left: "ArrowLeft", up: "ArrowUp", down: "ArrowDown", esc: "Escape",
  enter: "Enter", space: " ", backspace: "Backspace" };
const down = (n) => Array(n).fill("down");
// The host's keys for the page's on-screen ones ("pad:KEY") and a name sent from its field.
const HostName = Object.fromEntries(Object.entries(Browser).map(([host, key]) => [key, host]));
const hostKeys = (keys) => keys.flatMap((k) => {
  if (k.startsWith("pad:")) return [HostName[k.slice(4)] || k.slice(4)];
  if (k.startsWith("name:")) return [...k.slice(5), "enter"];
  return [k];
});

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
  // [F] refused the target's own name, then QK.CFG: a download only, the opened file given the target alone.
  { name: "write-back-export", keys: ["f", ..."QK98.COM", "enter", "space", "f", "enter", "right", "esc", "y"],
    saved: true, files: ["QK.CFG"], picker: true },
  // The opened file dated anew (same size) by another program before the save: nothing written.
  { name: "write-back-touched", keys: ["right", "esc", "y"], picker: true, touched: true },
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
  { name: "export-kanji", keys: ["f", ..."色x", "backspace", ..."彩.CFG", "enter", "esc", "n"], files: ["色彩.CFG"], kanji: true },
  // The screens, cell for cell: as HUEZA starts, and with the samples and the analog background.
  { name: "screen-start", keys: [], screen: true, kanji: false },
  // The README's picture of the page.
  { name: "screen-samples", keys: [...ToGreen, "right", "a", ...down(5)], screen: true,
    viewport: { width: 960, height: 1060 } },
  // Samples that blink (Function 16), are underlined (Select 32) or both (Input 48).
  { name: "screen-effects", keys: ["a", ...down(14), "right", "down", ...Array(20).fill("right"), "down", "right", "right"],
    screen: true },
  { name: "screen-prompt", keys: ["f", ..."Ab色ｶﾅ"], screen: true, kanji: true },
  // Refused files (the table Refused): exit status 1, the program's message on the screen, the
  // reason beside it, nothing offered.
  { name: "refused", special: "refused" },
  { name: "languages", special: "languages" },
  { name: "windows", special: "windows" },
  { name: "place", special: "place" },
  { name: "keyboard", special: "keyboard" },
  // [E] and [C]: one line on the page, then on as when the program is missing.
  { name: "children", keys: ["e", "space", "c", "space", "right", "esc", "y"], saved: true, nothingRuns: 2 },
  // The demo button opens the demo target the site carries; the page says it is the demo.
  { name: "demo", keys: ["right", "down", "a", "esc", "y"], saved: true, demo: true },
  // A phone: only the on-screen keys, a name for [F] typed into the page's field.
  { name: "pad", keys: ["pad:ArrowRight", "pad:f", "name:B.CFG", "pad:Escape", "pad:n"], files: ["B.CFG"], touch: true },
  { name: "pad-save", keys: ["pad:ArrowDown", "pad:ArrowRight", "pad: ", "pad:a", "pad:Escape", "pad:y"], saved: true,
    touch: true, demo: true },
  // Unpacked from the zip and opened from a file: URL, offline: the demo, a save and an export.
  { name: "zip", keys: ["right", "f", "enter", "esc", "y"], saved: true, files: ["QK.CFG"], zip: true, demo: true },
  // Disk images (the table Images): the target found inside, edited, the image offered back.
  { name: "images", special: "images" },
  { name: "leave", special: "leave" },
  { name: "landing", special: "landing" },
];

// What the page may send before a visitor sees its first screen, gzip -9.
const FirstScreenBytes = 150 * 1024;

// Refused files: the reason beside the screen in either language, the path advice set aside.
const Refused = [
  { name: "empty", bytes: () => Buffer.alloc(0), en: "QK98.COM: the file is empty", ja: "QK98.COM は空のファイルです" },
  { name: "short", bytes: () => Buffer.alloc(100, 0x41), host: true,
    en: "QK98.COM: too short to be the program file of QK98.COM 2.42 (100 bytes, not 3500 or more)",
    ja: "QK98.COM：QK98.COM 2.42 のプログラムファイルにしては短すぎます（100 バイト" },
  { name: "other-version", bytes: (demo) => Buffer.concat([demo.subarray(0, 3), Buffer.from("QK98.COM 2.41 "), demo.subarray(17)]),
    host: true,
    en: "QK98.COM: not the program file of QK98.COM 2.42 (it carries QK98.COM 2.41, not 2.42)",
    ja: "QK98.COM：QK98.COM 2.42 のプログラムファイルではありません（QK98.COM 2.41 のものです。2.42 ではありません）" },
  { name: "junk", bytes: () => Buffer.alloc(4000, 0x90), host: true,
    en: "QK98.COM: not the program file of QK98.COM 2.42 (it does not carry \"QK98.COM 2.42\")",
    ja: "QK98.COM：QK98.COM 2.42 のプログラムファイルではありません（「QK98.COM 2.42」の印がありません）" },
];

// The screen's width in CSS pixels for a window, all of it in view below its place: by default at
// least `fills` (a scale between whole ones where that uses the room); with whole multiples only
// chosen, `whole`. Never wider than the window.
const Windows = [
  { width: 420, height: 800, scale: 1, fills: 412, whole: 412 },   // a narrow window: smaller than the PC-98's 640
  { width: 412, height: 900, scale: 3, fills: 404, whole: 404 },   // a phone: less than one of its own pixels a dot
  { width: 800, height: 600, scale: 1, fills: 640, whole: 640 },
  { width: 1280, height: 800, scale: 1, fills: 880, whole: 640 },
  { width: 1366, height: 768, scale: 1, fills: 830, whole: 640 },
  { width: 1300, height: 880, scale: 1, fills: 1000, whole: 640 },
  { width: 1920, height: 1080, scale: 1, fills: 1280, whole: 1280 },
  { width: 1920, height: 1080, scale: 2, fills: 1280, whole: 1280 },  // 2.5 CSS pixels a dot would not fit in the height
  { width: 3840, height: 2160, scale: 1, fills: 3000, whole: 2560 },  // 4K
];

function parseArgs(argv) {
  const opts = { only: [] };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i].startsWith("--")) opts[argv[i].slice(2).replace(/-(.)/g, (_, c) => c.toUpperCase())] = argv[++i];
    else opts.only.push(argv[i]);
  }
  for (const need of ["puppeteer", "site", "zip", "hueza", "hostKeys", "target", "work"]) {
    if (!opts[need]) throw new Error(`missing --${need}`);
    opts[need] = path.resolve(opts[need]);
  }
  return opts;
}

// A stand-in for the browser's file handle (File System Access API) over a File in the page, as
// window.standInHandle(file): its content follows what is written and closed, and its date moves
// on with each close, as a file system's does; touch() dates it anew alone, as another program
// writing the same bytes would. Each writable's options and writes are kept for the checks.
function addStandIn() {
  window.standInHandle = (file) => {
    let content = null;  // once written
    const handle = {
      kind: "file", name: file.name, lastModified: file.lastModified, sessions: [],
      getFile: async () => (content ? new File([content], file.name, { lastModified: handle.lastModified }) : file),
      requestPermission: async () => "granted",
      touch: () => { handle.lastModified += 2000; file = new File([file], file.name, { lastModified: handle.lastModified }); },
      createWritable: async (options) => {
        const session = { options: options || null, writes: [], closed: false };
        handle.sessions.push(session);
        let bytes = options && options.keepExistingData ? new Uint8Array(await (await handle.getFile()).arrayBuffer()) : new Uint8Array(0);
        let at = 0;
        return {
          write: async (w) => {
            const positioned = w !== null && typeof w === "object" && w.type === "write";
            const data = new Uint8Array(positioned ? w.data : w);
            const from = positioned ? w.position : at;
            if (from + data.length > bytes.length) {
              const grown = new Uint8Array(from + data.length);
              grown.set(bytes);
              bytes = grown;
            }
            bytes.set(data, from);
            at = from + data.length;
            session.writes.push({ position: positioned ? from : null, type: positioned ? w.type : null, data: [...data] });
          },
          close: async () => {
            content = bytes;
            handle.lastModified += 1000;
            session.closed = true;
          },
        };
      },
    };
    return handle;
  };
}
// The stand-in's content as node reads it: the file before, each closed writable's writes on it.
function standInContent(before, sessions) {
  let bytes = Buffer.from(before);
  for (const s of sessions.filter((x) => x.closed)) {
    let next = s.options && s.options.keepExistingData ? Buffer.from(bytes) : Buffer.alloc(0);
    let at = 0;
    for (const w of s.writes) {
      const from = w.position === null ? at : w.position;
      if (from + w.data.length > next.length) next = Buffer.concat([next, Buffer.alloc(from + w.data.length - next.length)]);
      Buffer.from(w.data).copy(next, from);
      at = from + w.data.length;
    }
    bytes = next;
  }
  return bytes;
}

// In a folder of its own inside "host", which takes what a name with ".." writes.
function hostRun(opts, c) {
  const dir = path.join(opts.work, c.name, "host", "target");
  fs.rmSync(path.dirname(dir), { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  fs.copyFileSync(opts.target, path.join(dir, "QK98.COM"));
  const screen = path.join(dir, "screen.json");
  const args = [...(c.screen ? ["--screen", screen] : []), dir, "QK98.COM", ...hostKeys(c.keys)];
  return new Promise((resolve, reject) => {
    // [E] and [C] on the host as when their program is missing.
    const env = c.nothingRuns ? { ...process.env, COMSPEC: path.join(dir, "missing") } : process.env;
    const child = spawn(opts.hostKeys, args, { stdio: ["ignore", "ignore", "pipe"], env });
    let err = "";
    child.stderr.on("data", (d) => { err += d; });
    child.on("close", (code) => (code === 0 ? resolve(dir) : reject(new Error(`host build ended with ${code}: ${err}`))));
  });
}

// Unpacks the page's zip (once) and gives the file: URL of its index.html.
let unpacked = null;
function unpackZip(opts) {
  if (unpacked) return unpacked;
  const dir = path.join(opts.work, "zip-unpacked");
  fs.rmSync(dir, { recursive: true, force: true });
  const r = require("child_process").spawnSync("python3", ["-m", "zipfile", "-e", opts.zip, dir], { encoding: "utf8" });
  if (r.status !== 0) throw new Error(`unzip: ${r.stderr}`);
  const folder = fs.readdirSync(dir);
  if (folder.length !== 1) throw new Error(`the zip holds ${folder.join(", ")}, not one folder`);
  unpacked = require("url").pathToFileURL(path.join(dir, folder[0], "index.html")).href;
  return unpacked;
}

// A page of a browser context of its own, in the language given; the context closes when body ends.
async function withPage(browser, language, body, contextOptions = {}) {
  const context = await browser.createBrowserContext(contextOptions);
  try {
    const page = await context.newPage();
    await page.evaluateOnNewDocument((l) => localStorage.setItem("hueza-language", l), language);
    return await body(page);
  } finally {
    await context.close();
  }
}

async function pageRun(browser, url, opts, c) {
  const dir = path.join(opts.work, c.name, "page");
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  const context = await browser.createBrowserContext({ downloadBehavior: { policy: "allow", downloadPath: dir } });
  try {
    const page = await context.newPage();
    if (c.viewport) await page.setViewport(c.viewport);
    if (c.touch) await page.setViewport({ width: 412, height: 900, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
    const errors = [], elsewhere = [];
    page.on("pageerror", (e) => errors.push(e.message));
    page.on("request", (r) => { if (!/^(file|data|blob):/.test(r.url())) elsewhere.push(r.url()); });
    await page.goto(c.zip ? unpackZip(opts) : url);
    if (c.demo) {
      await page.click("#demo");
    } else if (c.picker) {
      await page.evaluate(addStandIn);
      await page.evaluate((bytes) => {
        const handle = window.standInHandle(new File([new Uint8Array(bytes)], "QK98.COM", { lastModified: Date.now() - 86400000 }));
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
    const fontAtStart = await page.evaluate(() => window.huezaPage.fontFiles());
    const padWhileRunning = await page.$eval("#pad", (p) => !p.hidden);
    const typedNames = [];
    for (const key of c.keys) {
      // Characters beyond ASCII come as text, as from an input method.
      if (key.startsWith("pad:")) await page.click(`#pad [data-key="${key.slice(4)}"]`);
      else if (key.startsWith("name:")) {
        // Typed on a keyboard (a phone's hardware one): the letters go into the field.
        await page.type("#name-text", key.slice(5));
        typedNames.push(await page.$eval("#name-text", (t) => t.value));
        await page.click("#name button[type=submit]");
      } else if (/^[^\x00-\x7F]$/u.test(key)) await page.keyboard.sendCharacter(key);
      else await page.keyboard.press(Browser[key] || key);
      await idle();
    }
    const result = { dir, errors, elsewhere, fontAtStart, fontAtEnd: await page.evaluate(() => window.huezaPage.fontFiles()),
      status: await page.evaluate(() => window.huezaPage.status()), padWhileRunning, typedNames,
      padShown: await page.$eval("#pad", (p) => !p.hidden), nameShown: await page.$eval("#name", (f) => !f.hidden),
      running: await page.evaluate(() => window.huezaPage.running()) };
    if (c.screen) result.columns = await page.evaluate(() => window.huezaPage.columns());
    // Another program dates the opened file anew before the save.
    if (c.touched) await page.evaluate(() => window.pickedFile.touch());
    // The exports first: none of them may go into the opened file.
    const wanted = [...(c.files || []), ...(c.saved || c.touched ? ["QK98.COM"] : [])];
    for (const name of wanted) {
      const button = await page.$(name === "QK98.COM" ? "#save" : `button[data-file="${name}"]`);
      if (!button || !(await button.isVisible())) continue;
      await button.click();
      if (c.touched) {
        await page.waitForFunction(() => /since it was opened/.test(window.huezaPage.status()), { timeout: 5000 }).catch(() => {});
      } else if (c.picker && name === "QK98.COM") {
        await page.waitForFunction(() => window.pickedFile.sessions.some((s) => s.closed), { timeout: 5000 });
      } else {
        await waitForDownload(path.join(dir, path.basename(name)));  // a download keeps only the name
      }
    }
    if (c.picker) {
      result.sessions = await page.evaluate(() => window.pickedFile.sessions);
      const written = standInContent(fs.readFileSync(opts.target), result.sessions);
      if (result.sessions.length > 0) fs.writeFileSync(path.join(dir, "QK98.COM"), written);
      result.status = await page.evaluate(() => window.huezaPage.status());
    }
    result.offeredFiles = await page.$$eval("button[data-file]", (bs) => bs.map((b) => b.dataset.file));
    result.unsaved = await page.evaluate(() => window.huezaPage.unsaved());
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

// Each refused file on the page in both languages, and through the host build.
async function refusedCase(browser, url, opts, check) {
  const demo = fs.readFileSync(opts.target);
  await Promise.all(Refused.map(async (r) => {
    const dir = path.join(opts.work, "refused", r.name);
    fs.rmSync(dir, { recursive: true, force: true });
    fs.mkdirSync(dir, { recursive: true });
    const file = path.join(dir, "QK98.COM");
    fs.writeFileSync(file, r.bytes(demo));
    const host = require("child_process").spawnSync(opts.hueza, ["QK98.COM"], { cwd: dir, encoding: "latin1" });
    check.that(host.status === 1, `${r.name}: host build ended with ${host.status}`);
    // The host's message, whose Shift-JIS the terminal shows as UTF-8, and its English line.
    const lines = Buffer.from(host.stdout + host.stderr, "latin1").toString("utf8").trim().split("\n");
    const english = lines.find((l) => l.startsWith("hueza: ")) || "";
    if (r.host) check.that(english.startsWith(`hueza: ${r.en}`), `${r.name}: the terminal says "${english}"`);
    // Under a Japanese locale the terminal's reason is the page's Japanese one, from the one catalogue.
    const japaneseEnv = { ...process.env, LANGUAGE: "", LC_ALL: "", LC_MESSAGES: "", LANG: "ja_JP.UTF-8" };
    const hostJa = require("child_process").spawnSync(opts.hueza, ["QK98.COM"], { cwd: dir, env: japaneseEnv });
    const japanese = (hostJa.stderr.toString("utf8").split("\n").find((l) => l.startsWith("hueza: ")) || "")
      .replace(/^hueza: QK98\.COM: /, "");
    if (r.host) check.that(/[\u3040-\u30ff]/.test(japanese), `${r.name}: the terminal under ja_JP.UTF-8 says "${japanese}"`);
    for (const language of ["en", "ja"]) {
      await withPage(browser, language, async (page) => {
        await page.goto(url);
        await (await page.$("#file")).uploadFile(file);
        await page.waitForFunction(() => window.huezaPage.ended(), { timeout: 10000 });
        const shown = await page.evaluate(() => ({
          status: window.huezaPage.status(), refusal: window.huezaPage.refusal(),
          screen: window.huezaPage.columns().map((c) => (c.char > 0 ? String.fromCodePoint(c.char) : "")).join(""),
          saveOffered: !document.getElementById("save").hidden,
        }));
        const where = `${r.name} (${language})`;
        check.that(shown.refusal !== null && shown.refusal.includes(r[language]), `${where}: beside the screen: ${shown.refusal}`);
        if (r.host && language === "ja") {
          check.that(shown.refusal.includes(`QK98.COM：${japanese}。`), `${where}: not the terminal's "${japanese}": ${shown.refusal}`);
        }
        const advice = language === "en" ? "advice to give the full path does not apply" : "ブラウザでは関係ありません";
        check.that(shown.refusal !== null && shown.refusal.includes(advice), `${where}: no word on the path advice`);
        check.that(/exit status 1\b|終了コード 1）/.test(shown.status), `${where}: status line: ${shown.status}`);
        check.that(!shown.saveOffered, `${where}: save offered`);
        // The program's own screen is left as it is: the host's first line, on the canvas.
        check.that(lines[0].length > 0 && shown.screen.includes(lines[0].replace(/\s+$/, "")), `${where}: screen lacks "${lines[0]}"`);
        await page.screenshot({ path: path.join(dir, `page-${language}.png`) });
      });
    }
  }));
  // Opened from a link, the page's words wait for the first screen; a file refused before the
  // program draws any (an image name over bytes that are no image) still brings them back.
  fs.writeFileSync(path.join(opts.work, "served", "BAD.HDI"), Buffer.alloc(4096, 0x5A));
  const context = await browser.createBrowserContext();
  try {
    const page = await context.newPage();
    await page.goto(new URL("index.html?open=BAD.HDI", url).href);
    await page.waitForFunction(() => window.huezaPage.ended(), { timeout: 10000 });
    const words = await page.evaluate(() => ({
      opening: document.documentElement.classList.contains("opening"),
      heading: document.querySelector("h1") ? document.querySelector("h1").getBoundingClientRect().height : 0,
    }));
    check.that(!words.opening && words.heading > 0, `a refused image from a link leaves the page's words hidden`);
  } finally {
    await context.close();
  }
}

// Every word in the browser's language (Japanese first for a Japanese browser), the switch
// remembered over a reload, and the program's messages following it.
async function languageCase(browser, url, opts, check) {
  const cases = [{ browser: ["ja-JP", "ja", "en-US"], first: "ja" }, { browser: ["en-GB", "ja"], first: "en" },
    { browser: ["de-DE"], first: "en" }];
  await Promise.all(cases.map(async (l) => {
    const context = await browser.createBrowserContext();
    try {
      const page = await context.newPage();
      await page.evaluateOnNewDocument((langs) => {
        Object.defineProperty(navigator, "languages", { get: () => langs });
        Object.defineProperty(navigator, "language", { get: () => langs[0] });
      }, l.browser);
      await page.setViewport({ width: 1300, height: 1000 });
      await page.goto(url);
      const seen = () => page.evaluate(() => {
        const other = document.documentElement.lang === "ja" ? "en" : "ja";
        const text = document.body.innerText;
        // Any element of the other language whose words show.
        const leaked = [...document.querySelectorAll(`[data-lang="${other}"]`)].filter((e) => e.offsetParent !== null ||
          text.includes(e.textContent.trim().slice(0, 20)));
        const mine = document.querySelectorAll(`[data-lang="${document.documentElement.lang}"]`).length;
        return { lang: document.documentElement.lang, leaked: leaked.map((e) => e.textContent.trim().slice(0, 30)), mine,
          heading: document.querySelector("header p:not([hidden])").innerText, status: window.huezaPage.status() };
      });
      const where = l.browser.join(",");
      let now = await seen();
      check.that(now.lang === l.first, `${where}: first language ${now.lang}`);
      check.that(now.leaked.length === 0, `${where}: words of the other language: ${now.leaked.join(" | ")}`);
      const pairs = await page.evaluate(() => [document.querySelectorAll('[data-lang="ja"]').length,
        document.querySelectorAll('[data-lang="en"]').length]);
      check.that(pairs[0] === pairs[1], `${where}: ${pairs[0]} Japanese texts, ${pairs[1]} English`);
      // The demo's note in the page's language, then switched with the page.
      await page.click("#demo");
      await page.waitForFunction(() => window.huezaPage.idle(), { timeout: 10000 });
      now = await seen();
      check.that(l.first === "ja" ? /デモ/.test(now.status) : /The demo/.test(now.status), `${where}: ${now.status}`);
      const other = l.first === "ja" ? "en" : "ja";
      await page.click(`[data-choose="${other}"]`);
      now = await seen();
      check.that(now.lang === other && now.leaked.length === 0, `${where}: after the switch ${now.lang}: ${now.leaked.join(" | ")}`);
      check.that(other === "ja" ? /デモ/.test(now.status) : /The demo/.test(now.status), `${where}: switched: ${now.status}`);
      await page.screenshot({ path: path.join(opts.work, "languages", `${l.browser[0]}-${other}.png`), fullPage: true });
      await page.reload();
      now = await seen();
      check.that(now.lang === other, `${where}: after a reload ${now.lang}, not the chosen ${other}`);
      // Opened from a link, the page takes up the chosen language after the first screen.
      await page.goto(new URL("index.html?open=demo/QK98.COM", url).href);
      await page.waitForFunction(() => window.huezaPage.idle() && !document.documentElement.classList.contains("opening"),
        { timeout: 10000 });
      now = await seen();
      check.that(now.lang === other && now.leaked.length === 0, `${where}: opened from a link ${now.lang}, not the chosen ${other}`);
      check.that(other === "ja" ? /デモ|バイト/.test(now.status) : /bytes/.test(now.status), `${where}: opened from a link: ${now.status}`);
    } finally {
      await context.close();
    }
  }));
}

// The screen in every window: its size, all of it in view, no sideways scroll; then whole multiples
// chosen, and the choice kept over a reload.
async function windowsCase(browser, url, opts, check) {
  fs.mkdirSync(path.join(opts.work, "windows"), { recursive: true });
  await Promise.all(Windows.map(async (w) => {
    const context = await browser.createBrowserContext();
    try {
      const page = await context.newPage();
      await page.setViewport({ width: w.width, height: w.height, deviceScaleFactor: w.scale });
      await page.goto(url);
      await page.click("#demo");
      await page.waitForFunction(() => window.huezaPage.idle(), { timeout: 10000 });
      const where = `${w.width}x${w.height} at ${w.scale}`;
      const measured = async (how) => {
        const got = await page.evaluate(() => {
          const box = document.getElementById("screen").getBoundingClientRect();
          return { left: box.left, top: box.top, width: box.width, height: box.height, scrollWidth: document.documentElement.scrollWidth,
            clientWidth: document.documentElement.clientWidth, rendering: getComputedStyle(document.getElementById("screen")).imageRendering };
        });
        const at = `${where} (${how})`;
        check.that(Math.abs(got.height - got.width * 400 / 640) <= 1, `${at}: screen ${got.width}x${got.height}, not 16:10`);
        check.that(got.left >= 0 && got.left + got.width <= w.width && got.top >= 0 && got.top + got.height <= w.height,
          `${at}: screen from ${got.left},${got.top} to ${got.left + got.width},${got.top + got.height}, not all in view`);
        check.that(got.scrollWidth <= got.clientWidth, `${at}: scrolls sideways (${got.scrollWidth} > ${got.clientWidth})`);
        check.that(got.rendering === "pixelated", `${at}: drawn ${got.rendering}`);
        await page.screenshot({ path: path.join(opts.work, "windows", `${w.width}x${w.height}@${w.scale}-${how}.png`) });
        return got.width;
      };
      const fills = await measured("fill");
      check.that(fills >= w.fills - 1, `${where}: screen ${fills} wide by default, not ${w.fills} or more`);
      await page.$eval("#whole", (box) => box.click());  // as a keyboard would, without scrolling to it
      const whole = await measured("whole");
      check.that(Math.abs(whole - w.whole) <= 1, `${where}: screen ${whole} wide in whole multiples, not ${w.whole}`);
      await page.reload();
      await page.waitForFunction(() => document.getElementById("screen").style.width !== "", { timeout: 10000 });
      const kept = await page.evaluate(() => [document.getElementById("whole").checked, document.getElementById("screen").getBoundingClientRect().width]);
      check.that(kept[0] && Math.abs(kept[1] - w.whole) <= 1, `${where}: after a reload whole multiples ${kept[0]}, screen ${kept[1]} wide`);
    } finally {
      await context.close();
    }
  }));
}

// The screen's place through the demo's start, [F] and ESC Y, in each language, in windows of the
// common sizes and on a phone (its keys on the screen): the same box from the first layout on,
// all of it in view. At the end the page says the change is ready and that the Save button is
// under the screen, where it is.
const Places = [
  { width: 800, height: 600 }, { width: 1280, height: 800 }, { width: 1366, height: 768 }, { width: 1920, height: 1080 },
  { width: 412, height: 900, phone: true },
];
const Finished = {
  en: { saved: "Your change is ready: QK98.COM was changed inside this page. Keep it with “Save QK98.COM” under the screen. " +
    "The screen's last line, 「データを更新しました。」, says “the data has been updated”.",
  unsaved: "Nothing changed: QK98.COM is as it was. The screen's last line, 「データの更新を中止しました。」, says “the update was cancelled”." },
  ja: { saved: "変更の準備ができました。QK98.COM はこのページの中で書き換えられています。画面の下の「QK98.COM を保存」で保存してください。",
    unsaved: "何も変わっていません。QK98.COM は元のままです。" },
};
async function placeCase(browser, url, opts, check) {
  const dir = path.join(opts.work, "place");
  fs.mkdirSync(dir, { recursive: true });
  await Promise.all(["en", "ja"].flatMap((language) => Places.map(async (w) => {
    const where = `${w.width}x${w.height} (${language})`;
    try {
      await withPage(browser, language, async (page) => {
        await page.setViewport(w.phone ? { width: w.width, height: w.height, deviceScaleFactor: 3, isMobile: true, hasTouch: true }
          : { width: w.width, height: w.height });
        await page.goto(url);
        const idle = () => page.waitForFunction(() => window.huezaPage.idle(), { timeout: 10000 });
        const boxes = [];
        const seen = async (when) => {
          boxes.push({ when, box: await page.$eval("#screen", (c) => { const b = c.getBoundingClientRect(); return [b.left, b.top, b.width, b.height]; }) });
          await page.screenshot({ path: path.join(dir, `${language}-${w.width}x${w.height}-${boxes.length - 1}-${when}.png`) });
        };
        await seen("landing");
        const dropShown = await page.$$eval(".drop", (all) => all.some((e) => e.offsetParent !== null));
        check.that(dropShown === !w.phone, `${where}: told to drop a file: ${dropShown}`);
        await page.click("#demo");
        await idle();
        await seen("demo");
        const keys = w.phone ? ["pad:f", "name:", "pad:ArrowRight", "pad:Escape", "pad:y"] : ["f", "Enter", "ArrowRight", "Escape", "y"];
        for (const key of keys) {
          if (key.startsWith("pad:")) await page.click(`#pad [data-key="${key.slice(4)}"]`);
          else if (key === "name:") await page.click("#name button[type=submit]");
          else await page.keyboard.press(key);
          await idle();
          if (boxes.length === 2 && (key === "Enter" || key === "name:")) await seen("exported");
        }
        await seen("ended");
        for (const b of boxes.slice(1)) {
          check.that(b.box.every((x, i) => Math.abs(x - boxes[0].box[i]) < 0.5), `${where}: the screen at ${b.box} ${b.when}, at ${boxes[0].box} first`);
        }
        const [left, top, width, height] = boxes[0].box;
        check.that(left >= 0 && top >= 0 && left + width <= w.width && top + height <= w.height, `${where}: the screen ${boxes[0].box} not all in view`);
        const end = await page.evaluate(() => ({ status: document.getElementById("status").textContent,
          save: document.getElementById("save").getBoundingClientRect().top,
          bottom: document.getElementById("screen").getBoundingClientRect().bottom }));
        check.that(end.status === Finished[language].saved, `${where}: at the end "${end.status}"`);
        check.that(end.save >= end.bottom, `${where}: the Save button at ${end.save}, the screen's bottom ${end.bottom}`);
      });
    } catch (e) {
      check.that(false, `${where}: ${e.message}`);
    }
  })));
}

// The screen for a keyboard and a screen reader: its name and keys, a ring while it has the keys,
// Tab and Shift+Tab out of it (the program gets neither), the item and value spoken as they change,
// the words after ESC N; the manual pages in their language.
const Spoken = [
  { keys: [], said: "Frame: 7" },
  { keys: ["ArrowRight"], said: "Frame: 8" },
  { keys: ["ArrowDown"], said: "Title/Time: 13" },
  { keys: ["ArrowUp", "ArrowUp"], said: "TextLine: 0" },  // the third column's last item
  { keys: ["ArrowRight"], said: "TextLine: 1" },
  { keys: ["Escape"], said: "データを更新します。よろしいですか？ [Y]/[RET]:Yes [N]/[SPACE]:No" },  // the cursor's line
  { keys: ["Escape"], said: "TextLine: 1" },
];
const ScreenNamed = { en: ["HUEZA's PC-98 screen", "Tab leaves the screen"], ja: ["HUEZA の PC-98 画面", "Tab で画面の外に移ります"] };
async function keyboardCase(browser, url, opts, check) {
  await Promise.all(["en", "ja"].map(async (language) => {
    try {
      await withPage(browser, language, async (page) => {
        await page.setViewport({ width: 1280, height: 800 });
        await page.goto(url);
        await page.click("#demo");
        const idle = () => page.waitForFunction(() => window.huezaPage.idle(), { timeout: 10000 });
        await idle();
        const focus = () => page.evaluate(() => ({ id: document.activeElement.id || document.activeElement.dataset.choose || document.activeElement.tagName,
          ring: getComputedStyle(document.getElementById("screen")).outlineStyle, spoken: (document.getElementById("spoken") || {}).textContent }));
        const node = await page.accessibility.snapshot({ root: await page.$("#typing"), interestingOnly: false });
        const [name, keysWord] = ScreenNamed[language];
        check.that(node !== null && node.name === name && (node.description || "").includes(keysWord),
          `${language}: the screen is named "${node && node.name}", described "${node && node.description}"`);
        for (const step of Spoken) {
          for (const key of step.keys) {
            await page.keyboard.press(key);
            await idle();
          }
          const now = await focus();
          check.that(now.spoken === step.said, `${language}: after ${step.keys.join(" ") || "the start"} "${now.spoken}" spoken, not "${step.said}"`);
        }
        // The bell's flash, where the keys before rang it, is over: the outline seen is the ring's.
        const bellOver = () => page.waitForFunction(() => !document.getElementById("screen").classList.contains("bell"), { timeout: 2000 });
        await bellOver();
        let now = await focus();
        check.that(now.id === "typing" && now.ring !== "none", `${language}: the keys at ${now.id}, the ring ${now.ring}`);
        const spokenBefore = now.spoken;
        for (const [key, to] of [["Tab", "whole"], ["Shift+Tab", "en"]]) {  // the choice of scale after the screen, the language before
          await page.click("#screen");
          if (key === "Tab") await page.keyboard.press("Tab");
          else {
            await page.keyboard.down("Shift");
            await page.keyboard.press("Tab");
            await page.keyboard.up("Shift");
          }
          await idle();
          now = await focus();
          check.that(now.id === to && now.ring === "none" && now.spoken === spokenBefore,
            `${language}: after ${key} the focus on ${now.id}, not ${to}; the ring ${now.ring}; "${now.spoken}" spoken`);
        }
        // Enter on the control reached is the control's (English chosen), not the program's next item.
        await page.keyboard.press("Enter");
        await idle();
        now = await focus();
        const chosen = await page.evaluate(() => window.huezaPage.language());
        check.that(chosen === "en" && now.spoken === spokenBefore, `${language}: Enter on the switch: ${chosen}, "${now.spoken}" spoken`);
        await page.click(`[data-choose="${language}"]`);
        await page.click("#screen");
        for (const key of ["Escape", "n"]) {
          await page.keyboard.press(key);
          await idle();
        }
        const status = await page.$eval("#status", (p) => p.textContent);
        check.that(status === Finished[language].unsaved, `${language}: after ESC N "${status}"`);
        await bellOver();
        now = await focus();
        check.that(now.ring === "none", `${language}: the ring ${now.ring} once HUEZA has ended`);
        await page.goto(new URL(`doc/HUEZA.${language}.html`, url).href);
        const lang = await page.evaluate(() => document.documentElement.lang);
        check.that(lang === language, `the manual's page HUEZA.${language}.html in "${lang}"`);
      });
    } catch (e) {
      check.that(false, `${language}: ${e.message}`);
    }
  }));
}

// Leaving the page: the browser's own question on a reload, and "Open another file"'s in the page's
// language, asked while something is unsaved (names: what the question lists), not after the
// save nor when nothing changed. On the demo target, or an .hdm holding it.
const Leaving = [
  { name: "editing", keys: ["right"], names: ["QK98.COM"] },  // running: any key may have changed a value
  { name: "opened", keys: [] },
  { name: "ended", keys: ["right", "esc", "y"], names: ["QK98.COM"], language: "ja" },
  { name: "ended-saved", keys: ["right", "esc", "y"], save: "#save" },
  { name: "esc-n", keys: ["right", "esc", "n"] },
  { name: "export", keys: ["f", "enter", "right", "esc", "y"], names: ["QK98.COM", "QK.CFG"] },
  { name: "export-saved", keys: ["f", "enter", "esc", "n"], save: 'button[data-file="QK.CFG"]' },
  { name: "image-editing", image: true, keys: ["f", "enter"], names: ["FLOPPY.HDM"] },
  { name: "image-ended", image: true, keys: ["right", "esc", "y"], names: ["FLOPPY.HDM"], language: "ja" },
  { name: "image-saved", image: true, keys: ["f", "enter", "esc", "y"], save: "#save" },
  { name: "image-esc-n", image: true, keys: ["right", "esc", "n"] },
];
const LeaveWords = { en: (names) => `Not saved yet: ${names.join(", ")}. Open another file`,
  ja: (names) => `まだ保存していないものがあります：${names.join("、")}。保存せずに別のファイルを開きますか？` };

const until = async (test, ms) => {
  for (let waited = 0; waited < ms && !test(); waited += 20) await new Promise((r) => setTimeout(r, 20));
};

// Starts leaving the page; the questions asked on the way, and whether it left (a question
// dismissed keeps it).
async function leaving(page, dialogs, go, accepted) {
  const seen = dialogs.length;
  const navigated = page.waitForNavigation({ timeout: 10000 }).then(() => true, () => false);
  await go();
  const left = accepted ? await navigated : await Promise.race([navigated, until(() => dialogs.length > seen, 10000).then(() => false)]);
  return { left, asked: dialogs.slice(seen) };
}

async function leaveCase(browser, url, opts, check) {
  const dir = path.join(opts.work, "leave");
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  const image = path.join(dir, "FLOPPY.HDM");
  images.newFloppy(image);
  images.put(image, "/QK98.COM", fs.readFileSync(opts.target));
  const runs = Leaving.flatMap((l) => [{ ...l, by: "reload" }, ...(l.keys.includes("esc") ? [{ ...l, by: "again" }] : [])]);
  await Promise.all(runs.map(async (l) => {
    const where = `${l.name} (${l.by})`;
    const language = l.language || "en";
    try {
      await withPage(browser, language, async (page) => {
        const dialogs = [];
        let accept = false;
        page.on("dialog", (d) => {
          dialogs.push({ type: d.type(), message: d.message() });
          (accept ? d.accept() : d.dismiss()).catch(() => {});
        });
        await page.goto(url);
        await (await page.$("#file")).uploadFile(l.image ? image : opts.target);
        const idle = () => page.waitForFunction(() => window.huezaPage.idle(), { timeout: 10000 });
        await idle();
        await page.click("#screen");  // a browser asks before leaving only a page the user has touched
        for (const key of l.keys) {
          await page.keyboard.press(Browser[key] || key);
          await idle();
        }
        if (l.save) {
          await page.click(l.save);
          await until(() => false, 300);
        }
        const unsaved = await page.evaluate(() => window.huezaPage.unsaved());
        const names = l.names || [];
        check.that(JSON.stringify(unsaved) === JSON.stringify(names), `${where}: unsaved ${unsaved}, not ${names}`);
        if (l.by === "reload") {
          const r = await leaving(page, dialogs, () => page.evaluate(() => { setTimeout(() => location.reload(), 0); }));
          const types = r.asked.map((d) => d.type).join(",");
          check.that(types === (names.length > 0 ? "beforeunload" : "") && r.left === (names.length === 0),
            `${where}: asked ${types || "nothing"}, ${r.left ? "left" : "stayed"}`);
          return;
        }
        // Cancelled, the page stays as it was; accepted, it leaves without the browser's question.
        const cancelled = await leaving(page, dialogs, () => page.click("#again"));
        const asked = cancelled.asked.map((d) => `${d.type}: ${d.message}`).join(" | ");
        if (names.length > 0) {
          check.that(cancelled.asked.length === 1 && cancelled.asked[0].type === "confirm" &&
            cancelled.asked[0].message.startsWith(LeaveWords[language](names)) && !cancelled.left,
            `${where}: asked ${asked || "nothing"}, ${cancelled.left ? "left" : "stayed"}`);
          fs.writeFileSync(path.join(dir, `${l.name}-question-${language}.txt`), `${cancelled.asked[0] && cancelled.asked[0].message}\n`);
          const kept = await page.evaluate(() => ({ unsaved: window.huezaPage.unsaved(), ended: window.huezaPage.ended() }));
          check.that(kept.ended && JSON.stringify(kept.unsaved) === JSON.stringify(names), `${where}: after cancelling ${JSON.stringify(kept)}`);
          accept = true;
          const accepted = await leaving(page, dialogs, () => page.click("#again"), true);
          const types = accepted.asked.map((d) => d.type).join(",");
          check.that(accepted.left && types === "confirm", `${where}: accepted: asked ${types}, ${accepted.left ? "left" : "stayed"}`);
        } else {
          check.that(cancelled.asked.length === 0 && cancelled.left, `${where}: asked ${asked || "nothing"}, ${cancelled.left ? "left" : "stayed"}`);
        }
      }, { downloadBehavior: { policy: "allow", downloadPath: path.join(dir, where) } });
    } catch (e) {
      check.that(false, `${where}: ${e.message}`);
    }
  }));
}

// Disk images made here, opened on the page and by the host build with the same keys. hdi: one
// target, written back through a stand-in File System Access handle. hdm: two targets listed,
// the second chosen, [F] into the image, downloaded. empty: none. big: 256 MB, opened in time.
const Images = [
  { name: "hdi", kind: "hdi", files: { "/DOS/QK98/QK98.COM": "target", "/DOS/README.TXT": "text" },
    keys: [...EditKeys, "esc", "y"], picker: true },
  { name: "hdm", kind: "hdm", files: { "/QK98.COM": "target", "/OLD/QK98.COM": "target", "/OLD/NOTE.TXT": "text" },
    choose: "/OLD/QK98.COM", keys: ["right", "f", "enter", "esc", "n"], exported: "/OLD/QK.CFG" },
  { name: "hdm-esc-y", kind: "hdm", files: { "/QK98.COM": "target", "/A/B/NOTE.TXT": "text" },
    keys: ["a", "down", "right", "esc", "y"] },
  { name: "none", kind: "hdm", files: { "/NOTE.TXT": "text" }, none: true },
  // Two [F] into the image (the second asked to replace QK.CFG), its writes over parts of the
  // first's (a deletion's one byte in an entry written whole): downloaded, then written through
  // the handle with a save between.
  { name: "hdm-two-exports", kind: "hdm", files: { "/QK98.COM": "target" }, keys: ["f", "enter", "right", "f", "enter", "y", "esc", "y"],
    exported: "/QK.CFG", whole: true },
  { name: "hdi-saved-twice", kind: "hdi", files: { "/DOS/QK98/QK98.COM": "target" },
    keys: ["f", "enter", "save", "right", "f", "enter", "y", "esc", "y"], picker: true, exported: "/DOS/QK98/QK.CFG", whole: true },
  // Dated anew by another program (same size) before the save: nothing written.
  { name: "hdi-touched", kind: "hdi", files: { "/DOS/QK98/QK98.COM": "target" }, keys: ["right", "esc", "y"], picker: true,
    touched: true },
  // A D88 whose write-protect flag is set: refused at the start, as the host refuses it.
  { name: "d88-protected", kind: "d88", files: { "/QK98.COM": "target" }, writeProtect: 0x10, language: "ja" },
  // Emulators' containers: saved, and [F] into them, as the host saves; one protected by its flag.
  { name: "nfd", kind: "nfd0", files: { "/QK98/QK98.COM": "target", "/NOTE.TXT": "text" }, keys: [...EditKeys, "esc", "y"] },
  { name: "nfd-r1-export", kind: "nfd1", files: { "/QK98.COM": "target" }, keys: ["right", "f", "enter", "esc", "y"],
    exported: "/QK.CFG" },
  { name: "fdd", kind: "vfd", files: { "/QK98.COM": "target" }, keys: ["right", "esc", "y"] },
  { name: "vhd", kind: "vhd", files: { "/DOS/QK98.COM": "target" }, keys: ["right", "esc", "y"] },
  { name: "nfd-protected", kind: "nfd0", files: { "/QK98.COM": "target" }, writeProtect: 1, container: "NFD r0" },
  { name: "big", kind: "hdi", cylinders: 3855, clusterSectors: 8, files: { "/QK98/QK98.COM": "target" },
    keys: ["right", "esc", "y"], within: 1000 },
];
const ImageOpenLimit = 1000;  // ms from the file in hand to the first key wait

function makeImage(dir, im, target) {
  const hard = im.kind === "hdi" || im.kind === "vhd";
  const ending = { nfd0: "NFD", nfd1: "NFD", vfd: "FDD" }[im.kind] || im.kind.toUpperCase();
  const file = path.join(dir, `${hard ? "DISK" : "FLOPPY"}.${ending}`);
  const content = (what) => (what === "target" ? target : Buffer.from("HUEZA test\r\n".repeat(300)));
  if (im.kind === "hdm") {
    const disk = images.newFloppy(file);
    for (const [at, what] of Object.entries(im.files)) images.put(file, at, content(what));
    return { ...disk, size: fs.statSync(file).size };
  }
  if (!hard) {
    const raw = `${file}.hdm`;
    images.newFloppy(raw);
    for (const [at, what] of Object.entries(im.files)) images.put(raw, at, content(what));
    const disk = im.kind === "d88" ? images.d88From(raw, file, im.writeProtect) : images.floppyIn(im.kind, raw, file, im.writeProtect);
    fs.rmSync(raw);
    return disk;
  }
  const volume = images.newPartition(`${file}.vol`, im.cylinders || 150, im.clusterSectors || 2);
  for (const [at, what] of Object.entries(im.files)) images.put(volume, at, content(what));
  return images.wrapHard(volume, file, im.kind);
}

const hostRunIn = (tool, dir, args) => new Promise((resolve, reject) => {
  const child = spawn(tool, [dir, ...args], { stdio: ["ignore", "ignore", "pipe"] });
  let err = "";
  child.stderr.on("data", (d) => { err += d; });
  child.on("close", (code) => (code === 0 ? resolve() : reject(new Error(`host build ended with ${code}: ${err}`))));
});

async function imageCase(browser, url, opts, check, im) {
  const dir = path.join(opts.work, "images", im.name);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(path.join(dir, "host"), { recursive: true });
  fs.mkdirSync(path.join(dir, "page"), { recursive: true });
  const disk = makeImage(dir, im, fs.readFileSync(opts.target));
  const name = path.basename(disk.file);
  const before = fs.readFileSync(disk.file);
  const where = (what) => `${im.name}: ${what}`;
  // The host build: its list of targets, and its save (or [F]) with the same keys on a copy.
  const listed = require("child_process").spawnSync(opts.hueza, ["--print", name], { cwd: dir, encoding: "utf8" });
  const hostImage = path.join(dir, "host", name);
  fs.copyFileSync(disk.file, hostImage);
  const hostTarget = im.choose ? `${name}::${im.choose}` : name;
  const refused = im.none || im.writeProtect;
  const hostKeys = (im.keys || []).filter((k) => k !== "save");  // "save": the page's button between keys
  const hostDone = refused ? Promise.resolve() : hostRunIn(opts.hostKeys, path.dirname(hostImage), [hostTarget, ...hostKeys]);
  hostDone.catch(() => {});  // awaited below

  const context = await browser.createBrowserContext({ downloadBehavior: { policy: "allow", downloadPath: path.join(dir, "page") } });
  try {
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    await page.evaluateOnNewDocument((l) => localStorage.setItem("hueza-language", l), im.language || "en");
    await page.goto(url);
    if (im.picker) {
      // A stand-in for the browser's file handle: what the page writes is kept as positioned pieces.
      await page.evaluate(() => {
        const input = document.createElement("input");
        input.type = "file";
        input.id = "picker-file";
        document.body.append(input);
      });
      await (await page.$("#picker-file")).uploadFile(disk.file);
      await page.evaluate(addStandIn);
      await page.evaluate(() => {
        const handle = window.standInHandle(document.getElementById("picker-file").files[0]);
        window.showOpenFilePicker = async () => [handle];
        window.pickedFile = handle;
      });
      await page.click("#open");
    } else {
      await (await page.$("#file")).uploadFile(disk.file);
    }
    const idle = () => page.waitForFunction(() => window.huezaPage.idle() || window.huezaPage.targets() !== null,
      { timeout: 20000 });
    await idle();
    if (im.none) {
      await page.waitForFunction(() => window.huezaPage.ended(), { timeout: 10000 });
      for (const language of ["en", "ja"]) {
        await page.click(`[data-choose="${language}"]`);
        const said = await page.evaluate(() => window.huezaPage.refusal());
        const wanted = language === "en" ? `No QK98.COM 2.42 in ${name}` : `${name} の中に QK98.COM 2.42 は見つかりませんでした`;
        check.that(said !== null && said.includes(wanted), where(`(${language}) beside the screen: ${said}`));
        await page.screenshot({ path: path.join(dir, `page-${language}.png`) });
      }
      check.that(listed.status === 1 && /no QK98\.COM 2\.42 in the image/.test(listed.stderr), where(`host: ${listed.stderr}`));
      return;
    }
    if (im.writeProtect) {
      // The host's words: "hueza: IMAGE::PATH: the image is write-protected (its D88 flag)".
      const flag = im.container || "D88";
      const host = require("child_process").spawnSync(opts.hueza, [name], { cwd: dir, encoding: "utf8" });
      check.that(host.status === 1 && host.stderr.includes(`${name}::/QK98.COM: the image is write-protected (its ${flag} flag)`),
        where(`host: ${host.status} ${host.stderr}`));
      await page.waitForFunction(() => window.huezaPage.ended(), { timeout: 10000 });
      const wanted = { en: `${name} is write-protected (its ${flag} flag)`, ja: `${name} は書き込み禁止です（${flag} の書き込み禁止の印）` };
      for (const language of ["ja", "en"]) {
        await page.click(`[data-choose="${language}"]`);
        const said = await page.evaluate(() => window.huezaPage.refusal());
        check.that(said !== null && said.includes(wanted[language]), where(`(${language}) beside the screen: ${said}`));
        await page.screenshot({ path: path.join(dir, `page-${language}.png`) });
      }
      const after = await page.evaluate(() => ({ status: window.huezaPage.status(), changes: window.huezaPage.imageChanges(),
        saveOffered: !document.getElementById("save").hidden, unsaved: window.huezaPage.unsaved() }));
      check.that(/exit status 1\b/.test(after.status) && !/Editing/.test(after.status), where(`status: ${after.status}`));
      check.that(after.changes === 0 && !after.saveOffered && after.unsaved.length === 0,
        where(`written: ${after.changes}, save offered: ${after.saveOffered}, unsaved: ${after.unsaved}`));
      check.that(errors.length === 0, where(`page errors: ${errors.join("; ")}`));
      return;
    }
    const shownTargets = await page.evaluate(() => window.huezaPage.targets());
    const hostList = listed.stdout.trim().split("\n");
    if (im.choose) {
      // The page's list is the host's, one IMAGE::PATH a line.
      check.that(JSON.stringify(shownTargets) === JSON.stringify(hostList), where(`listed ${shownTargets}, the host ${hostList}`));
      await page.screenshot({ path: path.join(dir, "page-list.png") });
      const i = shownTargets.indexOf(`${name}::${im.choose}`);
      await page.click(`#targets li:nth-child(${i + 1}) button`);
      await page.waitForFunction(() => window.huezaPage.idle(), { timeout: 10000 });
    } else {
      check.that(shownTargets === null, where(`a list for one target: ${shownTargets}`));
    }
    const took = await page.evaluate(() => window.huezaPage.openTook());
    if (im.within) {
      const fetched = await page.evaluate(() => window.huezaPage.imageFetched());
      check.that(took !== null && took < im.within, where(`opened in ${took} ms, not within ${im.within}`));
      check.that(fetched <= 2 * 2 ** 20, where(`${fetched} bytes read to open it`));
      console.log(`     ${im.name}: ${(before.length / 2 ** 20).toFixed(0)} MB image opened in ${took.toFixed(0)} ms, ` +
        `${fetched / 1024} KB of it read`);
    }
    const saved = (n) => page.waitForFunction((k) => window.pickedFile.sessions.filter((s) => s.closed).length === k, { timeout: 10000 }, n);
    let saves = 0;
    for (const key of im.keys) {
      if (key === "save") {
        await page.click("#save");
        await saved(++saves);
        continue;
      }
      await page.keyboard.press(Browser[key] || key);
      await page.waitForFunction(() => window.huezaPage.idle(), { timeout: 10000 });
    }
    const status = await page.evaluate(() => window.huezaPage.status());
    check.that(/was changed inside this page/.test(status), where(`status: ${status}`));
    await page.screenshot({ path: path.join(dir, "page-en.png") });
    await page.click('[data-choose="ja"]');
    await page.screenshot({ path: path.join(dir, "page-ja.png") });
    if (im.touched) await page.evaluate(() => window.pickedFile.touch());
    await page.click("#save");
    const mine = path.join(dir, "page", name);
    if (im.touched) {
      // Said in the page's language; the image kept as unsaved, nothing written nor downloaded.
      await page.waitForFunction(() => /開いた後に/.test(window.huezaPage.status()), { timeout: 5000 }).catch(() => {});
      await page.screenshot({ path: path.join(dir, "page-touched-ja.png") });
      await page.click('[data-choose="en"]');
      await page.screenshot({ path: path.join(dir, "page-touched-en.png") });
      const after = await page.evaluate(() => ({ status: window.huezaPage.status(), sessions: window.pickedFile.sessions.length,
        unsaved: window.huezaPage.unsaved() }));
      check.that(new RegExp(`${name} has changed since it was opened .*nothing was written`).test(after.status), where(`status: ${after.status}`));
      check.that(after.sessions === 0, where(`${after.sessions} writes into the changed file`));
      check.that(after.unsaved.includes(name), where(`taken as saved: ${after.unsaved}`));
      await new Promise((r) => setTimeout(r, 300));
      check.that(!fs.existsSync(mine), where("downloaded instead"));
      await hostDone;
      return;
    }
    if (im.picker) {
      await saved(saves + 1);
      const sessions = await page.evaluate(() => window.pickedFile.sessions);
      check.that(sessions.every((s) => s.options && s.options.keepExistingData === true), where("the file not kept before the writes"));
      check.that(sessions.every((s) => s.writes.every((w) => w.type === "write" && w.position !== null && w.position + w.data.length <= before.length)),
        where("a write not positioned inside the image"));
      fs.writeFileSync(mine, standInContent(before, sessions));
      const left = await page.evaluate(() => ({ status: window.huezaPage.status(), unsaved: window.huezaPage.unsaved() }));
      check.that(/を書き込みました/.test(left.status) && left.unsaved.length === 0, where(`after the saves: ${left.status} ${left.unsaved}`));
    } else {
      await waitForDownload(mine);
      for (let i = 0; i < 100 && (!fs.existsSync(mine) || fs.statSync(mine).size < before.length); i++) await new Promise((r) => setTimeout(r, 50));
    }
    await hostDone;
    check.that(errors.length === 0, where(`page errors: ${errors.join("; ")}`));
    const after = fs.existsSync(mine) ? fs.readFileSync(mine) : null;
    if (!check.that(after !== null && after.length === before.length, where("no image of the right size offered back"))) return;
    const volume = images.extract(disk, mine, path.join(dir, "page.vol"));
    const fsck = images.fsckClean(volume);
    check.that(fsck.status === 0, where(`fsck.fat -n: ${fsck.stdout}`));
    const hostAfter = fs.readFileSync(hostImage);
    if (im.whole) {
      // The image as the host's writes leave it, byte for byte but for the clock's stamps.
      const apart = images.apartFromStamps(disk, after, hostAfter);
      check.that(apart.length === 0, where(`${apart.length} bytes differ from the host's image, the first at ${apart[0]}`));
    }
    if (!im.exported) {
      // ESC Y: the image is the host's, byte for byte, and nothing outside the target's clusters moved.
      check.bytes(after, hostAfter, where("the image against the host's"));
      const at = im.choose || Object.keys(im.files).find((f) => im.files[f] === "target");
      const ranges = images.clusterRanges(disk, volume, at);
      let outside = 0;
      for (let i = 0; i < before.length; i++) {
        if (before[i] !== after[i] && !ranges.some(([a, b]) => i >= a && i < b)) outside++;
      }
      check.that(outside === 0, where(`${outside} bytes changed outside the target's clusters`));
      check.that(Buffer.compare(before, after) !== 0, where("nothing written"));
    } else {
      // [F]: QK.CFG inside, read by mtools, as the host's; the target as it was.
      const hostVolume = images.extract(disk, hostImage, path.join(dir, "host.vol"));
      const cfg = images.mtype(volume, im.exported);
      check.that(cfg.length > 0, where(`${im.exported} missing in the image`));
      check.bytes(cfg, images.mtype(hostVolume, im.exported), where(im.exported));
      if (!im.whole) {
        const beforeVolume = images.extract(disk, disk.file, path.join(dir, "before.vol"));
        check.bytes(images.mtype(volume, im.choose), images.mtype(beforeVolume, im.choose), where("the target"));
      }
    }
  } finally {
    await context.close();
  }
}

// The timed one after the others, on a quieter machine.
async function imagesCase(browser, url, opts, check) {
  const one = (im) => imageCase(browser, url, opts, check, im).catch((e) => check.that(false, `${im.name}: ${e.stack}`));
  await Promise.all(Images.filter((im) => !im.within).map(one));
  for (const im of Images.filter((i) => i.within)) await one(im);
}

// A visitor's first sight, in both languages: the demo's screen on the canvas before any click,
// little sent before it, the words that [A] shows the colours; then the demo started draws that
// very screen, and the rest of the font is not fetched for it.
async function landingCase(browser, url, opts, check) {
  await Promise.all(["en", "ja"].map(async (language) => {
    await withPage(browser, language, async (page) => {
      await page.setViewport({ width: 1000, height: 900 });
      await page.goto(url);
      await page.waitForFunction(() => window.huezaPage.firstDrawn() !== null, { timeout: 5000 });
      const pixels = () => page.evaluate(() => {
        const c = document.getElementById("screen");
        return Array.from(c.getContext("2d").getImageData(0, 0, c.width, c.height).data);
      });
      const shown = await pixels();
      const lit = shown.filter((v, i) => i % 4 !== 3 && v !== 0).length;
      check.that(lit > 10000, `${language}: the screen is black before a click (${lit} lit values)`);
      const sent = (await transfers(page, opts.site)).filter((f) => f.first);
      const bytes = sent.reduce((a, f) => a + f.gzip, 0);
      check.that(bytes <= FirstScreenBytes, `${language}: ${bytes} bytes before the first screen: ` +
        sent.map((f) => `${f.file} ${f.gzip}`).join(", "));
      const lead = await page.$eval(".lead", (e) => e.innerText);
      check.that(/\[A\]/.test(lead) && /colour|色見本/.test(lead), `${language}: the text does not say that [A] shows the colours`);
      await page.screenshot({ path: path.join(opts.work, "landing", `page-${language}.png`) });
      await page.click("#screen");
      await page.waitForFunction(() => window.huezaPage.idle(), { timeout: 10000 });
      const live = await pixels();
      const differing = live.filter((v, i) => v !== shown[i]).length;
      check.that(differing === 0, `${language}: the demo's first screen differs from the picture in ${differing} values`);
      check.that(await page.evaluate(() => window.huezaPage.fontFiles()) === 1, `${language}: the rest of the font fetched`);
      check.that(/The demo|デモ/.test(await page.evaluate(() => window.huezaPage.status())), `${language}: the click started no demo`);
    });
  }));
}

const Special = { landing: landingCase, refused: refusedCase, languages: languageCase, windows: windowsCase, images: imagesCase, leave: leaveCase,
  place: placeCase, keyboard: keyboardCase };

async function runCase(browser, url, opts, c) {
  const check = new Check();
  if (c.special) {
    try {
      fs.mkdirSync(path.join(opts.work, c.name), { recursive: true });
      await Special[c.special](browser, url, opts, check);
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
    if (c.picker) {
      check.that(page.sessions.length === (c.touched ? 0 : 1), `the opened file written ${page.sessions.length} times`);
      check.that(!page.offeredFiles.includes("QK98.COM"), "the target offered as an export");
    }
    if (c.touched) {
      check.that(/QK98\.COM has changed since it was opened .*nothing was written/.test(page.status), `status line: ${page.status}`);
      check.that(!fs.existsSync(path.join(page.dir, "QK98.COM")), "downloaded instead");
      check.that(page.unsaved.includes("QK98.COM"), `taken as saved: ${page.unsaved}`);
    }
    // The on-screen keys where the pointer is a finger, only while HUEZA runs.
    check.that(page.padWhileRunning === Boolean(c.touch), `on-screen keys shown while it runs: ${page.padWhileRunning}`);
    check.that(page.padShown === (Boolean(c.touch) && page.running), `on-screen keys shown at the end: ${page.padShown}`);
    const names = c.keys.filter((k) => k.startsWith("name:")).map((k) => k.slice(5));
    check.that(JSON.stringify(page.typedNames) === JSON.stringify(names), `the name field took ${JSON.stringify(page.typedNames)}`);
    check.that(!page.nameShown, "the field for a name is still there after [F]");
    // The rest of the font only for a kanji that the first file lacks, and then drawn (above).
    check.that(page.fontAtStart === 1, `${page.fontAtStart} font files before the first key`);
    if (c.kanji !== undefined) check.that(page.fontAtEnd === (c.kanji ? 2 : 1), `${page.fontAtEnd} font files at the end`);
    if (c.zip) check.that(page.elsewhere.length === 0, `fetched from elsewhere: ${page.elsewhere.join(", ")}`);
    if (c.demo) check.that(/The demo: a sample QK98\.COM/.test(page.status), `status line: ${page.status}`);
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
  // Files a case hands the page through ?open=, beside the site.
  fs.mkdirSync(path.join(opts.work, "served"), { recursive: true });
  const server = await serve(opts.site, path.join(opts.work, "served"));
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
