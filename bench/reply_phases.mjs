#!/usr/bin/env node
// Where a century of daily means (or, with --boundary, a boundary file's reply) spends its time
// through the headless program, in headless Chromium, between `invoke` and the parsed value: until
// the page asks for the body, until that response's headers, its bytes as the page reads them (and
// as the browser's network layer saw them, through the DevTools protocol), from the last byte to
// the parse, the parse (of the whole text, or of its pieces, from the first to the last; none for
// a body whose large part is binary) and from the last byte to the value in the caller's hands.
// The page's fetch, BYOB reads and JSON.parse are wrapped to take the marks. With --baseline, a
// second program runs in every round too, so that both are measured under the same load.
//
//   node bench/reply_phases.mjs [--runs N] [--binary PATH] [--baseline PATH] [--boundary FILE]
//
// --boundary loads that file, such as bench/boundary_bench.sh's 1M-vertex EPSG:3978 shapefile,
// with load_watershed_boundary instead of the century.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { CENTURY_SERIES_ARGS, launchBrowser, loadText, median, option, repo, start } from "./page_kit.mjs";
import { installCenturyHydat } from "../tests/e2e/kit/century_hydat.mjs";

const runs = Number(option("--runs", 15)) || 15;
const binary = option("--binary", path.join(repo, "build/src/veltrane"));
const baseline = option("--baseline", null);
const boundary = option("--boundary", null);
const call = boundary
  ? ["load_watershed_boundary", { path: path.resolve(boundary) }]
  : ["query_series", CENTURY_SERIES_ARGS];
// No upstream: the century comes from the HYDAT archive alone.
const NOWHERE = "http://127.0.0.1:1";

// Marks in the page's clock, from the start of the call.
function markThePage() {
  window.__marks = [];
  const mark = (what, size) => window.__marks.push([what, performance.now() - window.__started, size]);
  const fetched = window.fetch;
  window.fetch = async (url, init) => {
    const body = String(url).startsWith("/__shell/reply/");
    if (body) mark("asked");
    const response = await fetched(url, init);
    if (body) mark("headers");
    return response;
  };
  const read = ReadableStreamBYOBReader.prototype.read;
  ReadableStreamBYOBReader.prototype.read = async function (view) {
    const chunk = await read.call(this, view);
    if (!chunk.done) mark("bytes", chunk.value.byteLength);
    return chunk;
  };
  const parse = JSON.parse;
  // The first parse of a large text, or of a piece of one, starts the parse; the last ends it.
  JSON.parse = (text, reviver) => {
    if (text.length < 10_000) return parse(text, reviver);
    if (!window.__marks.some(([name]) => name === "parsing")) mark("parsing");
    const value = parse(text, reviver);
    window.__marks = window.__marks.filter(([name]) => name !== "parsed");
    mark("parsed");
    return value;
  };
}

async function contestant(name, program, browser) {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), "veltrane-phases-"));
  installCenturyHydat(dataDir);
  const env = { ...process.env, XDG_DATA_HOME: path.join(dataDir, "data"), XDG_CONFIG_HOME: path.join(dataDir, "config"), XDG_CACHE_HOME: path.join(dataDir, "cache") };
  const services = ["--geomet-url", `${NOWHERE}/collections`, "--hydat-url", `${NOWHERE}/cmc`, "--wateroffice-url", NOWHERE];
  const running = start(program, ["--headless", "--port", "0", ...services], env);
  const context = await browser.newContext();
  const page = await context.newPage();
  // The network layer's own view of each body: its headers, and its last data.
  const network = await context.newCDPSession(page);
  const bodies = new Map();
  network.on("Network.responseReceived", ({ requestId, response, timestamp }) => {
    if (new URL(response.url).pathname.startsWith("/__shell/reply/")) bodies.set(requestId, { headers: timestamp, last: timestamp });
  });
  network.on("Network.dataReceived", ({ requestId, timestamp }) => {
    if (bodies.has(requestId)) bodies.get(requestId).last = timestamp;
  });
  await network.send("Network.enable");
  await page.goto(await running.line);
  await page.waitForFunction(() => window.__VELTRANE_SHELL__);
  await page.evaluate(markThePage);
  return {
    name,
    async phases() {
      bodies.clear();
      const { total, marks } = await page.evaluate(async ([command, args]) => {
        window.__marks = [];
        window.__started = performance.now();
        await window.__VELTRANE_SHELL__.invoke(command, args);
        return { total: performance.now() - window.__started, marks: window.__marks };
      }, call);
      const at = (what) => marks.find(([name]) => name === what)?.[1];
      const bytes = marks.filter(([name]) => name === "bytes");
      const [seen] = [...bodies.values()];
      return {
        "to the body's request": at("asked"),
        "to its headers": at("headers") - at("asked"),
        "its bytes, in the page": bytes.at(-1)[1] - at("headers"),
        "its bytes, in the network layer": seen ? (seen.last - seen.headers) * 1000 : NaN,
        "reads of its bytes": bytes.length,
        "last byte to the parse": at("parsing") - bytes.at(-1)[1],
        "the parse": at("parsed") - at("parsing"),
        "last byte to the value": total - bytes.at(-1)[1],
        "in all": total,
      };
    },
    async close() {
      await context.close();
      await running.stop();
      fs.rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

const browser = await launchBrowser();
const contestants = [];
try {
  contestants.push(await contestant("veltrane", binary, browser));
  if (baseline) contestants.push(await contestant("baseline", baseline, browser));
  const loadBefore = loadText();
  const rounds = new Map(contestants.map((c) => [c.name, []]));
  for (let round = -1; round < runs; round++) {
    for (const c of contestants) {
      const phases = await c.phases();
      if (round >= 0) rounds.get(c.name).push(phases);
    }
  }
  console.log(`${boundary ? path.basename(boundary) : "century"} through the headless program: ${runs} interleaved rounds, medians`);
  console.log(`  before: ${loadBefore}; after: ${loadText()}`);
  const names = Object.keys(rounds.get("veltrane")[0]);
  console.log(`  ${"".padEnd(34)}${contestants.map((c) => c.name.padStart(12)).join("")}`);
  for (const phase of names) {
    const cells = contestants.map((c) => median(rounds.get(c.name).map((r) => r[phase])).toFixed(1).padStart(12));
    console.log(`  ${phase.padEnd(34)}${cells.join("")}`);
  }
} finally {
  for (const c of contestants) await c.close();
  await browser.close();
}
