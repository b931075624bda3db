#!/usr/bin/env node
// The station map in headless Chromium (software WebGL), with 18,500 cached stations answered by
// the fake page-side shell: from navigation to the first drawn clusters, in the page's clock, by
// the page's mark, by the second frame after it (on screen by then: the figure to go by) and by
// screenshot polling (an upper bound), in visits of their own; and the time of a search keystroke
// (filtering, ranking and rendering the list). Needs a built page (dist/).
//
//   node bench/map_page.mjs [--runs N]
import path from "node:path";
import { clustersDrawn, launchBrowser, markPresented, median, presentedMarks, repo, STATIONS_DRAWN, STATIONS_PRESENTED } from "./page_kit.mjs";
import { fakeBackEnd, station } from "../tests/e2e/kit/fake_back_end.mjs";
import { installFakeShell } from "../tests/e2e/kit/fake_shell.mjs";
import { routeMapServices } from "../tests/e2e/kit/map_services.mjs";
import { startPageServer } from "../tests/e2e/kit/page_server.mjs";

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
// One visit in a context of its own, timed by the marks or by screenshots; then the keystrokes.
async function oneRun(browser, origin, reader, how) {
  const context = await browser.newContext({ viewport: { width: 1480, height: 900 } });
  await routeMapServices(context);
  await context.addInitScript(markPresented, [STATIONS_DRAWN, STATIONS_PRESENTED]);
  // Online only, as a user who answered the first-run dialog: it would cover the map and the search.
  await context.addInitScript(() => localStorage.setItem("veltrane-hydat-online-only", "true"));
  const page = await context.newPage();
  await installFakeShell(page, { commands: fakeBackEnd({ cached: true, stations }).commands });
  await page.goto(`${origin}/`);
  let times;
  if (how === "marks") times = await presentedMarks(page, reader);
  else {
    let poll;
    while (!(poll = await clustersDrawn(page, reader))?.drawn) await new Promise((resolve) => setTimeout(resolve, 20));
    times = { screenshot: poll.taken - (await page.evaluate(() => performance.timeOrigin)) };
  }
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
  return { ...times, keystrokes };
}


const server = await startPageServer(path.join(repo, "dist"));
const browser = await launchBrowser();
try {
  const reader = await (await browser.newContext()).newPage();
  const results = [];
  for (let run = 0; run < runs; run++) {
    results.push(await oneRun(browser, server.origin, reader, "marks"));
    results.push(await oneRun(browser, server.origin, reader, "screenshot"));
  }
  console.log(`stations: ${COUNT}, runs: ${runs}`);
  const ways = [["presented", "the second frame after the mark, the figure"], ["drawn", "the page's mark"], ["screenshot", "screenshot polling, an upper bound"]];
  for (const [key, what] of ways) {
    const all = results.map((result) => result[key]).filter((value) => value !== undefined);
    console.log(`load to first drawn clusters (${what}): median ${median(all).toFixed(0)} ms, all ${all.map((v) => v.toFixed(0)).join(", ")}`);
  }
  QUERIES.forEach((query, i) => {
    const times = results.map((result) => result.keystrokes[i]);
    console.log(`keystroke to "${query}": median ${median(times).toFixed(1)} ms, max ${Math.max(...times).toFixed(1)} ms`);
  });
} finally {
  await browser.close();
  await server.close();
}
