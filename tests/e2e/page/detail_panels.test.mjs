// The station detail panels against a fake back end: the rails, the period, timestep and
// variable switches, the charts (and their fallback), the tooltip, the table and the theme.
// With VELTRANE_SHOTS=DIR each test leaves screenshots of the panel in both themes there.
import assert from "node:assert/strict";
import path from "node:path";
import { climateStation, fakeBackEnd, station, swobPreview } from "../kit/fake_back_end.mjs";
import { DAY_MS, dailySeries, hourlyPreview, hydroBackEnd, hydroPoint } from "../kit/hydro_series.mjs";
import { patient, until } from "../kit/waiting.mjs";

async function shots(page, name) {
  const dir = process.env.VELTRANE_SHOTS;
  if (!dir) return;
  const panel = page.locator(".data-panel");
  for (const theme of ["dark", "light"]) {
    const toggle = page.getByRole("button", { name: `Switch to ${theme} theme` });
    if ((await toggle.count()) > 0) await toggle.click();
    // The theme is on the root at once; the chart takes its colours on the next frames.
    await page.waitForFunction((name) => document.documentElement.dataset.theme === name, theme);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    await panel.screenshot({ path: path.join(dir, `${name}-${theme}.png`) });
  }
}

// The drawn overlay sits over the chart's plot area, not in the static 1000 x 280 drawing.
async function waitForDrawnChart(page) {
  await page.waitForFunction(() => {
    const svg = document.querySelector(".chart-canvas .chart-fallback");
    return svg !== null && svg.getAttribute("viewBox") !== "0 0 1000 280" && document.querySelector(".chart-canvas canvas") !== null;
  });
}

// Notes where the charts write centred texts (the time axis labels), in their canvas's pixels,
// and on which canvas.
function watchCentredTexts(page) {
  return page.addInitScript(() => {
    window.__centredTexts = [];
    const fillText = CanvasRenderingContext2D.prototype.fillText;
    CanvasRenderingContext2D.prototype.fillText = function (text, x, y, ...rest) {
      if (this.textAlign === "center") {
        const scale = this.getTransform().a || 1;
        const half = this.measureText(text).width / 2;
        window.__centredTexts.push({ canvas: this.canvas, text, left: x - half, right: x + half, width: this.canvas.width / scale });
      }
      return fillText.call(this, text, x, y, ...rest);
    };
  });
}

// The centred texts drawn so far, or with onView those of the chart on view alone. A chart draws
// its axis as soon as it is made and again only when something changes, and a chart made again
// for new points is a new one whose old canvases leave the page: so the labels of the chart on
// view are told apart by their canvas, not by when the test looked.
function centredTexts(page, { onView = false } = {}) {
  return page.evaluate(
    (connectedOnly) =>
      window.__centredTexts
        .filter((label) => !connectedOnly || label.canvas.isConnected)
        .map(({ canvas, ...label }) => label),
    onView,
  );
}

// Run in the page on the table's scroller: scrolls it from top to bottom in 50 steps and, at each,
// waits (up to ms) for the drawn rows to be the table's lines under the view. Yields what stayed
// wrong.
async function showsRightRows(scroller, { lines, ms }) {
  const index = new Map(lines.map((line, i) => [line, i - 1]));
  const problem = () => {
    const rows = [...scroller.querySelectorAll(".series-table-row")];
    if (rows.length === 0 || rows.length >= 40) return `${rows.length} rows drawn`;
    const body = scroller.querySelector("tbody").getBoundingClientRect();
    const view = scroller.getBoundingClientRect();
    const head = scroller.querySelector("thead").getBoundingClientRect().height;
    for (const row of rows) {
      const text = [...row.cells].map((cell) => cell.textContent).join("\t");
      const box = row.getBoundingClientRect();
      const place = Math.round((box.top - body.top) / box.height);
      if (index.get(text) !== place) return `row ${JSON.stringify(text)} drawn at row ${place}`;
    }
    const [first, last] = [rows[0].getBoundingClientRect(), rows.at(-1).getBoundingClientRect()];
    const atEnd = index.get([...rows.at(-1).cells].map((cell) => cell.textContent).join("\t")) === lines.length - 2;
    if (first.top > view.top + head + 1) return "a gap above the drawn rows";
    if (last.bottom < view.bottom - 1 && !atEnd) return "a gap below the drawn rows";
    return null;
  };
  const wrong = [];
  const bottom = scroller.scrollHeight - scroller.clientHeight;
  for (let step = 0; step < 50; step++) {
    scroller.scrollTop = Math.round((bottom * step) / 49);
    const deadline = performance.now() + ms;
    while (problem() !== null && performance.now() < deadline) await new Promise((resolve) => requestAnimationFrame(resolve));
    const left = problem();
    if (left !== null) wrong.push(`at ${scroller.scrollTop} px: ${left}`);
  }
  return wrong;
}

