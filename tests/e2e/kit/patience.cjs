// How long the end-to-end and window tests wait before they call a step hung. Every limit they
// wait with goes through patient(), so one factor stretches them all on a slow or busy machine:
//
//   VELTRANE_TEST_PATIENCE=10 node tests/e2e/run ...
//
// A limit only ends a hung test; a condition that comes true early ends the wait early, so a
// generous factor costs nothing on a quick machine. The limits are written for an idle machine and
// stretched four times by default, which holds on two shared, busy cores; the factor (default 1,
// as for the C++ suites) stretches them further.
// Plain CommonJS, so that the runners can require it and the test modules import it.

"use strict";

const BUSY_MARGIN = 4;

function factor() {
  const text = process.env.VELTRANE_TEST_PATIENCE;
  if (text === undefined || text === "") return 1;
  const value = Number(text);
  if (!Number.isFinite(value) || value <= 0) {
    throw new Error(`VELTRANE_TEST_PATIENCE must be a positive number, not ${JSON.stringify(text)}`);
  }
  return value;
}

const FACTOR = factor();

// A limit of ms on an idle machine, stretched for a busy one and by the factor.
function patient(ms) {
  return Math.round(ms * BUSY_MARGIN * FACTOR);
}

module.exports = { patient, factor: FACTOR };
