// Disk images for the page's tests, as tests/disk/DiskImages.h makes them: volumes by Debian's
// dosfstools and mtools, their containers by the writer the kit uses; and the looks after a
// write: fsck.fat, mtools, the bytes outside the target's clusters.
"use strict";
const fs = require("fs");
const path = require("path");
const { spawnSync } = require("child_process");
const { writeImage, makeVolume } = require("../../tools/pc98/disk.cjs");

const env = { ...process.env, MTOOLS_SKIP_CHECK: "1", MTOOLS_NO_VFAT: "1" };
function run(command, args) {
  const r = spawnSync(command, args, { env, encoding: "latin1" });
  if (r.status !== 0) throw new Error(`${command} ${args.join(" ")}: ${r.status}: ${r.stdout}${r.stderr}`);
  return r.stdout;
}

// A 2HD floppy volume (.hdm is the raw disk), FAT12 of 1024-byte sectors.
function newFloppy(file) {
  makeVolume("hdm", file);
  return { file, offset: 0 };
}

// A FAT16 partition of 1024-byte logical sectors, as PC-98 MS-DOS makes it, to sit at cylinder 1.
function newPartition(file, cylinders, clusterSectors = 2) {
  return makeVolume("hdi", file, ["--cylinders", String(cylinders), "--cluster-sectors", String(clusterSectors)]);
}

// Puts bytes at a path of the volume, making its directories.
function put(volume, at, bytes, offset = 0) {
  const host = `${volume}.put`;
  fs.writeFileSync(host, bytes);
  const image = offset ? `${volume}@@${offset}` : volume;
  for (let slash = at.indexOf("/", 1); slash > 0; slash = at.indexOf("/", slash + 1)) {
    if (spawnSync("mdir", ["-i", image, `::${at.slice(0, slash)}`], { env }).status !== 0) run("mmd", ["-i", image, `::${at.slice(0, slash)}`]);
  }
  run("mcopy", ["-i", image, host, `::${at}`]);
  fs.rmSync(host);
}

// The hard disk (.hdi, .vhd ...) around one partition volume file, which goes: the volume is
// copied in at its place, sparse.
function wrapHard(volume, file, kind = "hdi") {
  const size = fs.statSync(volume).size;
  const [offset] = writeImage(kind, file, [volume]);
  fs.rmSync(volume);
  return { file, offset, size };
}

// A 2HD floppy file in a container whose volume lies whole behind its header (NFD, Virtual98 ...).
function floppyIn(kind, raw, file, writeProtect = 0) {
  const [offset] = writeImage(kind, file, [raw], ["--write-protect", String(writeProtect)]);
  return { file, offset, size: fs.statSync(raw).size };
}

// A D88 of a 2HD floppy file, its sectors kept out of order as emulators do; writeProtect is its
// write-protect byte.
function d88From(raw, file, writeProtect) {
  writeImage("d88", file, [raw], ["--name", "HUEZA TEST", "--interleave", "--write-protect", String(writeProtect)]);
  return { file, offset: 0, size: fs.statSync(file).size };
}

// Where two images of one disk differ but in the date and time of a directory entry of the same
// name (each side stamps what it writes with its own clock): the offsets left.
function apartFromStamps(disk, a, b) {
  const left = [];
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    if (a[i] === b[i]) continue;
    const field = (i - disk.offset) % 32, entry = i - field;
    const stamp = (field >= 13 && field <= 19) || (field >= 22 && field <= 25);
    if (!stamp || a.compare(b, entry, entry + 12, entry, entry + 12) !== 0) left.push(i);
  }
  return left;
}

// The volume of a disk (a file of its own) for fsck.fat and mtools.
function extract(disk, file, out) {
  const bytes = fs.readFileSync(file);
  const size = disk.size || bytes.length - disk.offset;
  fs.writeFileSync(out, bytes.subarray(disk.offset, disk.offset + size));
  return out;
}
const fsckClean = (volume) => spawnSync("fsck.fat", ["-n", volume], { encoding: "latin1" });
const mtype = (volume, at) => spawnSync("mtype", ["-i", volume, `::${at}`], { env }).stdout;
// The bytes of the image that the file's clusters hold, by mshowfat's runs.
function clusterRanges(disk, volume, at) {
  const fat = fs.readFileSync(volume);
  const sector = fat.readUInt16LE(11), perCluster = fat[13], reserved = fat.readUInt16LE(14), fats = fat[16];
  const rootEntries = fat.readUInt16LE(17), fatSectors = fat.readUInt16LE(22);
  const data = (reserved + fats * fatSectors + Math.ceil((rootEntries * 32) / sector)) * sector;
  const out = run("mshowfat", ["-i", volume, `::${at}`]).slice(at.length + 2);
  const ranges = [];
  for (const m of out.matchAll(/<(\d+)(?:-(\d+))?>/g)) {
    const from = Number(m[1]), to = Number(m[2] || m[1]);
    const start = disk.offset + data + (from - 2) * sector * perCluster;
    ranges.push([start, start + (to - from + 1) * sector * perCluster]);
  }
  return ranges;
}

module.exports = { newFloppy, newPartition, put, wrapHard, floppyIn, d88From, apartFromStamps, extract, fsckClean, mtype, clusterRanges };
