#!/usr/bin/env node
// Large replies and page loads through the headless program, in headless Chromium, in
// interleaved rounds beside the sqlite3 command line on the same files:
//   - a century of daily means (query_series, 1925-2024, one station of the HYDAT archive), from
//     `invoke` to the parsed value in the page, against `sqlite3 -csv` of the same days;
//   - list_stations of 10,000 stations the same way, against `sqlite3 -json` of the cache table;
//   - a warm visit (the page's files already in the browser's cache): from navigation to the
//     first station clusters drawn on the map, found three ways in visits of their own, all in the
//     page's clock: the frame the page marks as the first to draw its stations (a lower bound: the
//     software GL still has to put it on screen); the second animation frame after that mark,
//     which begins only once the marked frame has been drawn and swapped (the figure to go by: a
//     screenshot taken then must show the clusters, or the run fails); and screenshot polling (an
//     upper bound: each poll's screenshot of the software-GL canvas costs, and a frame is seen only
//     by the first screenshot that starts after it). The poll's own cost and how much later than
//     the presented frame it sees the clusters are printed too. Also the load event, and the
//     bytes of page files that came over for the visit.
// With --baseline, a second program (say, a build of an earlier commit) runs in every round too,
// so that before and after are measured under the same load. --only warm leaves out the century
// and the station list. --trace FILE records one more marked warm visit of the first program, after
// the rounds, as a Chromium trace (its main thread, the map's worker, the GPU). Needs build/ (the
// program and the fake upstream).
//
// With --century-only, the rounds time the century alone.
//
//   node bench/page_replies.mjs [--runs N] [--binary PATH] [--baseline PATH] [--upstream PATH]
//                               [--only warm] [--trace FILE] [--century-only]
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {
  CENTURY_SERIES_ARGS, CENTURY_SQL, STATIONS_DRAWN, STATIONS_PRESENTED, clustersDrawn, launchBrowser, loadText, markPresented,
  median, option, presentedMarks, repo, start, timeSqlite,
} from "./page_kit.mjs";
import { CENTURY_DAYS, installCenturyHydat } from "../tests/e2e/kit/century_hydat.mjs";
import { MAP_HOSTS, mapServiceAnswer } from "../tests/e2e/kit/map_services.mjs";

const runs = Number(option("--runs", 7)) || 7;
const binary = option("--binary", path.join(repo, "build/src/veltrane"));
const baseline = option("--baseline", null);
const fakeUpstream = option("--upstream", path.join(repo, "build/tools/fake-upstream/fake-upstream"));
const warmOnly = option("--only", null) === "warm";
const traceFile = option("--trace", null);
const TRACE_CATEGORIES = ["devtools.timeline", "disabled-by-default-devtools.timeline", "blink.user_timing", "v8", "v8.execute", "gpu", "loading", "toplevel"];
const centuryOnly = process.argv.includes("--century-only");
const STATIONS = 10000;

const LIST_ARGS = { query: { limit: STATIONS } };

// In the page's clock: from invoke to the parsed value, and the value's length.
function timeInvoke(page, command, args) {
  return page.evaluate(
    async ([name, value]) => {
      const started = performance.now();
      const reply = await window.__VELTRANE_SHELL__.invoke(name, value);
      const ms = performance.now() - started;
      // A list's length; for a list of series, its first series' length in points.
      const series = Array.isArray(reply) && reply.length === 1 ? Object.values(reply[0]).find(Array.isArray) : null;
      return { ms, length: series ? series.length : reply.length };
    },
    [command, args],
  );
}

// How long a page that was left takes to be torn down in its renderer: a delayed task of a second.
const TEARDOWN_MS = 1500;

// The map's outside services answered through the browser's own interception, which leaves the
// HTTP cache on (routes of the test kit turn it off).
async function answerMapServices(page) {
  const session = await page.context().newCDPSession(page);
  session.on("Fetch.requestPaused", ({ requestId, request }) => {
    const { status, contentType, body } = mapServiceAnswer(request.url);
    session
      .send("Fetch.fulfillRequest", {
        requestId,
        responseCode: status,
        responseHeaders: [
          { name: "Content-Type", value: contentType },
          { name: "Access-Control-Allow-Origin", value: "*" },
        ],
        body: Buffer.from(body).toString("base64"),
      })
      .catch(() => {});
  });
  await session.send("Fetch.enable", { patterns: MAP_HOSTS.map((host) => ({ urlPattern: `${host}/*` })) });
}

