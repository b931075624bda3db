// The runners' list of their slowest tests, so that a test growing slow shows in every run.

"use strict";

const COUNT = 5;

// Prints the slowest of results ({name, ms}), slowest first; results without a time are skipped.
function printSlowest(results) {
  const timed = results.filter((result) => typeof result.ms === "number").sort((a, b) => b.ms - a.ms);
  if (timed.length === 0) return;
  console.log(`slowest ${Math.min(COUNT, timed.length)}:`);
  for (const { name, ms } of timed.slice(0, COUNT)) console.log(`  ${(ms / 1000).toFixed(1).padStart(6)} s  ${name}`);
}

module.exports = { printSlowest };
