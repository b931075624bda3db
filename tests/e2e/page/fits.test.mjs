// The header, the detail panel and the retrieval panel at the window's smallest size, at common
// screen sizes and at 200% text, both as a screen of twice the device scale gives it and as a
// page zoomed twice by CSS (large text or the browser's zoom): every control lies in view or
// inside a scrolling box of its own panel, the detail panel's cards hold their content, the
// retrieval set keeps several rows in view, a long export keeps its progress and its cancel
// button in view, and the station just opened lies well inside the part of the map left clear.
import assert from "node:assert/strict";
import { deferred } from "../kit/fake_shell.mjs";
import { climateStation, fakeBackEnd, station, swobPreview } from "../kit/fake_back_end.mjs";
import { dailySeries, hydroBackEnd, hydroPoint } from "../kit/hydro_series.mjs";
import { patient, until } from "../kit/waiting.mjs";

const SHOTS = process.env.VELTRANE_SHOTS ?? null;
const eventually = (check, what) => until(check, patient(10_000), what, 100);

// CSS sizes: twice the device scale on a 1366 x 768 screen leaves a page of 683 x 384. A page
// zoomed by CSS keeps the window's width for its media queries and lays out at twice the size.
const SIZES = [
  { name: "1100x700", width: 1100, height: 700 },
  { name: "1366x768", width: 1366, height: 768 },
  { name: "1920x1080", width: 1920, height: 1080 },
  { name: "1366x768-200pct", width: 683, height: 384 },
  { name: "1366x768-zoom200", width: 1366, height: 768, zoom: 2 },
  { name: "1100x700-zoom200", width: 1100, height: 700, zoom: 2 },
];
// Rows of the retrieval set a user sees at once, scrolled to them: fewer is no list to work in.
const LEAST_ROWS = 3;
const NUMBERS = Array.from({ length: 14 }, (_, i) => `01AA${String(i + 13).padStart(3, "0")}`);

// The page's layout at twice the device scale is that of a window half as wide and high in CSS
// pixels; a CSS zoom is set on the root as a browser's text zoom sets it.
async function resize(page, { width, height, zoom = 1 }) {
  await page.setViewportSize({ width, height });
  await page.evaluate((factor) => (document.documentElement.style.zoom = factor === 1 ? "" : String(factor)), zoom);
}

// Run in the page: how many rows of the retrieval set a user sees at once, the list scrolled to
// the top of its panel's scrolling box: the rows whose middle is not covered or cut off. The box
// goes back to where it was.
function visibleStationRows() {
  const list = document.querySelector(".retrieval-station-list");
  if (!list) return 0;
  let scroller = list.parentElement;
  while (scroller && scroller !== document.body && !["auto", "scroll"].includes(getComputedStyle(scroller).overflowY)) {
    scroller = scroller.parentElement;
  }
  const before = scroller.scrollTop;
  // Client rectangles are in the zoomed page's pixels, scroll offsets in the box's own.
  const scale = scroller.offsetHeight / scroller.getBoundingClientRect().height;
  scroller.scrollTop += (list.getBoundingClientRect().top - scroller.getBoundingClientRect().top) * scale;
  const seen = [...list.querySelectorAll(".retrieval-station-row")].filter((row) => {
    const box = row.getBoundingClientRect();
    const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return top !== null && row.contains(top);
  }).length;
  scroller.scrollTop = before;
  return seen;
}