// Scrolls the table's scroller down in steps of 900 px, two frames each, under a compositor trace,
// and counts the tiles rastered for each layer by the name the compositor gives it. The whole page
// is repainted once in the first frames after the trace starts, so the first steps are not counted.
async function rasteredWhileScrolling(page, steps) {
  const session = await page.context().newCDPSession(page);
  const events = [];
  session.on("Tracing.dataCollected", ({ value }) => events.push(...value));
  const complete = new Promise((resolve) => session.once("Tracing.tracingComplete", resolve));
  await session.send("Tracing.start", {
    traceConfig: { includedCategories: ["cc", "blink.user_timing", "disabled-by-default-devtools.timeline.layers"] },
    transferMode: "ReportEvents",
  });
  await page.locator(".series-table-scroll").evaluate(async (scroller, count) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    for (let i = 1; i <= count + 3; i++) {
      if (i === 4) performance.mark("counted-steps");
      scroller.scrollTop = i * 900;
      await frame();
      await frame();
    }
  }, steps);
  await session.send("Tracing.end");
  await complete;
  await session.detach();
  const names = new Map();
  for (const event of events) {
    for (const layer of event.args?.snapshot?.active_tree?.layers ?? []) names.set(layer.layer_id, layer.layer_name ?? "");
  }
  const counted = events.find((event) => event.name === "counted-steps")?.ts;
  assert.ok(counted !== undefined, "the trace has no mark of the counted steps");
  const tiles = new Map();
  for (const event of events) {
    if (event.name !== "RasterTask" || !event.args?.tileData || event.ts < counted) continue;
    const name = names.get(event.args.tileData.layerId) ?? `layer ${event.args.tileData.layerId}`;
    tiles.set(name, (tiles.get(name) ?? 0) + 1);
  }
  return tiles;
}

const rail = (page) => page.locator(".station-detail-rail");
const fact = (page, label) => rail(page).locator(`dt:text-is("${label}") + dd`);
const item = (page, group, name) => page.getByRole("group", { name: group }).getByRole("button", { name, exact: true });

// The station's detail panel with a daily series of `count` rows, shown as its table.
async function openTableOfRows(page, open, count) {
  const backEnd = standardBackEnd();
  backEnd.commands.query_series = ({ request }) => [dailySeries("05BH004", request.startDate, count)];
  await open("/#station=05BH004", { commands: backEnd.commands });
  await waitForDrawnChart(page);
  await item(page, "Series view", "Table").click();
  await page.getByText(`${count.toLocaleString("en-CA")} rows`).waitFor();
}

function catchClipboard(page) {
  return page.evaluate(() => {
    window.__copied = [];
    navigator.clipboard.writeText = async (text) => {
      window.__copied.push(text);
    };
  });
}

const COVERAGE = {
  "05BH004": { stationNumber: "05BH004", discharge: { yearFrom: 1911, yearTo: 2022, recordLength: 112 }, level: { yearFrom: 1960, yearTo: 2022, recordLength: 63 } },
  "01AA002": { stationNumber: "01AA002", discharge: null, level: { yearFrom: 1990, yearTo: 2021, recordLength: 32 } },
};

function standardBackEnd() {
  return hydroBackEnd({
    stations: [
      station("05BH004", { name: "BOW RIVER AT CALGARY", realTime: true, rhbn: true, verticalDatum: "ASSUMED DATUM", drainageAreaGross: 7860 }),
      station("01AA002", { name: "DAAQUAM RIVER", status: "Discontinued" }),
    ],
    coverage: COVERAGE,
    series: (request) =>
      request.stationNumbers[0] === "01AA002"
        ? dailySeries("01AA002", request.startDate, 200, { level: true })
        : request.startDate > "2023-12-31"
          ? { stationNumber: "05BH004", points: [], source: "HYDAT" }
          : dailySeries("05BH004", request.startDate, 365),
    preview: (stationNumber, resolution) => hourlyPreview(stationNumber, resolution === "daily" ? 14 : 48),
  });
}

// Notes every text the charts write on their canvases (axis and crosshair labels).
function watchCanvasTexts(page) {
  return page.addInitScript(() => {
    window.__canvasTexts = [];
    const fillText = CanvasRenderingContext2D.prototype.fillText;
    CanvasRenderingContext2D.prototype.fillText = function (text, ...rest) {
      window.__canvasTexts.push(String(text));
      return fillText.call(this, text, ...rest);
    };
  });
}

// A real-time preview whose values carry their local time at the station's offset.
function previewAtOffset(stationNumber, hours, offsetHours) {
  const preview = hourlyPreview(stationNumber, hours);
  const sign = offsetHours < 0 ? "-" : "+";
  const zone = `${sign}${String(Math.abs(offsetHours)).padStart(2, "0")}:00`;
  for (const point of preview.points) {
    const ms = Date.parse(point.timestamp) + offsetHours * 3_600_000;
    point.localTimestamp = `${new Date(ms).toISOString().slice(0, 19)}${zone}`;
  }
  return preview;
}

const UNREACHABLE = "network request failed: error sending request for url (http://127.0.0.1:9/collections/hydrometric-realtime/items?f=json&limit=10000&STATION_NUMBER=05BH004)";

