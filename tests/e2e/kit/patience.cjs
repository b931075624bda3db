// How long the end-to-end and window tests wait before they call a step hung. Every limit they
// wait with goes through patient(), so one factor stretches them all on a slow or busy machine:
//
//   VELTRANE_TEST_PATIENCE=10 node tests/e2e/run ...
//
// A limit only ends a hung test; a condition that comes true early ends the wait early, so a
// generous factor costs nothing on a quick machine. The default holds on two shared, busy cores.
// Plain CommonJS, so that the runners can require it and the test modules import it.

"use strict";

const DEFAULT_FACTOR = 4;

function factor() {
  const text = process.env.VELTRANE_TEST_PATIENCE;
  if (text === undefined || text === "") return DEFAULT_FACTOR;
  const value = Number(text);
  if (!Number.isFinite(value) || value <= 0) {
    throw new Error(`VELTRANE_TEST_PATIENCE must be a positive number, not ${JSON.stringify(text)}`);
  }
  return value;
}

const FACTOR = factor();

// A limit of ms on an idle machine, stretched by the factor.
function patient(ms) {
  return Math.round(ms * FACTOR);
}

module.exports = { patient, factor: FACTOR };
