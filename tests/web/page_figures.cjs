// The page's figures in one run, in Debian's chromium (headless): page load to the first drawn
// screen, what the page transfers before it and in all (gzip -9, as a compressing server sends
// it), keydown to drawn, and how many cells a key redraws. The page is loaded as a visitor finds
// it (index.html) and from a link to the demo (?open=), side by side with two floors: an
// emscripten program that draws one canvas frame (tests/web/floor/hello.c, built here with
// Debian's emcc) and a plain page that draws one with JavaScript. With --against, another site
// (the page before a change) is loaded the same two ways. The loads go round all of them in
// turn, in the same browser, so that each meets the same load on a shared machine.
//   node page_figures.cjs --puppeteer DIR --site DIR --target QK98.COM [--loads N] [--keys N] [--against DIR]
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const { spawnSync } = require("child_process");
const { serve, launch, transfers } = require("./page_tools.cjs");

function parseArgs(argv) {
  const opts = { loads: "41", keys: "40" };
  for (let i = 0; i < argv.length; i += 2) opts[argv[i].slice(2)] = argv[i + 1];
  for (const need of ["puppeteer", "site", "target"]) if (!opts[need]) throw new Error(`missing --${need}`);
  return opts;
}

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[s.length >> 1]; };
const range = (xs) => `${Math.min(...xs).toFixed(1)}–${Math.max(...xs).toFixed(1)}`;