export const tests = {
  "a real-time station opens from the address with its rail, and its switches ask for the right series": async ({ page, open }) => {
    const backEnd = standardBackEnd();
    const shell = await open("/#station=05BH004", { commands: backEnd.commands });
    await rail(page).getByText("BOW RIVER AT CALGARY").waitFor();
    await fact(page, "Discharge record").getByText("1911–2022 · 112 yr").waitFor();
    assert.equal(await fact(page, "HYDAT through").textContent(), "2022");
    assert.equal(await fact(page, "Network").textContent(), "RHBN");
    assert.equal(await fact(page, "Gross drainage").textContent(), `${(7860).toLocaleString("en-US")} km²`);
    assert.equal(await fact(page, "Real-time").textContent(), "GeoMet");
    await rail(page).getByText("Gauge height uses a local arbitrary datum, not sea level.").waitFor();
    await rail(page).locator(".latest-observed").getByText(/^Observed \d+ min ago$/).waitFor();

    // Historical first, over the shared retrieval settings, both variables at once.
    await waitForDrawnChart(page);
    const [request] = (await shell.waitForCall("query_series", 1)).map((args) => args.request);
    assert.deepEqual(request.stationNumbers, ["05BH004"]);
    assert.deepEqual(request.variables, ["discharge", "level"]);
    assert.equal(request.recordType, "dailyMeans");
    assert.equal(await page.locator(".chart-source-line").textContent(), "HYDAT");
    assert.equal(await page.locator(".chart-y-axis").getAttribute("aria-label"), "Discharge, m³/s");
    await shots(page, "hydrometric-historical");

    // Recent: hourly for 2 days, then daily for 14; the preview lacks nothing here.
    await item(page, "Observation period", "Recent").click();
    await page.getByRole("group", { name: "Recent observation resolution" }).waitFor();
    await page.getByText("Last 48 h").waitFor();
    const previews = await shell.waitForCall("station_preview", 1);
    assert.deepEqual(previews[0], { stationNumber: "05BH004", days: 2, resolution: "hourly" });
    await item(page, "Recent observation resolution", "Daily").click();
    await page.getByText("Last 14 days").waitFor();
    const daily = await shell.waitForCall("station_preview", 2);
    assert.deepEqual(daily[1], { stationNumber: "05BH004", days: 14, resolution: "daily" });
    await waitForDrawnChart(page);
    assert.equal(await page.locator(".chart-source-line").textContent(), "ECCC GeoMet real-time");

    // Historical Hourly means unit values, and a Local HYDAT source becomes Auto.
    await item(page, "Observation period", "Historical").click();
    await item(page, "Historical series timestep", "Hourly").click();
    await page.getByText("Hourly: Water Office, ~18 mo").waitFor();
    await page.waitForFunction(() => true);
    const unit = await shell.waitForCall("query_series", 2);
    assert.equal(unit.at(-1).request.recordType, "unitValues");

    // The outside record opens through the opener.
    await rail(page).getByRole("link", { name: "Wateroffice record" }).click();
    const opened = await shell.waitForCall("shell:opener.open_url", 1);
    assert.deepEqual(opened[0], { url: "https://wateroffice.ec.gc.ca/report/historical_e.html?stn=05BH004" });
    assert.equal(await rail(page).getByRole("link", { name: "Wateroffice record" }).getAttribute("rel"), "noopener noreferrer");
  },

  "opening a station asks for its series once, over the range fitted to its coverage": async ({ page, open }) => {
    const backEnd = standardBackEnd();
    const shell = await open("/#station=05BH004", { commands: backEnd.commands });
    await fact(page, "Discharge record").getByText("1911–2022 · 112 yr").waitFor();
    // The last year lies past the record's end, so the range is fitted to the record.
    const start = await page.locator("#hydro-chart-start").inputValue();
    assert.ok(start <= "2022-12-31", `the range starts on ${start}`);
    await until(
      () => shell.callsOf("query_series").some((args) => args.request.startDate === start),
      undefined,
      `a series request from ${start}`,
    );
    await waitForDrawnChart(page);
    await page.locator(".chart-source-line").getByText("HYDAT").waitFor();
    assert.deepEqual(shell.callsOf("query_series").map((args) => args.request.startDate), [start]);
  },

  "the time axis labels at both ends of a fitted chart stay whole": async ({ page, open }) => {
    await watchCentredTexts(page);
    const backEnd = hydroBackEnd({
      stations: [station("05BH004", { name: "BOW RIVER AT CALGARY" })],
      coverage: COVERAGE,
      // A calendar year, whatever the range asked: its first day carries the year's label.
      series: () => dailySeries("05BH004", "2022-01-01", 365),
      preview: (stationNumber) => hourlyPreview(stationNumber, 48),
    });
    await open("/#station=05BH004", { commands: backEnd.commands });
    await waitForDrawnChart(page);
    await until(async () => (await centredTexts(page)).some((label) => label.text === "2022"), undefined, "the year label");
    const labels = await centredTexts(page);
    assert.ok(labels.some((label) => label.text === "2022"), `no year label among ${labels.map((l) => l.text)}`);
    const cut = labels.filter((label) => label.left < 0 || label.right > label.width);
    assert.deepEqual(cut.map((label) => label.text), []);
  },

  "annual statistics are drawn as markers on a year axis, each statistic named, and daily means dated at noon show no time of day": async ({
    page,
    open,
  }) => {
    await watchCentredTexts(page);
    // Each year's minimum, mean and maximum on their own days.
    const annual = Array.from({ length: 12 }, (_, i) => 2010 + i).flatMap((year) =>
      [
        ["02-11", "MIN"],
        ["07-01", "MEAN"],
        ["06-19", "MAX;B"],
      ].map(([day, symbol], k) => ({
        ...hydroPoint(Date.parse(`${year}-${day}T00:00:00Z`), { discharge: 10 + k * 20 + (year % 3) + 0.533333 }),
        dischargeSymbol: symbol,
      })),
    ).sort((a, b) => (a.timestamp < b.timestamp ? -1 : 1));
    const noonMeans = dailySeries("05BH004", "2022-01-01", 40).points.map((point) => ({ ...point, timestamp: point.timestamp.replace("T00:00:00Z", "T12:00:00Z") }));
    const backEnd = hydroBackEnd({
      stations: [station("05BH004", { name: "BOW RIVER AT CALGARY" })],
      coverage: COVERAGE,
      series: (request) => ({
        stationNumber: "05BH004",
        source: "HYDAT",
        points: request.recordType === "annualStatistics" ? annual : noonMeans,
      }),
      preview: (stationNumber) => hourlyPreview(stationNumber, 48),
    });
    await open("/#station=05BH004", { commands: backEnd.commands });
    await waitForDrawnChart(page);
    await page.locator(".chart-canvas").hover();
    await page.locator(".chart-tooltip").waitFor({ state: "visible" });
    assert.match(await page.locator(".chart-tooltip strong").textContent(), /^\d{4}-\d{2}-\d{2}$/, "a daily mean shows its date alone");

    const panel = page.getByRole("region", { name: "Retrieval manager" });
    await panel.getByRole("button", { name: "Add 05BH004" }).click();
    await panel.getByRole("combobox", { name: "Record type" }).click();
    await page.getByRole("option", { name: /^Annual statistics/ }).click();
    // One legend entry a statistic, each in its own colour.
    const legend = page.locator(".chart-legend-item");
    await legend.first().waitFor();
    assert.deepEqual(await legend.allTextContents(), ["Annual maximum", "Annual mean", "Annual minimum"]);
    const swatches = await legend.evaluateAll((items) => items.map((item) => getComputedStyle(item.firstElementChild).backgroundColor));
    assert.equal(new Set(swatches).size, 3, `three colours: ${swatches}`);
    // The annual chart may have drawn its axis before the test got here.
    let drawn = [];
    await until(async () => (drawn = await centredTexts(page, { onView: true })).length > 0, undefined, "the axis labels");
    const labels = [...new Set(drawn.map((label) => label.text))].filter((text) => text !== "");
    assert.ok(labels.length > 1 && labels.every((text) => /^\d{4}$/.test(text)), `years alone on the axis: ${labels}`);

    // The table names each statistic, keeps the measurement symbol and gives the mean its year.
    await item(page, "Series view", "Table").click();
    await page.getByText("36 rows").waitFor();
    assert.deepEqual(await page.locator(".series-table th").allTextContents(), ["Date", "Statistic", "Discharge m³/s", "Symbol"]);
    const rows = await page.locator(".series-table-row").evaluateAll((found) => found.slice(0, 3).map((row) => [...row.cells].map((cell) => cell.textContent)));
    assert.deepEqual(rows, [
      ["2010-02-11", "Annual minimum", "10.5", "—"],
      ["2010-06-19", "Annual maximum", "50.5", "B"],
      ["2010", "Annual mean", "30.5", "—"],
    ]);
    await item(page, "Series view", "Plot").click();
    await legend.first().waitFor();
    await shots(page, "annual-markers");
  },

  "a historical station: Recent is disabled with its reason, and a level-only record shows level": async ({ page, open }) => {
    const backEnd = standardBackEnd();
    const shell = await open("/#station=01AA002", { commands: backEnd.commands });
    await rail(page).getByText("DAAQUAM RIVER").waitFor();
    const recent = item(page, "Observation period", "Recent");
    assert.equal(await recent.isDisabled(), true);
    await recent.locator("xpath=..").hover();
    await page.getByText("No real-time data at this station").waitFor();
    assert.equal(await rail(page).getByText("Latest").count(), 0);
    assert.equal(await fact(page, "Discharge record").textContent(), "None");
    assert.equal(await fact(page, "Real-time").textContent(), "Not published");
    await waitForDrawnChart(page);
    assert.equal(await page.locator(".chart-fallback").getAttribute("data-variable"), "level");
    assert.equal(await item(page, "Displayed variable", "Level").getAttribute("aria-pressed"), "true");
    assert.equal(shell.callsOf("station_preview").length, 0);
    await shots(page, "hydrometric-level");
  },

  "a start after the end stops the query; years after HYDAT name its last year": async ({ page, open }) => {
    const backEnd = standardBackEnd();
    const shell = await open("/#station=05BH004", { commands: backEnd.commands });
    await waitForDrawnChart(page);
    const calls = shell.callsOf("query_series").length;
    await page.locator("#hydro-chart-start").fill("2030-01-01");
    await page.locator("#hydro-chart-start").press("Enter");
    await page.locator(".chart-inline-error").getByText("Start date must not be after end date.").waitFor();
    assert.equal(await page.getByRole("button", { name: "Refresh" }).isDisabled(), true);
    assert.equal(shell.callsOf("query_series").length, calls);

    const end = await page.locator("#hydro-chart-end").inputValue();
    await page.locator("#hydro-chart-start").fill("2024-01-01");
    await page.locator("#hydro-chart-end").fill(end > "2024-01-01" ? end : "2024-06-30");
    await page.locator("#hydro-chart-end").press("Enter");
    await page.locator(".data-empty").getByText(/^No discharge daily means were found for 2024-01-01 through .*HYDAT is published through 2022\./).waitFor();
    await shots(page, "hydrometric-empty");
  },

  "the tooltip follows the crosshair and hides when the pointer leaves": async ({ page, open }) => {
    const backEnd = standardBackEnd();
    await open("/#station=05BH004", { commands: backEnd.commands });
    await waitForDrawnChart(page);
    const box = await page.locator(".chart-canvas").boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    const tooltip = page.locator(".chart-tooltip");
    await tooltip.waitFor({ state: "visible" });
    assert.match(await tooltip.locator("div").first().textContent(), /^Discharge [\d.,]+ m³\/s$/);
    assert.match(await tooltip.locator("strong").textContent(), /^\d{4}-\d{2}-\d{2}$/);
    assert.equal(await tooltip.locator(".chart-tooltip-source").textContent(), "HYDAT");
    await shots(page, "hydrometric-tooltip");
    await page.mouse.move(5, 5);
    await tooltip.waitFor({ state: "hidden" });
  },

  "at the smallest window the tooltip stays whole inside the chart, wherever the pointer is": async ({ page, open }) => {
    await page.setViewportSize({ width: 1100, height: 700 });
    const backEnd = standardBackEnd();
    await open("/#station=05BH004", { commands: backEnd.commands });
    await waitForDrawnChart(page);
    const host = page.locator(".chart-canvas");
    const tooltip = page.locator(".chart-tooltip");
    const box = await host.boundingBox();
    // The plot area is where the drawn line lies, right of the value axis.
    const plot = await page.locator(".chart-canvas .chart-fallback").boundingBox();
    for (const share of [0.98, 0.5, 0.02]) {
      const [x, y] = [plot.x + plot.width * share, plot.y + plot.height / 2];
      await page.mouse.move(x, y);
      await until(async () => (await tooltip.isVisible()) && (await tooltip.locator("strong").textContent()) !== "", undefined, "the tooltip");
      // A second move, as the pointer's next step: the tooltip then has the size it was drawn at.
      await page.mouse.move(x, y + 1);
      if (share > 0.9 && process.env.VELTRANE_SHOTS) await page.screenshot({ path: path.join(process.env.VELTRANE_SHOTS, "tooltip-right-edge.png") });
      const placed = await tooltip.boundingBox();
      assert.ok(placed.x >= box.x && placed.x + placed.width <= box.x + box.width,
        `at ${share} of the width the tooltip spans ${placed.x}..${placed.x + placed.width}, the chart ${box.x}..${box.x + box.width}`);
    }
  },

  "a host that stays under 8 x 8 px draws the static line and no chart": async ({ page, open }) => {
    const backEnd = standardBackEnd();
    await open("/", { commands: backEnd.commands });
    await page.addStyleTag({ content: ".chart-canvas { flex: none !important; width: 4px !important; height: 4px !important; min-height: 0 !important; }" });
    await page.evaluate(() => {
      window.location.hash = "station=05BH004";
    });
    await page.reload();
    await page.addStyleTag({ content: ".chart-canvas { flex: none !important; width: 4px !important; height: 4px !important; min-height: 0 !important; }" });
    await page.locator('.chart-canvas[data-chart-mode="fallback"]').waitFor({ timeout: patient(5000) });
    assert.equal(await page.locator(".chart-canvas canvas").count(), 0);
    const svg = page.locator(".chart-fallback");
    assert.equal(await svg.getAttribute("viewBox"), "0 0 1000 280");
    assert.equal(await svg.getAttribute("preserveAspectRatio"), "none");
    assert.equal(await svg.getAttribute("aria-label"), "discharge series, 365 points");
    assert.match(await svg.locator("path").getAttribute("d"), /^M 0\.00 [\d.]+ L /);
  },

  "10,000 rows scroll with a small window of drawn rows, and copy as tab-separated text": async ({ page, open }) => {
    await openTableOfRows(page, open, 10000);
    const scroller = page.locator(".series-table-scroll");
    const drawn = () => page.locator(".series-table-row").count();
    assert.ok((await drawn()) < 40, `drawn ${await drawn()}`);

    await catchClipboard(page);
    await page.getByRole("button", { name: "Copy", exact: true }).click();
    await page.getByRole("button", { name: "Copied", exact: true }).waitFor();
    const [text] = await page.evaluate(() => window.__copied);
    const lines = text.split("\n");
    assert.equal(lines.length, 10001);
    assert.equal(lines[0], "Date\tDischarge m³/s");
    assert.match(lines[1], /^\d{4}-\d{2}-\d{2}\t[\d.,]+$/);

    // Scroll through the whole table: at each step the drawn rows cover the view, each at the
    // place of its own row, and they stay few.
    const wrong = await scroller.evaluate(showsRightRows, { lines, ms: patient(5000) });
    assert.deepEqual(wrong, []);
    assert.ok((await drawn()) < 40);
    const lastRow = page.locator(".series-table-row").last();
    assert.equal((await lastRow.locator("td").allTextContents()).join("\t"), lines.at(-1));
    await page.getByRole("button", { name: "Copy", exact: true }).waitFor({ timeout: patient(3000) });
    await shots(page, "hydrometric-table");
  },

  // The panel's layer holds both cards and their shadows: rastering it at every step of a scroll
  // made the century's table scroll in long frames.
  "scrolling the table rasters the rows' own layer, never the panel's": async ({ page, open }) => {
    await openTableOfRows(page, open, 10000);
    const tiles = await rasteredWhileScrolling(page, 12);
    const of = (pattern) => [...tiles].filter(([name]) => pattern.test(name)).reduce((sum, [, count]) => sum + count, 0);
    assert.equal(of(/data-panel/), 0, `the panel's layer was rastered while the table scrolled: ${JSON.stringify([...tiles])}`);
    assert.ok(of(/series-table-scroll/) > 0, `no tiles of the scrolled rows among ${JSON.stringify([...tiles])}`);
  },

  "switching the theme recolours the chart without rebuilding it": async ({ page, open }) => {
    const backEnd = standardBackEnd();
    await open("/#station=05BH004", { commands: backEnd.commands, storage: { "veltrane-theme": "dark" } });
    await waitForDrawnChart(page);
    const corner = () =>
      page.evaluate(() => {
        const canvas = [...document.querySelectorAll(".chart-canvas canvas")].sort((a, b) => b.width * b.height - a.width * a.height)[0];
        canvas.dataset.mark = canvas.dataset.mark ?? "first";
        // The background is the most common colour of the plot's top left corner: a grid line
        // may run through any one pixel of it, depending on the panel's height.
        const { data } = canvas.getContext("2d").getImageData(0, 0, 24, 24);
        const counts = new Map();
        for (let i = 0; i < data.length; i += 4) {
          const colour = `${data[i]},${data[i + 1]},${data[i + 2]}`;
          counts.set(colour, (counts.get(colour) ?? 0) + 1);
        }
        const colour = [...counts].sort((x, y) => y[1] - x[1])[0][0];
        return { mark: canvas.dataset.mark, colour };
      });
    const before = await corner();
    await page.getByRole("button", { name: "Switch to light theme" }).click();
    let after = null;
    await until(async () => (after = await corner()).colour !== before.colour, undefined, "the recoloured chart");
    assert.equal(after.mark, "first");
    assert.notEqual(after.colour, before.colour);
    assert.equal(after.colour, "255,255,255");
  },

  "a climate station with SWOB opens on recent observations; its archive follows the resolution": async ({ page, open }) => {
    const backEnd = fakeBackEnd({
      cached: true,
      climateStations: [
        climateStation(27211, {
          name: "CALGARY INTL A",
          climateIdentifier: "3031093",
          wmoIdentifier: "71877",
          stationType: "Climate-Auto",
          elevation: 1084.1,
          timezone: "MST",
          hasHourlyData: true,
          hourlyFirstDate: "2012-07-01",
          hourlyLastDate: "2024-06-01",
          swobLink: { kind: "climate", value: "3031093" },
          timezone: "MST",
        }),
      ],
    });
    const now = Date.now() - (Date.now() % 3_600_000);
    Object.assign(backEnd.commands, {
      climate_station_coverage: () => ({
        stnId: 27211,
        climateIdentifier: "3031093",
        daily: { firstDate: "2012-07-01", lastDate: "2024-06-01" },
        hourly: { firstDate: "2012-07-01", lastDate: "2024-06-01" },
      }),
      climate_station_preview: () => swobPreview(now),
      query_climate_series: ({ request }) => {
        const first = Date.parse(`${request.startDate}T00:00:00Z`);
        const variable = request.variables[0];
        return [
          {
            stnId: 27211,
            climateIdentifier: "3031093",
            wmoIdentifier: "71877",
            tcIdentifier: null,
            source: request.resolution === "daily" ? "ECCC GeoMet climate-daily" : "ECCC GeoMet climate-hourly",
            points: Array.from({ length: 60 }, (_, i) => ({
              localDate:
                request.resolution === "daily"
                  ? new Date(first + i * DAY_MS).toISOString().slice(0, 10)
                  : new Date(first + i * 3_600_000).toISOString().slice(0, 16),
              source: "ECCC",
              [variable]: Math.round(Math.cos(i / 6) * 100) / 10,
              [`${variable}Flag`]: i === 3 ? "E" : null,
            })),
          },
        ];
      },
    });
    const shell = await open("/#station=27211", {
      commands: backEnd.commands,
      storage: { "veltrane-domain": "meteorological" },
    });
    await rail(page).getByText("CALGARY INTL A").waitFor();
    await fact(page, "Recent SWOB").getByText("Linked by CLIMATE").waitFor();
    assert.equal(await fact(page, "Daily POR").textContent(), "2012-07-01 – 2024-06-01");
    assert.equal(await fact(page, "Elevation").textContent(), "1084.1 m");
    assert.equal(await item(page, "Data period", "Recent SWOB").getAttribute("aria-pressed"), "true");
    await page.getByText("About the last 30 days").waitFor();
    await rail(page).getByText("Latest temperature").waitFor();
    await page.locator(".chart-canvas canvas").first().waitFor();
    await shots(page, "climate-recent");

    // Without SWOB values a variable is disabled in the select.
    await page.getByRole("combobox", { name: "Variable" }).click();
    const snow = page.getByRole("option", { name: "Snow depth" });
    assert.equal(await snow.getAttribute("aria-disabled"), "true");
    await page.keyboard.press("Escape");

    await rail(page).getByRole("link", { name: "Open recent observations" }).click();
    const opened = await shell.waitForCall("shell:opener.open_url", 1);
    assert.deepEqual(opened[0], {
      url: "https://api.weather.gc.ca/collections/swob-realtime/items?f=html&limit=100&clim_id-value=3031093",
    });

    // The daily archive: the last 365 days of the daily record, mean temperature.
    await item(page, "Data period", "Historical").click();
    const daily = (await shell.waitForCall("query_climate_series", 1)).at(-1).request;
    assert.deepEqual(daily, {
      stnIds: [27211],
      startDate: "2023-06-02",
      endDate: "2024-06-01",
      resolution: "daily",
      variables: ["meanTemp"],
      source: "climateDaily",
    });
    await page.locator(".chart-canvas canvas").first().waitFor();
    const box = await page.locator(".chart-canvas").boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.locator(".chart-tooltip").waitFor({ state: "visible" });
    assert.match(await page.locator(".chart-tooltip strong").textContent(), /^\d{4}-\d{2}-\d{2}$/);
    assert.match(await page.locator(".chart-tooltip div").first().textContent(), /^Mean temp -?[\d.]+ °C$/);
    await shots(page, "climate-daily");

    await item(page, "Historical resolution", "Hourly").click();
    await page.getByText("Hourly climate archive").waitFor();
    const hourly = (await shell.waitForCall("query_climate_series", 2)).at(-1).request;
    assert.deepEqual([hourly.startDate, hourly.endDate, hourly.resolution, hourly.variables], ["2024-05-18", "2024-06-01", "hourly", ["temp"]]);

    await item(page, "Series view", "Table").click();
    await page.getByText("60 rows").waitFor();
    // Hourly archive values are the station's clock, named by the station's zone.
    assert.deepEqual(await page.locator(".series-table th").allTextContents(), ["Time (MST, UTC−7)", "Temperature °C", "Flag"]);
    assert.equal(await page.locator(".series-table-row td").first().textContent(), "2024-05-18 00:00");
    await shots(page, "climate-table");
  },

  "a climate station without SWOB identifiers opens on its archive, with Recent SWOB and Hourly disabled": async ({ page, open }) => {
    const backEnd = fakeBackEnd({ cached: true, climateStations: [climateStation(4, { name: "BANFF" })] });
    Object.assign(backEnd.commands, {
      climate_station_coverage: () => ({ stnId: 4, climateIdentifier: null, daily: null, hourly: null }),
      query_climate_series: () => [],
    });
    const shell = await open("/#station=4", { commands: backEnd.commands, storage: { "veltrane-domain": "meteorological" } });
    await rail(page).getByText("BANFF").waitFor();
    assert.equal(await rail(page).locator(".station-id-badge").textContent(), "STN 4");
    assert.equal(await item(page, "Data period", "Historical").getAttribute("aria-pressed"), "true");
    assert.equal(await item(page, "Data period", "Recent SWOB").isDisabled(), true);
    assert.equal(await item(page, "Historical resolution", "Hourly").isDisabled(), true);
    assert.equal(await fact(page, "Recent SWOB").textContent(), "Not available");
    assert.equal(await fact(page, "Hourly POR").textContent(), "None");
    await page.locator(".data-empty").getByText(/^No mean temperature records were found from ECCC GeoMet for /).waitFor();
    assert.equal(shell.callsOf("climate_station_preview").length, 0);
    assert.equal(await rail(page).getByRole("link").count(), 0);
  },

  "a station with 36,500 daily means opens on their drawn chart, and shows them as a table": async ({ page, open }) => {
    const century = dailySeries("05BH004", "1925-01-01", 36500);
    const backEnd = standardBackEnd();
    backEnd.commands.query_series = () => [century];
    await open("/#station=05BH004", { commands: backEnd.commands });
    await waitForDrawnChart(page);
    assert.equal(await page.locator(".chart-fallback").getAttribute("aria-label"), "discharge series, 36500 points");
    assert.match(await page.locator(".chart-fallback path").last().getAttribute("d"), /^M -?[\d.]+ -?[\d.]+ L /);

    await item(page, "Series view", "Table").click();
    await page.getByText("36,500 rows").waitFor();
    assert.ok((await page.locator(".series-table-row").count()) < 40);
  },

  "the last of 36,500 rows is reached by scrolling and by the keyboard, and a new range redraws the rows": async ({ page, open }) => {
    const backEnd = standardBackEnd();
    backEnd.commands.query_series = ({ request }) => [dailySeries("05BH004", request.startDate, request.startDate <= "1925-01-01" ? 36500 : 400)];
    await open("/#station=05BH004", { commands: backEnd.commands });
    await waitForDrawnChart(page);
    await page.locator("#hydro-chart-start").fill("1925-01-01");
    await page.locator("#hydro-chart-start").press("Enter");
    await item(page, "Series view", "Table").click();
    await page.getByText("36,500 rows").waitFor();
    await catchClipboard(page);
    const copied = async () => {
      await page.getByRole("button", { name: "Copy", exact: true }).click();
      await page.getByRole("button", { name: "Copied", exact: true }).waitFor();
      const text = await page.evaluate(() => window.__copied.pop());
      await page.getByRole("button", { name: "Copy", exact: true }).waitFor({ timeout: patient(3000) });
      return text.split("\n");
    };
    const scroller = page.locator(".series-table-scroll");
    const rowText = (row) => row.locator("td").allTextContents().then((cells) => cells.join("\t"));
    const lastDrawn = () => rowText(page.locator(".series-table-row").last());
    const firstDrawn = () => rowText(page.locator(".series-table-row").first());
    const century = await copied();
    assert.equal(century.length, 36501);

    const wrong = await scroller.evaluate(showsRightRows, { lines: century, ms: patient(5000) });
    assert.deepEqual(wrong, []);
    assert.equal(await lastDrawn(), century.at(-1));

    // From the first row, the keys alone: Home, then End, on the focused table.
    await scroller.evaluate((element) => (element.scrollTop = 0));
    await until(async () => (await firstDrawn()) === century[1], patient(5000), "the first row drawn");
    await page.getByRole("button", { name: "Copy", exact: true }).focus();
    await page.keyboard.press("Tab");
    assert.equal(await scroller.evaluate((element) => element === document.activeElement), true);
    await page.keyboard.press("End");
    await until(async () => (await lastDrawn()) === century.at(-1), patient(5000), "the last row drawn after End");
    await page.keyboard.press("Home");
    await until(async () => (await firstDrawn()) === century[1], patient(5000), "the first row drawn after Home");
    await page.keyboard.press("End");
    await until(async () => (await lastDrawn()) === century.at(-1), patient(5000), "the last row drawn after End");

    // A later start, read while the table stood at its end: the rows drawn are the new series'.
    await page.locator("#hydro-chart-start").fill("2000-01-01");
    await page.locator("#hydro-chart-start").press("Enter");
    await page.getByText("400 rows").waitFor();
    const shorter = await copied();
    assert.equal(shorter.length, 401);
    assert.match(shorter[1], /^2000-01-01\t/);
    assert.deepEqual(await scroller.evaluate(showsRightRows, { lines: shorter, ms: patient(5000) }), []);
    assert.equal(await lastDrawn(), shorter.at(-1));
  },

  "a recent value reads the same in the tooltip, the crosshair label and the table, in the station's standard time": async ({ page, open }) => {
    await watchCanvasTexts(page);
    const preview = previewAtOffset("05BH004", 48, -7);
    const backEnd = hydroBackEnd({
      stations: [station("05BH004", { name: "BOW RIVER AT CALGARY", realTime: true })],
      coverage: COVERAGE,
      series: (request) => dailySeries("05BH004", request.startDate, 365),
      preview: () => preview,
    });
    await open("/#station=05BH004", { commands: backEnd.commands });
    await item(page, "Observation period", "Recent").click();
    await page.locator(".chart-source-line").getByText("Times in MST, UTC−7 · ECCC GeoMet real-time").waitFor();
    await waitForDrawnChart(page);
    const box = await page.locator(".chart-canvas").boundingBox();
    await page.evaluate(() => (window.__canvasTexts = []));
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    const tooltip = page.locator(".chart-tooltip");
    await tooltip.waitFor({ state: "visible" });
    const time = await tooltip.locator("strong").textContent();
    assert.match(time, /^\d{4}-\d{2}-\d{2} \d{2}:\d{2} MST$/);
    // The point's own local clock, not the computer's zone and not UTC.
    const clocks = preview.points.map((point) => point.localTimestamp.slice(0, 16).replace("T", " "));
    assert.ok(clocks.includes(time.slice(0, 16)), `${time} is one of the station's clock readings`);
    await until(() => page.evaluate((text) => window.__canvasTexts.includes(text), time), undefined, () => `the crosshair label reads ${time}`);
    await shots(page, "recent-basis");

    await item(page, "Series view", "Table").click();
    assert.equal(await page.locator(".series-table th").first().textContent(), "Time (MST, UTC−7)");
    assert.equal(await page.locator(".series-table-row td").first().textContent(), clocks[0]);
  },

  "fifty missing days break the line instead of joining across them": async ({ page, open }) => {
    const whole = dailySeries("05BH004", "2020-01-01", 200);
    const points = whole.points.filter((_, i) => i < 100 || i >= 150);
    const backEnd = hydroBackEnd({
      stations: [station("05BH004", { name: "BOW RIVER AT CALGARY" })],
      coverage: COVERAGE,
      series: () => ({ ...whole, points }),
      preview: (stationNumber) => hourlyPreview(stationNumber, 48),
    });
    await open("/#station=05BH004", { commands: backEnd.commands });
    await waitForDrawnChart(page);
    let path = "";
    await until(async () => {
      path = (await page.locator(".chart-canvas .chart-fallback path").getAttribute("d")) ?? "";
      return path.split("M").length - 1 === 2;
    }, undefined, () => `two runs of line (${path.split("M").length - 1})`);
    // The second run starts to the right of where the first ends, with the gap left empty.
    const runs = path.split("M").slice(1).map((run) => run.trim().split(/[ L]+/).map(Number));
    const firstEnd = runs[0].at(-2);
    const secondStart = runs[1][0];
    assert.ok(secondStart - firstEnd > 20, `a gap of ${secondStart - firstEnd} px`);
  },

  "an unreachable service says so once, with Retry and the detail on demand, not that the gauge has no data": async ({ page, open }) => {
    let reachable = false;
    const backEnd = hydroBackEnd({
      stations: [station("05BH004", { name: "BOW RIVER AT CALGARY", realTime: true })],
      coverage: COVERAGE,
      series: (request) => {
        if (!reachable) throw UNREACHABLE.replace("hydrometric-realtime", "hydrometric-daily-mean");
        return dailySeries("05BH004", request.startDate, 365);
      },
      preview: (stationNumber) => {
        if (!reachable) throw UNREACHABLE;
        return hourlyPreview(stationNumber, 48);
      },
    });
    const shell = await open("/#station=05BH004", { commands: backEnd.commands });
    const panel = page.locator(".data-panel");
    const notice = panel.locator(".series-failure");
    for (const period of ["Historical", "Recent"]) {
      await item(page, "Observation period", period).click();
      await notice.getByText("The data service could not be reached. Check the connection, then try again.").waitFor();
      assert.equal(await panel.getByText("No real-time observations", { exact: false }).count(), 0);
      // One message: the library's text stands once, folded away until asked for.
      assert.equal(await panel.getByText("network request failed", { exact: false }).count(), 1);
      assert.equal(await notice.locator("details").getAttribute("open"), null);
    }
    await notice.getByText("Details").click();
    await notice.getByText(UNREACHABLE).waitFor();
    assert.ok(await notice.getByText(UNREACHABLE).isVisible());
    await shots(page, "unreachable");

    reachable = true;
    const before = shell.callsOf("station_preview").length;
    await notice.getByRole("button", { name: "Retry" }).click();
    await shell.waitForCall("station_preview", before + 1);
    await waitForDrawnChart(page);
    await notice.waitFor({ state: "detached" });
  },
  "a failed SWOB request shows the same notice with Retry, and Retry asks again": async ({ page, open }) => {
    await page.setViewportSize({ width: 1100, height: 700 });
    let reachable = false;
    const backEnd = fakeBackEnd({
      cached: true,
      climateStations: [
        climateStation(27211, { name: "CALGARY INTL A", climateIdentifier: "3031093", swobLink: { kind: "climate", value: "3031093" } }),
      ],
    });
    const now = Date.now() - (Date.now() % 3_600_000);
    Object.assign(backEnd.commands, {
      climate_station_coverage: () => ({ stnId: 27211, climateIdentifier: "3031093", daily: null, hourly: null }),
      climate_station_preview: () => {
        if (!reachable) throw UNREACHABLE;
        return swobPreview(now);
      },
    });
    const shell = await open("/#station=27211", { commands: backEnd.commands, storage: { "veltrane-domain": "meteorological" } });
    const notice = page.locator(".data-panel .series-failure");
    await notice.getByText("The data service could not be reached. Check the connection, then try again.").waitFor();
    assert.equal(await notice.locator("details").getAttribute("open"), null);
    await notice.getByText("Details").click();
    await notice.getByText(UNREACHABLE).waitFor();
    if (process.env.VELTRANE_SHOTS) await page.screenshot({ path: path.join(process.env.VELTRANE_SHOTS, "swob-failure.png") });

    reachable = true;
    const before = shell.callsOf("climate_station_preview").length;
    await notice.getByRole("button", { name: "Retry" }).click();
    await shell.waitForCall("climate_station_preview", before + 1);
    await notice.waitFor({ state: "detached" });
    await page.locator(".data-panel .chart-canvas canvas").first().waitFor();
  },
};
