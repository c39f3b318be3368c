// What the Node test drivers share: checks that collect their failures and say where files differ.
"use strict";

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
}

module.exports = { Check };