// The floors' files in a folder of their own: the two pages and hello.c built by emcc.
function buildFloor(dir) {
  const floor = path.join(__dirname, "floor");
  for (const f of ["hello.html", "plain.html"]) fs.copyFileSync(path.join(floor, f), path.join(dir, f));
  // Debian's emcc finds its Node modules only when told where they are.
  const env = fs.existsSync("/usr/share/nodejs") ? { ...process.env, NODE_PATH: "/usr/share/nodejs" } : process.env;
  const r = spawnSync("emcc", ["-O2", "-sENVIRONMENT=web", path.join(floor, "hello.c"), "-o", path.join(dir, "hello.js")],
    { env, encoding: "utf8" });
  if (r.status !== 0) throw new Error(`emcc hello.c: ${r.stderr || r.error}`);
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "hueza-figures-"));
  const demo = path.join(work, "served"), floorDir = path.join(work, "floor");
  fs.mkdirSync(path.join(demo, "demo"), { recursive: true });
  fs.mkdirSync(floorDir);
  fs.copyFileSync(opts.target, path.join(demo, "demo", "QK98.COM"));
  buildFloor(floorDir);
  const roots = [path.resolve(opts.site), ...(opts.against ? [path.resolve(opts.against)] : []), floorDir];
  const servers = await Promise.all(roots.map((r) => serve(r, demo)));
  const at = (i, file) => `http://127.0.0.1:${servers[i].address().port}/${file}`;
  const sites = [["this page", 0], ...(opts.against ? [[opts.against, 1]] : [])];
  const pages = [
    ...sites.flatMap(([name, i]) => [
      { name: `${name}, index.html`, url: at(i, "index.html"), root: roots[i] },
      { name: `${name}, index.html?open=demo/QK98.COM`, url: at(i, "index.html?open=demo/QK98.COM"), root: roots[i],
        linked: true, keys: i === 0 },
    ]),
    { name: "floor: emscripten, one canvas frame", url: at(roots.length - 1, "hello.html"), root: floorDir, floor: true },
    { name: "floor: JavaScript, one canvas frame", url: at(roots.length - 1, "plain.html"), root: floorDir },
  ];
  for (const p of pages) p.firsts = [];
  const browser = await launch(opts.puppeteer);
  try {
    // Each load in a fresh context, so nothing comes from a cache.
    for (let i = 0; i < Number(opts.loads); i++) {
      for (const p of pages) {
        const context = await browser.createBrowserContext();
        const page = await context.newPage();
        await page.goto(p.url);
        // A page that draws no screen by itself (the landing before it showed one) is given 3 s.
        // From a link, once the program waits for a key (its fonts in).
        const drawn = await page.waitForFunction((linked) => window.huezaPage && window.huezaPage.firstDrawn() !== null &&
          (!linked || window.huezaPage.idle()), { timeout: p.linked ? 30000 : 3000 }, Boolean(p.linked)).then(() => true, () => false);
        if (!drawn) p.never = (p.never || 0) + 1;
        else p.firsts.push(await page.evaluate(() => window.huezaPage.firstDrawn()));
        if (!p.transferred) {
          // What comes after the first screen without a key: a second for late fetches.
          await new Promise((r) => setTimeout(r, 1500));
          p.transferred = await transfers(page, p.root);
        }
        if (p.keys && i === Number(opts.loads) - 1) p.typed = await typeKeys(page, Number(opts.keys));
        await context.close();
      }
    }
    report(pages, Number(opts.keys));
  } finally {
    await browser.close();
    for (const s of servers) s.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

// Value steps and item moves in turn, each timed from the keydown to the canvas drawn.
async function typeKeys(page, count) {
  const first = await page.evaluate(() => window.huezaPage.counts());
  await page.evaluate(() => window.huezaPage.resetCounts());
  const keys = ["ArrowRight", "ArrowDown"];
  for (let k = 0; k < count; k++) {
    await page.keyboard.press(keys[k % 2]);
    await page.waitForFunction(() => window.huezaPage.idle());
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
  }
  return { first, times: await page.evaluate(() => window.huezaPage.keyTimes()) };
}

function report(pages, keys) {
  const floor = median(pages.find((p) => p.floor).firsts);
  const sum = (fs_) => fs_.reduce((a, f) => a + f.gzip, 0);
  console.log(`| page (${Math.max(...pages.map((p) => p.firsts.length))} loads each, in turn) | first drawn screen | × the emscripten floor | ` +
    "sent before it, gzip -9 | sent in all without a key |\n| --- | --- | --- | --- | --- |");
  for (const p of pages) {
    const m = median(p.firsts);
    const drawn = p.firsts.length === 0 ? "none drawn | – |"
      : `${m.toFixed(1)} ms median (${range(p.firsts)})${p.never ? `, none in ${p.never} loads` : ""} | ${(m / floor).toFixed(2)} |`;
    const before = p.firsts.length === 0 ? "–" : `${sum(p.transferred.filter((f) => f.first))} bytes`;
    console.log(`| ${p.name} | ${drawn} ${before} | ${sum(p.transferred)} bytes |`);
  }
  for (const p of pages.filter((x) => !x.floor && x.root !== pages[pages.length - 1].root)) {
    console.log(`\n${p.name}:\n| file | bytes | gzip -9 | before the first screen |\n| --- | --- | --- | --- |`);
    for (const f of p.transferred.sort((a, b) => b.gzip - a.gzip)) {
      console.log(`| ${f.file} | ${f.bytes} | ${f.gzip} | ${f.first ? "yes" : "no"} |`);
    }
  }
  const typed = pages.find((p) => p.typed);
  if (typed) {
    const { first, times } = typed.typed;
    const steps = times.filter((_, i) => i % 2 === 0), moves = times.filter((_, i) => i % 2 === 1);
    console.log("\n| What | Figure |\n| --- | --- |");
    console.log(`| keydown to the canvas drawn (goal ≤ 16 ms), ${keys} keys | ` +
      `${median(times.map((t) => t.drawn)).toFixed(1)} ms median (${range(times.map((t) => t.drawn))}) |`);
    console.log(`| keydown to the next frame shown | ${median(times.map((t) => t.shown)).toFixed(1)} ms median |`);
    console.log("| cells drawn: the first screen / a value step (Frame) / a move to the next item | " +
      `${first.cells} / ${median(steps.map((t) => t.cells))} / ${median(moves.map((t) => t.cells))} of 2000 |`);
  }
  // Every time here is the machine's as much as the page's.
  console.log(`\nload average of the ${os.cpus().length} cores during the run: ${os.loadavg().map((l) => l.toFixed(1)).join(" ")}`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
