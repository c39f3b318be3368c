// FAT disk images for the PC-98 runs, made with dosfstools and mtools and read back with them.
"use strict";
const fs = require("fs");
const path = require("path");
const { execFileSync } = require("child_process");

function tool(name, pkg) {
  for (const dir of [...(process.env.PATH ?? "").split(":"), "/usr/sbin", "/sbin"]) {
    const p = path.join(dir, name);
    if (dir && fs.existsSync(p)) return p;
  }
  throw new Error(`${name} not found (Debian package ${pkg})`);
}
let mcopy, mmd, mattrib;
const MCOPY = () => (mcopy ??= tool("mcopy", "mtools"));
const MMD = () => (mmd ??= tool("mmd", "mtools"));
const MATTRIB = () => (mattrib ??= tool("mattrib", "mtools"));

// An old date and time, so that a kept stamp cannot be told from a new one by accident.
const Stamp = new Date(1995, 5, 15, 12, 34, 56);  // local time, as mcopy -m keeps it

// A 1.44 MB image holding files: { NAME: hostPath | Buffer }, each dated Stamp. "DIR/NAME" goes
// into a directory, made first; readOnly lists names that get the read-only attribute.
function makeImage(img, files, { readOnly = [] } = {}) {
  makeVolume("img", img);
  putFiles(img, files, { readOnly });
}

function putFiles(img, files, { readOnly = [] } = {}) {
  const staging = img + ".files";
  fs.rmSync(staging, { recursive: true, force: true });
  fs.mkdirSync(staging);
  const made = new Set();
  for (const [name, from] of Object.entries(files)) {
    const p = path.join(staging, name);
    const dir = path.dirname(name);
    if (dir !== "." && !made.has(dir)) {
      made.add(dir);
      fs.mkdirSync(path.join(staging, dir), { recursive: true });
      execFileSync(MMD(), ["-i", img, `::${dir}`]);
    }
    fs.writeFileSync(p, Buffer.isBuffer(from) ? from : fs.readFileSync(from));
    fs.utimesSync(p, Stamp, Stamp);
    execFileSync(MCOPY(), ["-m", "-i", img, p, `::${name}`]);
  }
  for (const name of readOnly) execFileSync(MATTRIB(), ["-i", img, "+r", `::${name}`]);
}

const diskImage = (args) => execFileSync("python3", [path.join(__dirname, "disk_image.py"), ...args], { encoding: "latin1" });

// A container around FAT volumes, by the writer the kit uses (tools/pc98/disk_image.py: the
// kinds and options are its own). Returns each volume's byte offset in the image.
function writeImage(kind, img, volumes, options = []) {
  return diskImage([kind, img, ...volumes, ...options]).trim().split("\n").map(Number);
}

// The FAT volume a kind of image holds, made anew by the same writer (its mkfs.fat arguments are
// kept there): options such as ["--cylinders", "150"] for a hard disk's partition.
function makeVolume(kind, volume, options = []) {
  diskImage(["volume", kind, volume, ...options]);
  return volume;
}

// A PC-98 hard-disk image (.hdi, or kind "raw": the disk as dd dumps it) of 512-byte sectors, 8 heads, 17 sectors, with one FAT16 MS-DOS
// partition of 1024-byte logical sectors from cylinder 1 to the last, as PC-98 MS-DOS and
// DOSBox-X's IMGMAKE lay it out; files as makeImage takes them. Returns the partition's byte
// offset in the image, for mtools' IMAGE@@OFFSET.
function makeHardDisk(img, files, { cylinders = 151, kind = "hdi" } = {}) {
  const part = makeVolume(kind, img + ".part", ["--cylinders", String(cylinders - 1)]);
  putFiles(part, files);
  const [offset] = writeImage(kind, img, [part]);
  fs.rmSync(part);
  return offset;
}

// The root directory's files: NAME -> { time, date, size } as DOS keeps them.
function rootEntries(img) {
  const b = fs.readFileSync(img);
  const bps = b.readUInt16LE(11), reserved = b.readUInt16LE(14), fats = b[16];
  const entries = b.readUInt16LE(17), perFat = b.readUInt16LE(22);
  const start = (reserved + fats * perFat) * bps;
  const out = {};
  for (let i = 0; i < entries; i++) {
    const e = b.subarray(start + 32 * i, start + 32 * i + 32);
    if (e[0] === 0) break;
    if (e[0] === 0xe5 || e[11] === 0x0f || (e[11] & 0x08)) continue;  // deleted, long name, label
    const base = e.toString("latin1", 0, 8).trimEnd(), ext = e.toString("latin1", 8, 11).trimEnd();
    out[ext ? `${base}.${ext}` : base] = { time: e.readUInt16LE(22), date: e.readUInt16LE(24), size: e.readUInt32LE(28) };
  }
  return out;
}

// A file's bytes from the image, or null when it is not there.
function readBack(img, name) {
  try {
    return execFileSync(MCOPY(), ["-n", "-i", img, `::${name}`, "-"], { stdio: ["ignore", "pipe", "ignore"] });
  } catch {
    return null;
  }
}

// Lines of a batch file, CR LF, without echo.
const batchFile = (lines) => Buffer.from(["@ECHO OFF", ...lines, ""].join("\r\n"), "latin1");

// The emulator's start-up: C: is its working folder (marker files), A: the image, then RUN.BAT.
const Autoexec = ["@echo off", "mount c .", "imgmount a fd.img -t floppy", "a:", "call RUN.BAT", "echo end > C:\\DONE.TXT"];

module.exports = { tool, makeImage, makeHardDisk, makeVolume, putFiles, writeImage, Stamp, rootEntries, readBack, batchFile, Autoexec };
