#!/usr/bin/env node
// Counts the GoogleTest cases of a ctest run one by one, from the XML files the executables write
// (tests/CMakeLists.txt), and prints "passed failed".
//
//   node tests/support/gtest_counts.cjs RESULTS_DIR CTEST_OUTPUT
//
// A skipped case counts as passed, as ctest counted it. A ctest test that failed while its file
// names no failing case (a crash, a leak found at exit, a time-out, no file at all) counts as one
// more failure, so that no failure goes uncounted.

"use strict";

const fs = require("node:fs");
const path = require("node:path");

// The cases of one results file: how many ran and how many of them failed.
function countCases(xml) {
  let ran = 0;
  let failed = 0;
  for (const match of xml.matchAll(/<testcase\b[^>]*?(\/?)>/g)) {
    if (!/\bstatus="run"/.test(match[0])) continue;
    ran += 1;
    if (match[1] === "/") continue;
    const end = xml.indexOf("</testcase>", match.index);
    if (xml.slice(match.index, end).includes("<failure")) failed += 1;
  }
  return { ran, failed };
}

// The names of the ctest tests listed under "The following tests FAILED:".
function failedTests(ctestOutput) {
  const start = ctestOutput.indexOf("The following tests FAILED:");
  if (start < 0) return [];
  const names = [];
  for (const line of ctestOutput.slice(start).split("\n").slice(1)) {
    const match = /^\s+\d+ - (\S+) \(/.exec(line);
    if (!match) break;
    names.push(match[1]);
  }
  return names;
}

function main() {
  const [resultsDir, ctestFile] = process.argv.slice(2);
  const counts = new Map();
  const files = fs.existsSync(resultsDir) ? fs.readdirSync(resultsDir) : [];
  for (const file of files.filter((name) => name.endsWith(".xml"))) {
    counts.set(file.slice(0, -4), countCases(fs.readFileSync(path.join(resultsDir, file), "utf8")));
  }
  let passed = 0;
  let failed = 0;
  for (const { ran, failed: failing } of counts.values()) {
    passed += ran - failing;
    failed += failing;
  }
  for (const name of failedTests(fs.readFileSync(ctestFile, "utf8"))) {
    const count = counts.get(name.replaceAll("/", "."));
    if (!count || count.failed === 0) failed += 1;
  }
  console.log(passed, failed);
}

main();
