// The page's figures in one run, in Debian's chromium (headless): page load to the first drawn
// screen, what the page transfers before it and in all (gzip -9, as a compressing server sends
// it), keydown to drawn, and how many cells a key redraws. With --against, the loads alternate
// between the site and another one (the page before a change) in the same browser, so that both
// meet the same load on a shared machine.
//   node page_figures.cjs --puppeteer DIR --site DIR --target QK98.COM [--loads N] [--keys N] [--against DIR]
"use strict";
const fs = require("fs");
const path = require("path");
const zlib = require("zlib");
const { serve, launch } = require("./page_tools.cjs");

function parseArgs(argv) {
  const opts = { loads: "15", keys: "40" };
  for (let i = 0; i < argv.length; i += 2) opts[argv[i].slice(2)] = argv[i + 1];
  for (const need of ["puppeteer", "site", "target"]) if (!opts[need]) throw new Error(`missing --${need}`);
  return opts;
}

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[s.length >> 1]; };
const range = (xs) => `${Math.min(...xs).toFixed(1)}–${Math.max(...xs).toFixed(1)}`;

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  const demo = fs.mkdtempSync(path.join(require("os").tmpdir(), "hueza-figures-"));
  fs.mkdirSync(path.join(demo, "demo"));
  fs.copyFileSync(opts.target, path.join(demo, "demo", "QK98.COM"));
  const server = await serve(path.resolve(opts.site), demo);
  const other = opts.against ? await serve(path.resolve(opts.against), demo) : null;
  const browser = await launch(opts.puppeteer);
  const address = (s) => `http://127.0.0.1:${s.address().port}/index.html?open=demo/QK98.COM`;
  const url = address(server);
  const load = async (where) => {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.goto(where);
    await page.waitForFunction(() => window.huezaPage.firstDrawn() !== null && window.huezaPage.idle());
    const first = await page.evaluate(() => window.huezaPage.firstDrawn());
    await context.close();
    return first;
  };
  try {
    // Each load in a fresh context, so nothing comes from a cache.
    const firsts = [], againsts = [];
    let transferred = null;
    for (let i = 0; i < Number(opts.loads); i++) {
      if (other) againsts.push(await load(address(other)));
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      await page.goto(url);
      await page.waitForFunction(() => window.huezaPage.firstDrawn() !== null && window.huezaPage.idle());
      firsts.push(await page.evaluate(() => window.huezaPage.firstDrawn()));
      if (transferred === null) {
        // The page and each file it asked for, with whether it was asked for before the first screen.
        const asked = await page.evaluate(() => [{ name: location.href, startTime: 0 },
          ...performance.getEntriesByType("resource")].map((r) => ({ file: new URL(r.name).pathname, at: r.startTime }))
          .map((r) => ({ ...r, first: r.at <= window.huezaPage.firstDrawn() })));
        transferred = asked.filter((f) => !f.file.startsWith("/demo/") && fs.existsSync(path.join(opts.site, f.file)))
          .map((f) => {
            const body = fs.readFileSync(path.join(opts.site, f.file));
            return { file: f.file.slice(1), first: f.first, bytes: body.length, gzip: zlib.gzipSync(body, { level: 9 }).length };
          });
      }
      if (i === Number(opts.loads) - 1) {
        const first = await page.evaluate(() => window.huezaPage.counts());
        await page.evaluate(() => window.huezaPage.resetCounts());
        const keys = ["ArrowRight", "ArrowDown"];
        for (let k = 0; k < Number(opts.keys); k++) {
          await page.keyboard.press(keys[k % 2]);
          await page.waitForFunction(() => window.huezaPage.idle());
          await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
        }
        const times = await page.evaluate(() => window.huezaPage.keyTimes());
        report(firsts, transferred, first, times, Number(opts.keys), againsts, opts.against);
      }
      await context.close();
    }
  } finally {
    await browser.close();
    server.close();
    if (other) other.close();
    fs.rmSync(demo, { recursive: true, force: true });
  }
}

function report(firsts, transferred, shown, times, keys, againsts, against) {
  const total = transferred.reduce((a, f) => a + f.gzip, 0);
  const first = transferred.filter((f) => f.first).reduce((a, f) => a + f.gzip, 0);
  console.log("| file | bytes | gzip -9 | before the first screen |\n| --- | --- | --- | --- |");
  for (const f of transferred.sort((a, b) => b.gzip - a.gzip)) {
    console.log(`| ${f.file} | ${f.bytes} | ${f.gzip} | ${f.first ? "yes" : "no"} |`);
  }
  console.log();
  const steps = times.filter((_, i) => i % 2 === 0), moves = times.filter((_, i) => i % 2 === 1);
  const rows = [
    [`page load to the first drawn screen (goal ≤ 80 ms), ${firsts.length} loads`,
      `${median(firsts).toFixed(1)} ms median (${range(firsts)})`],
    ...(againsts.length ? [[`the same for ${against}, its loads between these`,
      `${median(againsts).toFixed(1)} ms median (${range(againsts)})`]] : []),
    ["transferred before the first screen, gzip -9 (goal ≤ 250 KB)", `${first} bytes (${(first / 1024).toFixed(0)} KB)`],
    ["everything transferred, gzip -9 (goal ≤ 450 KB)", `${total} bytes (${(total / 1024).toFixed(0)} KB)`],
    [`keydown to the canvas drawn (goal ≤ 16 ms), ${keys} keys`,
      `${median(times.map((t) => t.drawn)).toFixed(1)} ms median (${range(times.map((t) => t.drawn))})`],
    ["keydown to the next frame shown", `${median(times.map((t) => t.shown)).toFixed(1)} ms median`],
    ["cells drawn: the first screen / a value step (Frame) / a move to the next item",
      `${shown.cells} / ${median(steps.map((t) => t.cells))} / ${median(moves.map((t) => t.cells))} of 2000`],
  ];
  console.log("| What | Figure |\n| --- | --- |");
  for (const [what, figure] of rows) console.log(`| ${what} | ${figure} |`);
  // Every time here is the machine's as much as the page's.
  console.log(`\nload average of the ${require("os").cpus().length} cores during the run: ${require("os").loadavg().map((l) => l.toFixed(1)).join(" ")}`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
