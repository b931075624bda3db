#!/usr/bin/env node
// The station map in headless Chromium (software WebGL), with 18,500 cached stations answered by
// the fake page-side shell: from navigation to the first drawn clusters, and the time of a
// search keystroke (filtering, ranking and rendering the list). Needs a built page (dist/).
//
//   node bench/map_page.mjs [--runs N]
import path from "node:path";
import { launchBrowser, median, repo } from "./page_kit.mjs";
import { fakeBackEnd, station } from "../tests/e2e/kit/fake_back_end.mjs";
import { installFakeShell } from "../tests/e2e/kit/fake_shell.mjs";
import { routeMapServices } from "../tests/e2e/kit/map_services.mjs";
import { startPageServer } from "../tests/e2e/kit/page_server.mjs";
import { hexColour, near, pixelsOf } from "../tests/e2e/kit/pixels.mjs";

const runs = Number(process.argv[process.argv.indexOf("--runs") + 1]) || 5;
const COUNT = 18500;
const QUERIES = ["0", "05", "05a", "generated", "generated creek 1", "bc"];

// Spread over the country the way the fake upstream spreads its catalogue.
const stations = Array.from({ length: COUNT }, (_, i) =>
  station(`${String(1 + Math.floor(i / 1000) % 99).padStart(2, "0")}A${String.fromCharCode(65 + (i % 26))}${String(i % 1000).padStart(3, "0")}`, {
    name: `GENERATED CREEK NEAR POINT ${i}`,
    province: ["AB", "BC", "MB", "ON", "QC"][i % 5],
    realTime: i % 2 === 0,
    longitude: -139 + ((i * 7919) % 8000) * 0.00875,
    latitude: 42.5 + ((i * 104729) % 5000) * 0.0044,
  }),
);
const CLUSTERS = ["#315e72", "#284e64", "#1c3c50"].map(hexColour);

async function clustersDrawn(page) {
  const canvas = page.locator(".map-canvas canvas");
  if ((await canvas.count()) === 0) return false;
  const box = await canvas.boundingBox();
  const points = [];
  for (let y = 10; y < box.height; y += 16) for (let x = 10; x < box.width; x += 16) points.push([x, y]);
  const colours = await pixelsOf(page, await canvas.screenshot(), points);
  return colours.filter((rgb) => CLUSTERS.some((colour) => near(rgb, colour, 30))).length > 20;
}

async function oneRun(browser, origin) {
  const context = await browser.newContext({ viewport: { width: 1480, height: 900 } });
  await routeMapServices(context);
  const page = await context.newPage();
  await installFakeShell(page, { commands: fakeBackEnd({ cached: true, stations }).commands });
  const started = Date.now();
  await page.goto(`${origin}/`);
  while (!(await clustersDrawn(page))) await new Promise((resolve) => setTimeout(resolve, 20));
  const drawn = Date.now() - started;
  const input = page.getByRole("combobox", { name: "Search hydrometric stations" });
  await input.click();
  // React renders a discrete input event before dispatchEvent returns.
  const keystrokes = await page.evaluate((queries) => {
    const element = document.querySelector(".station-search-input-row input");
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
    return queries.map((query) => {
      const before = performance.now();
      setValue.call(element, query);
      element.dispatchEvent(new Event("input", { bubbles: true }));
      return performance.now() - before;
    });
  }, QUERIES);
  await context.close();
  return { drawn, keystrokes };
}


const server = await startPageServer(path.join(repo, "dist"));
const browser = await launchBrowser();
try {
  const results = [];
  for (let run = 0; run < runs; run++) results.push(await oneRun(browser, server.origin));
  const drawn = results.map((result) => result.drawn);
  console.log(`stations: ${COUNT}, runs: ${runs}`);
  console.log(`load to first drawn clusters (screenshot polling, an upper bound): median ${median(drawn)} ms, all ${drawn.join(", ")}`);
  QUERIES.forEach((query, i) => {
    const times = results.map((result) => result.keystrokes[i]);
    console.log(`keystroke to "${query}": median ${median(times).toFixed(1)} ms, max ${Math.max(...times).toFixed(1)} ms`);
  });
} finally {
  await browser.close();
  await server.close();
}
