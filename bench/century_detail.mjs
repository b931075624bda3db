#!/usr/bin/env node
// A century of daily means from HYDAT through the headless program, in headless Chromium: from
// committing the range 1925-2024 to the chart drawn over its plot area, and from the press on
// Table to the table's row count shown. Needs the program and the fake upstream built (build/),
// which lists the station; HYDAT holds its century.
//
//   node bench/century_detail.mjs [--runs N] [--binary PATH] [--upstream PATH]
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { launchBrowser, median, option, repo, start, timeTablePress } from "./page_kit.mjs";
import { CENTURY_DAYS, CENTURY_STATION, installCenturyHydat } from "../tests/e2e/kit/century_hydat.mjs";

const runs = Number(option("--runs", 5)) || 5;
const binary = option("--binary", path.join(repo, "build/src/veltrane"));
const fakeUpstream = option("--upstream", path.join(repo, "build/tools/fake-upstream/fake-upstream"));
const LABEL = `discharge series, ${CENTURY_DAYS} points`;

function startProgram(dataDir, upstream) {
  const env = { ...process.env, XDG_DATA_HOME: path.join(dataDir, "data"), XDG_CONFIG_HOME: path.join(dataDir, "config"), XDG_CACHE_HOME: path.join(dataDir, "cache") };
  const services = ["--geomet-url", `${upstream}/collections`, "--hydat-url", `${upstream}/cmc/hydrometrics/www`, "--wateroffice-url", upstream];
  return start(binary, ["--headless", "--port", "0", ...services], env);
}

async function setDate(page, id, value) {
  await page.locator(id).fill(value);
  await page.locator(id).press("Enter");
}

// In the page's clock: from the Enter that commits the range to the drawn century.
async function commitAndDraw(page) {
  await page.evaluate((label) => {
    const input = document.querySelector("#hydro-chart-start");
    input.addEventListener(
      "keydown",
      () => {
        const started = performance.now();
        new MutationObserver((_, observer) => {
          const svg = document.querySelector(`.chart-canvas .chart-fallback[aria-label="${label}"]`);
          if (svg && svg.getAttribute("viewBox") !== "0 0 1000 280") {
            window.__centuryDrawnMs = performance.now() - started;
            observer.disconnect();
          }
        }).observe(document, { subtree: true, childList: true, attributes: true });
      },
      { once: true },
    );
  }, LABEL);
  await page.locator("#hydro-chart-start").press("Enter");
  await page.waitForFunction(() => window.__centuryDrawnMs !== undefined, null, { timeout: 0 });
  return page.evaluate(() => window.__centuryDrawnMs);
}

async function oneRun(browser, upstream) {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), "veltrane-bench-"));
  installCenturyHydat(dataDir);
  const program = startProgram(dataDir, upstream);
  try {
    const login = await program.line;
    const context = await browser.newContext({ viewport: { width: 1480, height: 900 } });
    const page = await context.newPage();
    await page.goto(login);
    // The first load fills the station catalogue from the fake upstream; the station needs it.
    await page.locator('footer [data-status="catalogue"]').getByText(/^[1-9][\d,]* stations cached$/).waitFor({ timeout: 0 });
    // A fresh load, not a change of the hash alone, so that the page reads the station from it.
    await page.goto("about:blank");
    await page.goto(`${new URL(login).origin}/#station=${CENTURY_STATION}`);
    await page.locator(".station-detail-rail").getByText("1925–2024 · 100 yr").waitFor({ timeout: 0 });
    await setDate(page, "#hydro-chart-end", "2024-12-31");
    await page.locator("#hydro-chart-start").fill("1925-01-01");
    const drawn = await commitAndDraw(page);
    const table = await timeTablePress(page, `${CENTURY_DAYS.toLocaleString("en-US")} rows`);
    await context.close();
    return { drawn, table };
  } finally {
    await program.stop();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

const ms = (value) => `${value.toFixed(0)} ms`;

const browser = await launchBrowser();
const fake = start(fakeUpstream, ["--port", "0"], process.env);
try {
  const upstream = await fake.line;
  const results = [];
  for (let run = 0; run < runs; run++) results.push(await oneRun(browser, upstream));
  const of = (key) => results.map((result) => result[key]);
  console.log(`days: ${CENTURY_DAYS}, runs: ${runs}`);
  console.log(`range committed to drawn chart: median ${ms(median(of("drawn")))}, all ${of("drawn").map(ms).join(", ")}`);
  console.log(`Table pressed to rows shown: median ${ms(median(of("table")))}, all ${of("table").map(ms).join(", ")}`);
} finally {
  await browser.close();
  await fake.stop();
}
