#!/usr/bin/env node
// The largest replies a user meets, in headless Chromium through the headless program's bridge:
// query_series of five stations' daily means 1900-2025 (about 37 MB) and a GeoJSON boundary of
// 1.5 million vertices (about 37.5 MB of file), from `invoke` to the parsed value in the page,
// each alone and the two at once. Prints the reply sizes and times, and fails when any is lost.
//
//   node bench/page_large_replies.mjs [--binary PATH] [--runs N] [--boundary FILE]
//
// --boundary loads that file instead, such as bench/boundary_bench.sh's 1M-vertex EPSG:3978
// shapefile, to set the shell's figure beside ogr2ogr's.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { launchBrowser, loadText, median, option, repo, start } from "./page_kit.mjs";
import { installCenturyHydat } from "../tests/e2e/kit/century_hydat.mjs";

const binary = option("--binary", path.join(repo, "build/src/veltrane"));
const runs = Number(option("--runs", 3)) || 3;
const STATIONS = ["01AA001", "01AA002", "01AA003", "01AA004", "01AA005"];
const VERTICES = 1_500_000;

// A ring of that many vertices around Banff, as one Polygon feature.
function writeBoundary(file) {
  const points = [];
  for (let i = 0; i < VERTICES - 1; i++) {
    const angle = (2 * Math.PI * i) / (VERTICES - 1);
    points.push(`[${(-115.57 + 0.4 * Math.cos(angle)).toFixed(7)},${(51.18 + 0.25 * Math.sin(angle)).toFixed(7)}]`);
  }
  points.push(points[0]);
  const text = `{"type":"FeatureCollection","features":[{"type":"Feature","properties":{"name":"Bow"},"geometry":{"type":"Polygon","coordinates":[[${points.join(",")}]]}}]}`;
  fs.writeFileSync(file, text);
  return text.length;
}

const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), "veltrane-large-"));
installCenturyHydat(dataDir, { stations: STATIONS, firstYear: 1900, lastYear: 2025 });
const givenBoundary = option("--boundary", "");
const boundaryFile = givenBoundary || path.join(dataDir, "bow.geojson");
const boundaryBytes = givenBoundary ? fs.statSync(givenBoundary).size : writeBoundary(boundaryFile);
const env = { ...process.env, XDG_DATA_HOME: path.join(dataDir, "data") };
const nowhere = "http://127.0.0.1:1";
const running = start(binary, ["--headless", "--port", "0", "--geomet-url", `${nowhere}/collections`,
  "--hydat-url", `${nowhere}/cmc/hydrometrics/www`, "--wateroffice-url", nowhere], env);
const login = await running.line;
const browser = await launchBrowser();
const page = await (await browser.newContext()).newPage();
await page.goto(login);
await page.waitForFunction(() => window.__VELTRANE_SHELL__ !== undefined);

const series = {
  request: { stationNumbers: STATIONS, startDate: "1900-01-01", endDate: "2025-12-31", variables: ["discharge"],
    source: "auto", recordType: "dailyMeans" },
};
const calls = { series: ["query_series", series], boundary: ["load_watershed_boundary", { path: boundaryFile }] };
const timed = (names) =>
  page.evaluate(async ({ names, calls }) => {
    const shell = window.__VELTRANE_SHELL__;
    const one = async (name) => {
      const started = performance.now();
      const value = await shell.invoke(...calls[name]);
      return { name, ms: performance.now() - started, bytes: JSON.stringify(value).length };
    };
    return Promise.all(names.map(one));
  }, { names, calls });

const figures = {};
let failed = 0;
for (let run = 0; run < runs; run++) {
  for (const names of [["series"], ["boundary"], ["series", "boundary"]]) {
    const key = names.join(" + ");
    try {
      for (const { name, ms, bytes } of await timed(names)) {
        (figures[`${key}: ${name}`] ??= { bytes, ms: [] }).ms.push(ms);
      }
    } catch (error) {
      failed++;
      console.error(`${key}: ${error}`);
    }
  }
}
for (const [what, { bytes, ms }] of Object.entries(figures)) {
  console.log(`${what}: ${(bytes / 1e6).toFixed(1)} MB of JSON, median ${median(ms).toFixed(0)} ms of ${ms.length}`);
}
console.log(`boundary file ${(boundaryBytes / 1e6).toFixed(1)} MB; ${failed} lost; ${loadText()}`);
await browser.close();
await running.stop();
fs.rmSync(dataDir, { recursive: true, force: true });
process.exit(failed ? 1 : 0);