// Run in the page: the controls under `selector` that lie outside the box they are drawn in (the
// window, or the nearest scrolling box of their panel) and that no scrolling inside that panel
// brings into view.
function unreachable([selector]) {
  const panels = [...document.querySelectorAll(selector)];
  const missing = [];
  for (const panel of panels) {
    for (const control of panel.querySelectorAll("button, input, [role='button']")) {
      const box = control.getBoundingClientRect();
      if (box.width === 0 && box.height === 0) continue;
      // A select's hidden form input is no control a user reaches.
      if (control.closest("[aria-hidden='true']")) continue;
      let clip = { top: 0, bottom: window.innerHeight, left: 0, right: window.innerWidth };
      let scrolled = false;
      for (let node = control.parentElement; node && node !== document.body; node = node.parentElement) {
        const style = getComputedStyle(node);
        if (style.overflowY === "visible" && style.overflowX === "visible") continue;
        const view = node.getBoundingClientRect();
        const scrolls = ["auto", "scroll"].includes(style.overflowY) && node.scrollHeight > node.clientHeight + 1;
        if (scrolls && panel.contains(node) && style.scrollbarWidth !== "none") {
          scrolled = true;
          break;
        }
        clip = {
          top: Math.max(clip.top, view.top),
          bottom: Math.min(clip.bottom, view.bottom),
          left: Math.max(clip.left, view.left),
          right: Math.min(clip.right, view.right),
        };
      }
      if (scrolled) continue;
      const inside = box.top >= clip.top - 1 && box.bottom <= clip.bottom + 1 && box.left >= clip.left - 1 && box.right <= clip.right + 1;
      // A box under the status bar is out of view even when no ancestor clips it.
      const bar = document.querySelector(".status-bar")?.getBoundingClientRect();
      const underBar = bar && box.bottom > bar.top + 1 && !control.closest(".status-bar");
      if (!inside || underBar) missing.push(control.getAttribute("aria-label") || control.textContent.trim() || control.tagName);
    }
  }
  return missing;
}

// What lies over the map: the window's header and status bar, the panels, the search box and the
// map's own controls.
const OVER_MAP = [
  ".app-header",
  ".status-bar",
  ".data-panel-rail",
  ".data-panel-main",
  ".retrieval-float",
  ".station-search-overlay",
  ".maplibregl-ctrl-top-left .maplibregl-ctrl",
  ".map-legend",
].join(", ");
// How far from the edge of that clear part, and from anything over the map, the station lies.
const ROOM = 40;

// Run in the page: the active station's place in the window, the boxes over the map that come
// within ROOM of it, and how far it lies inside the map canvas's part of the window.
function activePlace([overMap, room]) {
  const canvas = document.querySelector(".map-canvas");
  if (canvas.dataset.activeX === undefined) return null;
  const origin = canvas.getBoundingClientRect();
  const x = origin.left + Number(canvas.dataset.activeX);
  const y = origin.top + Number(canvas.dataset.activeY);
  const shown = {
    left: Math.max(origin.left, 0),
    top: Math.max(origin.top, 0),
    right: Math.min(origin.right, window.innerWidth),
    bottom: Math.min(origin.bottom, window.innerHeight),
  };
  const inside = Math.min(x - shown.left, shown.right - x, y - shown.top, shown.bottom - y);
  const near = [...document.querySelectorAll(overMap)]
    .filter((element) => {
      const box = element.getBoundingClientRect();
      if (box.width === 0 || box.height === 0) return false;
      return x > box.left - room && x < box.right + room && y > box.top - room && y < box.bottom + room;
    })
    .map((element) => element.className);
  return { x: Math.round(x), y: Math.round(y), inside: Math.round(inside), near };
}

async function expectClear(page, size, what) {
  let place = null;
  const clear = () => place !== null && place.inside >= ROOM && place.near.length === 0;
  await eventually(async () => {
    place = await page.evaluate(activePlace, [OVER_MAP, ROOM]);
    return clear();
  }, () => `${size.name}, ${what}: the station well inside the clear map (${JSON.stringify(place)})`).finally(async () => {
    if (SHOTS) await page.screenshot({ path: `${SHOTS}/active-station-${size.name}-${what.replaceAll(" ", "-")}.png` });
  });
}

const dailyMeans = () => dailySeries("01AA001", "1925-01-01", 365 * 3);

function backEnd({ series = dailyMeans } = {}) {
  const stations = [
    station("01AA001", { name: "SAINT JOHN RIVER AT FORT KENT", realTime: true, longitude: -96, latitude: 58 }),
    ...NUMBERS.map((number, i) => station(number, { name: `TRIBUTARY ${i + 1}`, longitude: -96 + i * 0.01, latitude: 58 })),
  ];
  return hydroBackEnd({
    stations,
    coverage: {
      "01AA001": {
        stationNumber: "01AA001",
        discharge: { yearFrom: 1925, yearTo: 2024, recordLength: 100 },
        level: { yearFrom: 1960, yearTo: 2024, recordLength: 65 },
      },
    },
    series,
    preview: () => ({ stationNumber: "01AA001", points: [] }),
  });
}

