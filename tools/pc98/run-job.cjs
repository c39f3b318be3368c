// One emulator session from a job file, for tests and tools that run several at once:
//   node --experimental-wasm-jspi run-job.cjs JOB.json
// The job (see emulator.cjs) names its input files by host path ("from"); the read-back files,
// the screenshots (PNG) and result.json (timings, or the error) go into the job's "out" folder.
"use strict";
const fs = require("fs");
const path = require("path");
const { runSession, encodePng } = require("./emulator.cjs");

async function main() {
  const job = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
  fs.mkdirSync(job.out, { recursive: true });
  const files = job.files.map((f) => ({ path: f.path, contents: new Uint8Array(fs.readFileSync(f.from)) }));
  const result = { ok: false };
  try {
    const r = await runSession(job.emulators, { ...job, files });
    for (const [name, bytes] of Object.entries(r.files)) fs.writeFileSync(path.join(job.out, name), bytes);
    for (const [label, shot] of Object.entries(r.shots)) fs.writeFileSync(path.join(job.out, `${label}.png`), encodePng(shot));
    if (r.finalShot) fs.writeFileSync(path.join(job.out, "final.png"), encodePng(r.finalShot));
    fs.writeFileSync(path.join(job.out, "stdout.txt"), r.stdout);
    Object.assign(result, { ok: true, ms: r.ms });
  } catch (err) {
    result.error = String(err.message ?? err);
    if (err.shot) fs.writeFileSync(path.join(job.out, "final.png"), encodePng(err.shot));
  }
  fs.writeFileSync(path.join(job.out, "result.json"), JSON.stringify(result, null, 1));
  // The emulator's runtime keeps timers alive after exit(); the session is over.
  process.exit(result.ok ? 0 : 1);
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
