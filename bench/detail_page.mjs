#!/usr/bin/env node
// The station detail panel in headless Chromium against the fake page-side shell, with a century
// of daily means (36,500) and its table. Needs a built page (dist/). Prints, as medians over the
// runs:
//   - from the panel's first drawing to the chart drawn over its plot area, and the part of it
//     after the series arrived;
//   - from the press on Table to the table's row count shown (the rows' texts are made then);
//   - the frames while the century's table scrolls through in steps of 900 px: their median, the
//     worst, and how many took over 50 ms.
//
// With --baseline, a second built page (say, the dist/ of an earlier commit) runs in every round
// too, so that before and after are measured under the same load.
//
//   node bench/detail_page.mjs [--runs N] [--dist DIR] [--baseline DIR] [--only scroll]
import path from "node:path";
import { launchBrowser, loadText, median, option, repo, timeTablePress } from "./page_kit.mjs";
import { station } from "../tests/e2e/kit/fake_back_end.mjs";
import { installFakeShell } from "../tests/e2e/kit/fake_shell.mjs";
import { dailySeries, hourlyPreview, hydroBackEnd } from "../tests/e2e/kit/hydro_series.mjs";
import { routeMapServices } from "../tests/e2e/kit/map_services.mjs";
import { startPageServer } from "../tests/e2e/kit/page_server.mjs";

const runs = Number(option("--runs", 5)) || 5;
const dist = option("--dist", path.join(repo, "dist"));
const baseline = option("--baseline", null);
const scrollOnly = option("--only", null) === "scroll";
const STATION = "05BH004";
const STORAGE = { "veltrane-hydat-online-only": "true" };

function backEnd(days) {
  const series = dailySeries(STATION, "1925-01-01", days);
  return hydroBackEnd({
    stations: [station(STATION, { name: "BOW RIVER AT CALGARY", realTime: true })],
    coverage: { [STATION]: { stationNumber: STATION, discharge: { yearFrom: 1925, yearTo: 2024, recordLength: 100 }, level: null } },
    series: () => series,
    preview: (stationNumber) => hourlyPreview(stationNumber, 48),
  }).commands;
}

// Marks, in the page's clock, the panel's first drawing, the chart's host and the drawn overlay.
function watchChart() {
  const marks = (window.__chartMarks = {});
  new MutationObserver(() => {
    if (marks.open === undefined && document.querySelector(".data-panel")) marks.open = performance.now();
    if (marks.answered === undefined && document.querySelector(".chart-canvas")) marks.answered = performance.now();
    const svg = document.querySelector(".chart-canvas .chart-fallback");
    if (marks.drawn === undefined && svg && svg.getAttribute("viewBox") !== "0 0 1000 280") marks.drawn = performance.now();
  }).observe(document, { subtree: true, childList: true, attributes: true });
}

async function openPanel(browser, origin, days) {
  const context = await browser.newContext({ viewport: { width: 1480, height: 900 }, locale: "en-CA" });
  await routeMapServices(context);
  const page = await context.newPage();
  await page.goto(`${origin}/__kit/blank`);
  await page.evaluate((entries) => Object.entries(entries).forEach(([key, value]) => localStorage.setItem(key, value)), STORAGE);
  await installFakeShell(page, { commands: backEnd(days) });
  await page.addInitScript(watchChart);
  await page.goto(`${origin}/#station=${STATION}`);
  await page.waitForFunction(() => window.__chartMarks.drawn !== undefined, null, { timeout: 0 });
  return { context, page };
}

async function century(browser, origin) {
  const { context, page } = await openPanel(browser, origin, 36500);
  const marks = await page.evaluate(() => window.__chartMarks);
  const table = await timeTablePress(page, "36,500 rows");
  await context.close();
  return { total: marks.drawn - marks.open, draw: marks.drawn - marks.answered, table };
}

async function scrolling(browser, origin) {
  const { context, page } = await openPanel(browser, origin, 36500);
  await timeTablePress(page, "36,500 rows");
  const frames = await page.locator(".series-table-scroll").evaluate(async (element) => {
    const times = [];
    let last = performance.now();
    for (let top = 0; top < element.scrollHeight; top += 900) {
      element.scrollTop = top;
      await new Promise((resolve) => requestAnimationFrame(resolve));
      const now = performance.now();
      times.push(now - last);
      last = now;
    }
    return times;
  });
  await context.close();
  return frames;
}

const ms = (value) => `${value.toFixed(0)} ms`;

const pages = [{ name: "page", server: await startPageServer(dist) }];
if (baseline) pages.push({ name: "baseline", server: await startPageServer(baseline) });
const browser = await launchBrowser();
try {
  const loadBefore = loadText();
  for (const page of pages) Object.assign(page, { results: [], frames: [] });
  for (let run = 0; run < runs; run++) {
    for (const page of pages) {
      if (!scrollOnly) page.results.push(await century(browser, page.server.origin));
      page.frames.push(...(await scrolling(browser, page.server.origin)));
    }
  }
  console.log(`runs: ${runs}, interleaved; before: ${loadBefore}; after: ${loadText()}`);
  for (const { name, results, frames } of pages) {
    const of = (key) => results.map((result) => result[key]);
    if (!scrollOnly) {
      console.log(`${name}: 36,500 daily means: open to drawn chart median ${ms(median(of("total")))}, all ${of("total").map(ms).join(", ")}`);
      console.log(`${name}:   of which answer to drawn chart median ${ms(median(of("draw")))}`);
      console.log(`${name}: 36,500 daily means: Table pressed to rows shown median ${ms(median(of("table")))}, all ${of("table").map(ms).join(", ")}`);
    }
    const long = frames.filter((frame) => frame > 50).length;
    console.log(
      `${name}: 36,500-row table scroll: ${frames.length} frames, median ${median(frames).toFixed(1)} ms, ` +
        `worst ${Math.max(...frames).toFixed(1)} ms, ${long} over 50 ms (goal: none)`,
    );
  }
} finally {
  await browser.close();
  for (const page of pages) await page.server.close();
}
