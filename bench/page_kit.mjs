// What the page benchmarks share: the checkout and the command line's options, their browser, their median, the timing of a press on Table,
// the map's first drawn clusters, their child processes, the machine's load, and the century of daily means beside sqlite3.
import { spawn, spawnSync } from "node:child_process";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { CENTURY_STATION, FIRST_YEAR, LAST_YEAR } from "../tests/e2e/kit/century_hydat.mjs";
import { hexColour, near, pixelsOf } from "../tests/e2e/kit/pixels.mjs";

export const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
// The value after `name` on the command line, or the fallback.
export const option = (name, fallback) =>
  process.argv.includes(name) ? process.argv[process.argv.indexOf(name) + 1] : fallback;
const { chromium } = createRequire(import.meta.url)(path.join(repo, "web/node_modules/playwright-core"));

// Debian's Chromium, headless, drawing the map with a software WebGL.
export function launchBrowser() {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--use-angle=swiftshader", "--enable-unsafe-swiftshader"],
  });
}

// The load averages over 1, 5 and 15 minutes, as uptime gives them: printed beside the figures,
// since the machine is shared.
export const loadText = () => `load average ${os.loadavg().map((value) => value.toFixed(2)).join(", ")}`;

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// In the page's own clock, from a press on Table to its row count ("36,500 rows") on screen.
export function timeTablePress(page, countText) {
  return page.evaluate(
    (text) =>
      new Promise((resolve) => {
        const button = [...document.querySelectorAll('[role="group"][aria-label="Series view"] button')].find(
          (element) => element.textContent.trim() === "Table",
        );
        const started = performance.now();
        const check = () => {
          if ([...document.querySelectorAll(".series-table-count span")].some((span) => span.textContent.trim() === text)) {
            resolve(performance.now() - started);
          } else requestAnimationFrame(check);
        };
        button.click();
        check();
      }),
    countText,
  );
}

// A child process and its first line of standard output.
export function start(command, args, env) {
  const child = spawn(command, args, { env, stdio: ["ignore", "pipe", "inherit"] });
  const line = new Promise((resolve, reject) => {
    let text = "";
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(text.slice(0, text.indexOf("\n")));
    });
    child.on("exit", (code) => reject(new Error(`${command} ended (status ${code}) before its first line`)));
  });
  const exited = new Promise((resolve) => child.on("exit", resolve));
  return { line, stop: () => (child.kill("SIGTERM"), exited) };
}

// query_series of the century archive's whole century of discharge.
export const CENTURY_SERIES_ARGS = {
  request: {
    stationNumbers: [CENTURY_STATION],
    startDate: `${FIRST_YEAR}-01-01`,
    endDate: `${LAST_YEAR}-12-31`,
    variables: ["discharge"],
    source: "auto",
    recordType: "dailyMeans",
  },
};

// The same days as that reply carries, one row each: date, value, symbol.
const dayColumns = (prefix) => Array.from({ length: 31 }, (_, i) => `WHEN ${i + 1} THEN t.${prefix}${i + 1}`).join(" ");
export const CENTURY_SQL = `WITH RECURSIVE days(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM days WHERE n < 31)
SELECT printf('%04d-%02d-%02d', t.YEAR, t.MONTH, d.n), CASE d.n ${dayColumns("FLOW")} END, CASE d.n ${dayColumns("FLOW_SYMBOL")} END
FROM DLY_FLOWS t CROSS JOIN days d WHERE t.STATION_NUMBER = '${CENTURY_STATION}' AND d.n <= t.NO_DAYS
ORDER BY t.YEAR, t.MONTH, d.n;`;

// The whole run of a sqlite3 command line, in milliseconds.
export function timeSqlite(args) {
  const started = process.hrtime.bigint();
  const result = spawnSync("sqlite3", args, { maxBuffer: 1 << 30 });
  if (result.status !== 0) throw new Error(`sqlite3 failed: ${result.stderr}`);
  return Number(process.hrtime.bigint() - started) / 1e6;
}

// The page's mark of its first frame with stations.
export const STATIONS_DRAWN = "veltrane:stations-drawn";
// The second animation frame after that mark: a frame begins only once the one before it has been
// drawn and swapped, so the marked frame is on screen by then.
export const STATIONS_PRESENTED = "bench:stations-presented";

// Sets STATIONS_PRESENTED: given to a context's addInitScript with [STATIONS_DRAWN,
// STATIONS_PRESENTED], it runs in each page before the page's own scripts and costs the timed page
// two empty callbacks.
export function markPresented([drawn, presented]) {
  new PerformanceObserver((list, observer) => {
    if (list.getEntriesByName(drawn).length === 0) return;
    observer.disconnect();
    requestAnimationFrame(() => requestAnimationFrame(() => performance.mark(presented)));
  }).observe({ type: "mark" });
}

const CLUSTERS = ["#315e72", "#284e64", "#1c3c50"].map(hexColour);

// A screenshot of the map, read by `reader` (a page of another context: its own window, so that
// the decoding neither holds up nor hides the page being timed): whether it shows clusters, when
// it was asked for and when it came (the epoch's milliseconds), and when its reading ended; null
// while the map has no canvas.
export async function clustersDrawn(page, reader) {
  const canvas = page.locator(".map-canvas canvas");
  if ((await canvas.count()) === 0) return null;
  const box = await canvas.boundingBox();
  if (!box) return null;
  const points = [];
  for (let y = 10; y < box.height; y += 16) for (let x = 10; x < box.width; x += 16) points.push([x, y]);
  const asked = Date.now();
  const shot = await canvas.screenshot();
  const taken = Date.now();
  const colours = await pixelsOf(reader, shot, points);
  const drawn = colours.filter((rgb) => CLUSTERS.some((colour) => near(rgb, colour, 30))).length > 20;
  return { drawn, asked, taken, read: Date.now() };
}

// Both marks of a page whose context has markPresented, in the page's clock, once the second is
// set; one screenshot then must show the clusters.
export async function presentedMarks(page, reader) {
  const at = (mark) => performance.getEntriesByName(mark)[0]?.startTime;
  const presented = await (await page.waitForFunction(at, STATIONS_PRESENTED, { polling: 100, timeout: 0 })).jsonValue();
  const drawn = await page.evaluate(at, STATIONS_DRAWN);
  if (!(await clustersDrawn(page, reader))?.drawn) throw new Error(`no clusters on screen after ${STATIONS_PRESENTED}`);
  return { drawn, presented };
}
