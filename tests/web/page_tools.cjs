// What the browser test and the page figures share: a static server on 127.0.0.1 and Debian's
// chromium through puppeteer-core.
"use strict";
const fs = require("fs");
const http = require("http");
const path = require("path");
const zlib = require("zlib");

const Types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".wasm": "application/wasm",
  ".bin": "application/octet-stream", ".txt": "text/plain; charset=utf-8", ".COM": "application/octet-stream" };

// Serves the files under each root (the first that has the path); `gzip` counts what a server
// that compresses would send. Resolves once listening on a free port.
function serve(...roots) {
  const server = http.createServer((req, res) => {
    let name = decodeURIComponent(new URL(req.url, "http://127.0.0.1").pathname);
    if (name.endsWith("/")) name += "index.html";
    for (const root of roots) {
      const file = path.join(root, path.normalize(name));
      if (!file.startsWith(path.resolve(root) + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) continue;
      const body = fs.readFileSync(file);
      res.writeHead(200, { "Content-Type": Types[path.extname(file)] || "application/octet-stream",
        "Last-Modified": fs.statSync(file).mtime.toUTCString(), "Cache-Control": "no-store" });
      res.end(body);
      return;
    }
    res.writeHead(404);
    res.end();
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// Debian's chromium, headless; the sandbox is off only for root, where chromium refuses it.
function launch(puppeteerDir) {
  const puppeteer = require(path.join(puppeteerDir, "node_modules", "puppeteer-core"));
  const args = ["--no-first-run", "--no-default-browser-check", "--disable-extensions"];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  return puppeteer.launch({ executablePath: "/usr/bin/chromium", headless: true, args });
}

// The page and each file it asked for, as the root's files compressed, split by whether the
// page asked for it before its first screen.
async function transfers(page, root) {
  const asked = await page.evaluate(() => [{ name: location.href, startTime: 0 },
    ...performance.getEntriesByType("resource")].map((r) => ({ file: new URL(r.name).pathname, at: r.startTime }))
    .map((r) => ({ ...r, first: r.at <= window.huezaPage.firstDrawn() })));
  return asked.filter((f) => !f.file.startsWith("/demo/") && fs.existsSync(path.join(root, f.file)))
    .map((f) => {
      const body = fs.readFileSync(path.join(root, f.file));
      return { file: f.file.slice(1), first: f.first, bytes: body.length, gzip: zlib.gzipSync(body, { level: 9 }).length };
    });
}

module.exports = { serve, launch, transfers };