async function withRetrievalSet(page, open, commands) {
  const back = backEnd();
  const shell = await open("/#station=01AA001", { commands: { ...back.commands, ...commands } });
  const panel = page.getByRole("region", { name: "Retrieval manager" });
  await panel.getByRole("button", { name: "Add 01AA001" }).waitFor();
  // The fourteen tributaries join the set through the search's add buttons.
  const search = page.getByRole("combobox", { name: "Search hydrometric stations" });
  await search.fill("TRIBUTARY");
  for (const number of NUMBERS) {
    await search.fill(number);
    await page.getByRole("button", { name: `Add ${number} to retrieval` }).click();
  }
  await search.fill("");
  await page.keyboard.press("Escape");
  await panel.getByText(`${NUMBERS.length} stations`, { exact: true }).waitFor();
  return { shell, panel };
}

// Run in the page: the cards of the detail panel whose content runs out of their box, and whether
// the rail card and the main card overlap.
function spilledCards() {
  const cards = [...document.querySelectorAll(".data-panel-rail, .data-panel-main")];
  const spilled = cards
    .filter((card) => card.scrollHeight > card.clientHeight + 1)
    .map((card) => `${card.className}: ${card.scrollHeight} px of content in ${card.clientHeight} px`);
  const [rail, main] = cards.map((card) => card.getBoundingClientRect());
  const apart = rail.bottom <= main.top + 1 || main.bottom <= rail.top + 1 || rail.right <= main.left + 1 || main.right <= rail.left + 1;
  return apart ? spilled : [...spilled, "the rail card and the main card overlap"];
}

// The sizes at which the detail panel's cards do not hold their content, with what spilled.
async function sizesSpilling(page, what) {
  const failures = [];
  for (const size of SIZES) {
    await resize(page, size);
    let spilled = null;
    const ok = await until(async () => (spilled = await page.evaluate(spilledCards)).length === 0, patient(5_000), "", 100).then(
      () => true,
      () => false,
    );
    if (!ok) failures.push(`${what} at ${size.name}: ${spilled.join(", ")}`);
  }
  return failures;
}

// Each year's minimum, mean and maximum.
function annualStatistics() {
  return Array.from({ length: 12 }, (_, i) => 2010 + i)
    .flatMap((year) =>
      [["02-11", "MIN"], ["07-01", "MEAN"], ["06-19", "MAX"]].map(([day, symbol], k) => ({
        ...hydroPoint(Date.parse(`${year}-${day}T00:00:00Z`), { discharge: 10 + k * 20 }),
        dischargeSymbol: symbol,
      })),
    )
    .sort((a, b) => (a.timestamp < b.timestamp ? -1 : 1));
}

// 01AA001 opened, added to the retrieval set and shown as annual statistics.
async function openAnnualStatistics(open, page) {
  const annual = (request) =>
    request.recordType === "annualStatistics" ? { stationNumber: "01AA001", source: "HYDAT", points: annualStatistics() } : dailyMeans();
  await open("/#station=01AA001", { commands: backEnd({ series: annual }).commands });
  const panel = page.getByRole("region", { name: "Retrieval manager" });
  await panel.getByRole("button", { name: "Add 01AA001" }).click();
  await panel.getByRole("combobox", { name: "Record type" }).click();
  await page.getByRole("option", { name: /^Annual statistics/ }).click();
}