// One program with its own data folder, logged in from a page of its own.
async function contestant(name, program, browser, upstream, reader) {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), "veltrane-bench-"));
  installCenturyHydat(dataDir);
  const env = { ...process.env, XDG_DATA_HOME: path.join(dataDir, "data"), XDG_CONFIG_HOME: path.join(dataDir, "config"), XDG_CACHE_HOME: path.join(dataDir, "cache") };
  const services = ["--geomet-url", `${upstream}/collections`, "--hydat-url", `${upstream}/cmc/hydrometrics/www`, "--wateroffice-url", upstream];
  const running = start(program, ["--headless", "--port", "0", ...services], env);
  const login = await running.line;
  const context = await browser.newContext({ viewport: { width: 1480, height: 900 }, locale: "en-CA" });
  await context.addInitScript(markPresented, [STATIONS_DRAWN, STATIONS_PRESENTED]);
  const page = await context.newPage();
  await answerMapServices(page);
  await page.goto(login);
  await page.locator('footer [data-status="catalogue"]').getByText(/^[1-9][\d,]* stations cached$/).waitFor({ timeout: 0 });
  while (!(await clustersDrawn(page, reader))?.drawn) await new Promise((resolve) => setTimeout(resolve, 20));
  // An earlier page may not set the mark; its visits are then timed by screenshots alone.
  const marks = await page.evaluate((name) => performance.getEntriesByName(name).length > 0, STATIONS_DRAWN);
  const origin = new URL(login).origin;
  return {
    name,
    page,
    hydat: path.join(dataDir, "data", "ca.veltrane.app", "hydat", "Hydat.sqlite3"),
    cache: path.join(dataDir, "data", "ca.veltrane.app", "veltrane-cache.sqlite3"),
    marks,
    // From navigation to the clusters drawn, in the page's clock: by the page's marks (`drawn` the
    // page's own, `presented` two frames on), or by screenshot polling, with what each poll cost;
    // the load event, and the bytes that came over.
    async warmVisit(how) {
      await page.goto("about:blank");
      // The page left behind is torn down a second later, on the main thread that the next visit
      // uses (some 150 ms of waiting on the GPU, found in a trace): the visit starts after that.
      await new Promise((resolve) => setTimeout(resolve, TEARDOWN_MS));
      await page.goto(`${origin}/`);
      const timeOrigin = await page.evaluate(() => performance.timeOrigin);
      let drawn;
      let presented;
      const polls = [];
      if (how === "marks") {
        ({ drawn, presented } = await presentedMarks(page, reader));
      } else {
        let poll;
        while (!(poll = await clustersDrawn(page, reader))?.drawn) {
          if (poll) polls.push(poll);
          await new Promise((resolve) => setTimeout(resolve, 10));
        }
        polls.push(poll);
        drawn = poll.taken - timeOrigin;
      }
      const { loaded, transferred } = await page.evaluate(() => {
        const [navigation] = performance.getEntriesByType("navigation");
        // The page's own files: not the bridge's script, event stream or fetched replies.
        const files = performance.getEntriesByType("resource").filter((entry) => {
          const url = new URL(entry.name);
          return url.origin === location.origin && !url.pathname.startsWith("/__shell/");
        });
        return { loaded: navigation.loadEventEnd, transferred: [navigation, ...files].reduce((sum, entry) => sum + entry.transferSize, 0) };
      });
      return { drawn, presented, loaded, transferred, polls };
    },
    async close() {
      await context.close();
      await running.stop();
      fs.rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

const browser = await launchBrowser();
const fake = start(fakeUpstream, ["--port", "0", "--stations", String(STATIONS)], process.env);
const contestants = [];
const reader = await (await browser.newContext()).newPage();
try {
  const upstream = await fake.line;
  contestants.push(await contestant("veltrane", binary, browser, upstream, reader));
  if (baseline) contestants.push(await contestant("baseline", baseline, browser, upstream, reader));
  const [first] = contestants;
  if (!fs.existsSync(first.cache)) throw new Error(`no cache database at ${first.cache}`);

  const loadBefore = loadText();
  const times = {};
  const note = (key, ms) => (times[key] ??= []).push(ms);
  const lengths = {};
  // One warm-up of each, then the interleaved rounds.
  for (let round = -1; round < runs; round++) {
    const keep = round >= 0 ? note : () => {};
    if (!warmOnly) {
      keep("sqlite3 -csv, century", timeSqlite(["-csv", first.hydat, CENTURY_SQL]));
      for (const c of contestants) {
        const century = await timeInvoke(c.page, "query_series", CENTURY_SERIES_ARGS);
        lengths[`${c.name} century points`] = century.length;
        keep(`${c.name} century`, century.ms);
      }
    }
    if (centuryOnly) continue;
    if (!warmOnly) {
      keep("sqlite3 -json, stations", timeSqlite(["-json", first.cache, "SELECT * FROM stations;"]));
      for (const c of contestants) {
        const list = await timeInvoke(c.page, "list_stations", LIST_ARGS);
        lengths[`${c.name} stations`] = list.length;
        keep(`${c.name} stations`, list.ms);
      }
    }
    // Each round turns the order round: the one visited first shares the machine with the page
    // the other left a moment before.
    const turn = round % 2 === 0 ? contestants : [...contestants].reverse();
    for (const c of turn) {
      const visit = await c.warmVisit("screenshot");
      keep(`${c.name} warm visit`, visit.drawn);
      keep(`${c.name} warm load event`, visit.loaded);
      lengths[`${c.name} warm visit bytes`] = visit.transferred;
      for (const poll of visit.polls) keep(`${c.name} poll, screenshot`, poll.taken - poll.asked);
      for (const poll of visit.polls) keep(`${c.name} poll, whole`, poll.read - poll.asked);
    }
    for (const c of turn) {
      if (!c.marks) continue;
      const visit = await c.warmVisit("marks");
      keep(`${c.name} warm visit, presented`, visit.presented);
      keep(`${c.name} warm visit, mark`, visit.drawn);
    }
  }
  if (traceFile && first.marks) {
    await browser.startTracing(first.page, { path: traceFile, categories: TRACE_CATEGORIES });
    await first.warmVisit("marks");
    await browser.stopTracing();
  }

  const ms = (value) => `${value.toFixed(1)} ms`;
  console.log(`century: ${CENTURY_DAYS} days; stations: ${STATIONS}; ${runs} interleaved rounds, medians`);
  console.log(`  before: ${loadBefore}; after: ${loadText()}`);
  for (const [key, values] of Object.entries(times)) console.log(`  ${key.padEnd(28)} ${ms(median(values)).padStart(10)}   all ${values.map((v) => v.toFixed(0)).join(", ")}`);
  console.log(`  lengths and bytes: ${JSON.stringify(lengths)}`);
  const csv = median(times["sqlite3 -csv, century"] ?? [NaN]);
  const json = median(times["sqlite3 -json, stations"] ?? [NaN]);
  const figure = (key) => ms(median(times[key]));
  for (const c of contestants) {
    if (centuryOnly) {
      console.log(`${c.name}: century / sqlite3 -csv ${(median(times[`${c.name} century`]) / csv).toFixed(2)}x (goal 1.0 or less)`);
      continue;
    }
    const replies = warmOnly ? "" : `century / sqlite3 -csv ${(median(times[`${c.name} century`]) / csv).toFixed(2)}x (goal 1.0 or less), ` +
      `stations / sqlite3 -json ${(median(times[`${c.name} stations`]) / json).toFixed(2)}x (goal under 0.8), `;
    const late = () => median(times[`${c.name} warm visit`]) - median(times[`${c.name} warm visit, presented`]);
    const marked = c.marks
      ? `, ${figure(`${c.name} warm visit, presented`)} presented (the figure), ${figure(`${c.name} warm visit, mark`)} by the page's mark, ` +
        `the poll ${ms(late())} later than presented`
      : "";
    console.log(`${c.name}: ${replies}warm visit ${figure(`${c.name} warm visit`)} by screenshot${marked} (goal 1,500 ms or less); ` +
      `a poll costs ${figure(`${c.name} poll, whole`)} (its screenshot ${figure(`${c.name} poll, screenshot`)})`);
  }
} finally {
  for (const c of contestants) await c.close();
  await browser.close();
  await fake.stop();
}