export const tests = {
  "at every size the header's, the detail panel's and the retrieval panel's controls can be reached, the retrieval set keeps several rows in view, and a long export's progress and cancel stay in view":
    async ({ page, open }) => {
      const reply = deferred();
      const { shell, panel } = await withRetrievalSet(page, open, { "shell:dialog.save": () => "/exports/out.csv", export_data: () => reply.promise });
      await page.locator(".chart-rail").getByRole("button", { name: "Refresh" }).waitFor();
      await panel.getByRole("button", { name: "Export CSV" }).click();
      const [{ request }] = await shell.waitForCall("export_data");
      await shell.emit("job-progress", { jobId: request.jobId, phase: "query", completed: 2, total: 14, message: "Retrieving 01AA015" });
      const progress = panel.locator(".job-progress");
      await progress.getByText("Retrieving 01AA015").waitFor();

      const failures = [];
      for (const size of SIZES) {
        await resize(page, size);
        let missing = null;
        const ok = await until(
          async () => (missing = await page.evaluate(unreachable, [".data-panel, .retrieval-float, .app-header"])).length === 0,
          patient(5_000),
          "",
          100,
        ).then(
          () => true,
          () => false,
        );
        if (!ok) failures.push(`${size.name}: ${missing.join(", ")}`);
        // The job's progress and its cancel button stand in view, not below the panel's fold.
        const cancel = panel.getByRole("button", { name: "Cancel job" });
        const inView = await cancel.evaluate((button) => {
          const box = button.getBoundingClientRect();
          const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
          return top !== null && button.contains(top);
        });
        if (!inView) failures.push(`${size.name}: Cancel job below the fold`);
        if (SHOTS) await page.screenshot({ path: `${SHOTS}/fits-${size.name}.png` });
        // The frameless window's own buttons take a click at their middle.
        for (const name of ["Minimize", "Maximize", "Close"]) {
          const button = page.locator(".window-controls").getByRole("button", { name, exact: true });
          const hit = await button.evaluate((element) => {
            const box = element.getBoundingClientRect();
            const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
            return box.right <= window.innerWidth + 1 && top !== null && element.contains(top);
          });
          if (!hit) failures.push(`${size.name}: window button ${name} cannot be clicked`);
        }
        const rows = await page.evaluate(visibleStationRows);
        if (rows < LEAST_ROWS) failures.push(`${size.name}: ${rows} station rows in view`);
      }
      assert.deepEqual(failures, []);
      // The station being retrieved counts from one.
      assert.equal(await progress.getByText("3 of 14", { exact: true }).count(), 1);
      reply.resolve({
        path: "/exports/out.csv",
        metadataPath: "/exports/out.csv.metadata.json",
        rowCount: 0,
        sha256: "ab".repeat(32),
        exportedStations: [],
        omittedStations: [],
        warnings: [],
      });
    },

  "at every size the detail panel's rail card and main card each hold their content, side by side or one above the other":
    async ({ page, open }) => {
      await open("/#station=01AA001", { commands: backEnd().commands });
      await page.locator(".chart-rail").getByRole("button", { name: "Refresh" }).waitFor();
      await page.locator(".chart-canvas[data-chart-mode='chart'] canvas").first().waitFor();
      assert.deepEqual(await sizesSpilling(page, "daily means"), []);
    },

  // A chart sized from zoomed boxes grows its card where the card grows with its content.
  ...Object.fromEntries(
    [
      [
        "the annual chart",
        // `open` loads the page, the first time with the fake shell.
        async (open, page) => {
          await openAnnualStatistics(open, page);
          await page.locator(".chart-legend-item").first().waitFor();
        },
      ],
      [
        "the climate chart",
        async (open) => {
          const climate = fakeBackEnd({
            cached: true,
            climateStations: [climateStation(27211, { name: "CALGARY INTL A", climateIdentifier: "3031093", swobLink: { kind: "climate", value: "3031093" } })],
          });
          Object.assign(climate.commands, {
            climate_station_coverage: () => ({ stnId: 27211, climateIdentifier: "3031093", daily: null, hourly: null }),
            climate_station_preview: () => swobPreview(Date.now() - (Date.now() % 3_600_000)),
          });
          await open("/#station=27211", { commands: climate.commands, storage: { "veltrane-domain": "meteorological" } });
        },
      ],
    ].map(([what, show]) => [
      `at every size ${what} keeps to the detail panel's cards, zoomed by CSS as in a window of the zoomed size`,
      async ({ page, open, origin }) => {
        const heights = async () => {
          await page.locator(".chart-canvas canvas").first().waitFor();
          let [last, seen] = [null, null];
          // The cards' heights once the chart has settled: the same on two looks running.
          await eventually(async () => {
            [last, seen] = [seen, await page.evaluate(() => [".data-panel-rail", ".data-panel-main"].map((selector) => document.querySelector(selector).offsetHeight))];
            return seen.every((value) => value > 0) && last !== null && last.every((value, i) => value === seen[i]);
          }, () => `the cards to settle (${seen})`);
          return seen;
        };
        await page.setViewportSize({ width: 683, height: 384 });
        await show(open, page);
        const expected = await heights();
        // A fresh load in the zoomed page: the chart takes its first size then.
        await page.setViewportSize({ width: 1366, height: 768 });
        await page.addInitScript(() => {
          const zoomed = () => document.documentElement !== null && ((document.documentElement.style.zoom = "2"), true);
          if (!zoomed()) new MutationObserver((_, observer) => zoomed() && observer.disconnect()).observe(document, { childList: true });
        });
        await show(async (address) => {
          await page.goto("about:blank");
          await page.goto(`${origin}${address}`);
        }, page);
        const seen = await heights();
        const failures = seen.every((value, i) => Math.abs(value - expected[i]) <= 2) ? [] : [`zoomed 200%: cards ${seen} px high, at 683x384 ${expected} px`];
        failures.push(...(await sizesSpilling(page, what)));
        assert.deepEqual(failures, []);
      },
    ]),
  ),

  "at every size the series table's dates read whole and its columns scroll sideways inside its own box": async ({ page, open }) => {
    await open("/#station=01AA001", { commands: backEnd().commands });
    await page.locator('[role="group"][aria-label="Series view"] button', { hasText: "Table" }).click();
    await page.locator(".series-table-row").first().waitFor();
    // Run in the page: the dates cut short, and the table's box running out of its card.
    const faults = () =>
      page.evaluate(() => {
        const found = [...document.querySelectorAll(".series-table-row td:first-child")]
          .filter((cell) => cell.scrollWidth > cell.clientWidth)
          .map((cell) => `${cell.textContent} cut`);
        const card = document.querySelector(".data-panel-main").getBoundingClientRect();
        const box = document.querySelector(".series-table-scroll").getBoundingClientRect();
        if (box.left < card.left - 1 || box.right > card.right + 1) found.push("the table's box runs out of its card");
        return found.slice(0, 3);
      });
    const failures = [];
    for (const size of SIZES) {
      await resize(page, size);
      let found = null;
      const ok = await until(async () => (found = await faults()).length === 0, patient(5_000), "", 100).then(
        () => true,
        () => false,
      );
      if (!ok) failures.push(`${size.name}: ${found.join(", ")}`);
    }
    assert.deepEqual(failures, []);
  },

  "a page zoomed by CSS lays out its detail panel as a window of its zoomed size does": async ({ page, open }) => {
    await open("/#station=01AA001", { commands: backEnd().commands });
    await page.locator(".chart-rail").getByRole("button", { name: "Refresh" }).waitFor();
    const widths = () =>
      page.evaluate(() => [".data-panel-rail", ".data-panel-main"].map((selector) => document.querySelector(selector).offsetWidth));
    const failures = [];
    // 1366 x 768 zoomed by 125% and 150% is a page of 1093 x 614 and 911 x 512 CSS pixels.
    for (const [zoom, width, height] of [
      [1.25, 1093, 614],
      [1.5, 911, 512],
    ]) {
      await resize(page, { width, height });
      let expected = null;
      await eventually(async () => (expected = await widths()).every((value) => value > 0), () => `the cards at ${width}x${height}`);
      await resize(page, { width: 1366, height: 768, zoom });
      let seen = null;
      const same = () => seen !== null && seen.every((value, i) => Math.abs(value - expected[i]) <= 2);
      await until(async () => ((seen = await widths()), same()), patient(5_000), "", 100).catch(() => {});
      if (!same()) failures.push(`zoom ${zoom}: cards ${seen} px wide, at ${width}x${height} ${expected} px`);
    }
    assert.deepEqual(failures, []);
  },

  // The window of the page's zoomed size first, then the zoomed page, each opening the station.
  ...Object.fromEntries(
    [
      [1.25, 1093, 614],
      [2, 683, 384],
    ].map(([zoom, width, height]) => [
      `zoomed ${zoom * 100}% by CSS the opened station lands where a window of ${width}x${height} puts it`,
      async ({ page, open, origin }) => {
        const place = async () => {
          await page.locator(".chart-rail").getByRole("button", { name: "Refresh" }).waitFor();
          let last = null;
          let seen = null;
          // The place the map reports once its moves have ended: the same on two looks running.
          await eventually(async () => {
            [last, seen] = [seen, await page.evaluate(() => ({ ...document.querySelector(".map-canvas").dataset }))];
            return seen.activeX !== undefined && last?.activeX === seen.activeX && last?.activeY === seen.activeY;
          }, () => `the station's place to settle (${JSON.stringify(seen)})`);
          return [Number(seen.activeX), Number(seen.activeY)];
        };
        await page.setViewportSize({ width, height });
        await open("/#station=01AA001", { commands: backEnd().commands });
        const expected = await place();
        await page.setViewportSize({ width: 1366, height: 768 });
        await page.addInitScript((factor) => {
          const zoomed = () => document.documentElement !== null && ((document.documentElement.style.zoom = String(factor)), true);
          if (!zoomed()) new MutationObserver((_, observer) => zoomed() && observer.disconnect()).observe(document, { childList: true });
        }, zoom);
        // A fresh load, under the shell already installed.
        await page.goto("about:blank");
        await page.goto(`${origin}/#station=01AA001`);
        const seen = await place();
        assert.ok(
          Math.abs(seen[0] - expected[0]) <= 3 && Math.abs(seen[1] - expected[1]) <= 3,
          `the station at ${seen} of the zoomed map, at ${expected} in the window of ${width}x${height}`,
        );
      },
    ]),
  ),

  // Each size in a test of its own: the station's move is made when it opens, for the window it
  // opens in.
  ...Object.fromEntries(
    SIZES.filter((size) => !size.name.endsWith("pct")).map((size) => [
      `at ${size.name} the opened station lies well inside the part of the map left clear, also once the retrieval panel grows`,
      async ({ page, open }) => {
        await page.setViewportSize({ width: size.width, height: size.height });
        await open("/#station=01AA001", { commands: backEnd().commands });
        const retrieval = page.getByRole("region", { name: "Retrieval manager" });
        await retrieval.waitFor();
        await page.locator(".chart-rail").getByRole("button", { name: "Refresh" }).waitFor();
        await expectClear(page, size, "opened");
        // The station joins the set: the panel grows down over the map.
        await retrieval.getByRole("button", { name: "Add 01AA001" }).click();
        await retrieval.getByText("1 station", { exact: true }).waitFor();
        await expectClear(page, size, "in the set");
      },
    ]),
  ),

  // The chart's room: at the smallest window the empty retrieval set keeps to a small card above
  // the detail panel, which then has the workspace's width; in a tall window the retrieval panel
  // takes the height, its date fields whole and more of its station list in view.
  "at 1100x700 the empty retrieval set keeps to a small card and the chart has 300 px to draw in": async ({ page, open }) => {
    await page.setViewportSize({ width: 1100, height: 700 });
    await open("/#station=01AA001", { commands: backEnd().commands });
    const canvas = page.locator(".chart-canvas[data-chart-mode='chart']");
    await canvas.locator("canvas").first().waitFor();
    const card = page.getByRole("region", { name: "Retrieval manager" });
    await card.getByRole("button", { name: "Add 01AA001" }).waitFor();
    assert.equal(await card.getByText("No stations yet").count(), 0);
    const [cardBox, panelBox] = await Promise.all([card.boundingBox(), page.locator(".data-panel").boundingBox()]);
    assert.ok(cardBox.y + cardBox.height <= panelBox.y, `the card (to ${cardBox.y + cardBox.height}) above the detail panel (from ${panelBox.y})`);
    await eventually(async () => (await canvas.boundingBox()).width >= 300, "a chart 300 px wide");
    assert.ok((await canvas.boundingBox()).height >= 300);
    // Show opens the whole panel; adding a station does too.
    await card.getByRole("button", { name: "Show" }).click();
    await card.getByText("No stations yet").waitFor();
    },

  // With a station in the set the retrieval panel stays open beside the detail panel: the chart
  // keeps its room and the panel's controls stay reachable.
  "at 1100x700 with stations in the retrieval set the chart has 300 px to draw in and the panel's controls can be reached": async ({ page, open }) => {
    await page.setViewportSize({ width: 1100, height: 700 });
    const { panel } = await withRetrievalSet(page, open, {});
    const canvas = page.locator(".chart-canvas[data-chart-mode='chart']");
    await canvas.locator("canvas").first().waitFor();
    let box = null;
    const wide = await until(async () => (box = await canvas.boundingBox()).width >= 300, patient(5_000), "", 100).then(
      () => true,
      () => false,
    );
    if (SHOTS) await page.screenshot({ path: `${SHOTS}/fits-set-1100x700.png` });
    assert.ok(wide, `the chart ${box.width} px wide`);
    assert.ok(box.height >= 200, `the chart ${box.height} px high`);
    assert.deepEqual(await page.evaluate(unreachable, [".data-panel, .retrieval-float, .app-header"]), []);
    await panel.getByRole("button", { name: "Export CSV" }).waitFor();
  },

  "at 1920x1080 the retrieval panel takes the window's height, with its date fields whole during an export": async ({ page, open }) => {
    await page.setViewportSize({ width: 1920, height: 1080 });
    const reply = deferred();
    const { shell, panel } = await withRetrievalSet(page, open, { "shell:dialog.save": () => "/exports/out.csv", export_data: () => reply.promise });
    await panel.getByRole("button", { name: "Export CSV" }).click();
    const [{ request }] = await shell.waitForCall("export_data");
    await shell.emit("job-progress", { jobId: request.jobId, phase: "query", completed: 2, total: 14, message: "Retrieving 01AA015" });
    await panel.locator(".job-progress").getByText("Retrieving 01AA015").waitFor();
    // Either the panel reaches down to the status bar, or nothing of its settings is scrolled away.
    const box = await panel.boundingBox();
    const bar = await page.locator(".status-bar").boundingBox();
    const cut = await panel.locator(".retrieval-content").evaluate((content) => content.scrollHeight > content.clientHeight + 1);
    assert.ok(!cut || box.y + box.height >= bar.y - 24, `the panel ends at ${box.y + box.height}, the status bar starts at ${bar.y}`);
    const content = await panel.locator(".retrieval-content").boundingBox();
    for (const id of ["#hydro-retrieval-start", "#hydro-retrieval-end"]) {
      const field = await page.locator(id).boundingBox();
      assert.ok(field.y >= content.y - 1 && field.y + field.height <= content.y + content.height + 1, `${id} whole in view`);
    }
    assert.ok((await page.evaluate(visibleStationRows)) >= 6);
    reply.resolve({ path: "/exports/out.csv", metadataPath: "/exports/out.csv.metadata.json", rowCount: 0, sha256: "ab".repeat(32), exportedStations: [], omittedStations: [], warnings: [] });
    },

  "at every size, zoomed 200% by CSS too, the annual statistics table reads each statistic's name whole": async ({ page, open }) => {
    await openAnnualStatistics(open, page);
    await page.getByRole("group", { name: "Series view" }).getByRole("button", { name: "Table" }).click();
    await page.locator(".series-table th", { hasText: "Statistic" }).waitFor();
    const cut = [];
    for (const size of SIZES) {
      await resize(page, size);
      const names = await page.evaluate(() => {
        const header = [...document.querySelectorAll(".series-table th")].find((th) => th.textContent === "Statistic");
        const index = [...header.parentElement.children].indexOf(header);
        return [...document.querySelectorAll(".series-table tbody tr")]
          .map((row) => row.children[index])
          .filter((cell) => cell && cell.scrollWidth > cell.clientWidth + 1)
          .map((cell) => cell.textContent);
      });
      if (names.length > 0) cut.push(`${size.name}: ${names[0]}`);
    }
    assert.deepEqual(cut, []);
  },
};
