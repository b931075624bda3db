// The built page outside the shell, on a plain static server: a long daily series read whole
// through GeoMet's "next" links and exported as two browser downloads, and a series that fails
// ending in its error, not in loading. GeoMet and Water Office are answered by routes in the test.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { GEOMET, routeCollection, routeWaterOffice, servePlainly } from "../kit/static_page.mjs";
import { patient } from "../kit/waiting.mjs";

const STATION = {
  type: "Feature",
  geometry: { type: "Point", coordinates: [-115.57, 51.17] },
  properties: { STATION_NUMBER: "05BB001", STATION_NAME: "BOW RIVER AT BANFF", PROV_TERR_STATE_LOC: "AB", STATUS_EN: "Active", REAL_TIME: 1 },
};

const DAY_MS = 86_400_000;

function dailyMeans(first, last) {
  const days = [];
  for (let t = Date.parse(first); t <= Date.parse(last); t += DAY_MS) {
    const date = new Date(t).toISOString().slice(0, 10);
    days.push({ type: "Feature", geometry: null, properties: { STATION_NUMBER: "05BB001", DATE: date, DISCHARGE: 10 + (days.length % 7), LEVEL: 1.5 } });
  }
  return days;
}

// How the station's daily means fail, and the chart's text once the one retry has failed too.
const FAILED_LOADS = [
  ["GeoMet answers 500", 500, "The data service answered with an error. Try again in a moment.", "GeoMet returned 500"],
  [
    "GeoMet has no daily means and Water Office answers 404",
    200,
    "The data service answered with an error. Try again in a moment.",
    "Water Office returned 404",
  ],
];

async function readDownload(download) {
  return fs.readFileSync(await download.path(), "utf8");
}

export const tests = {
  ...Object.fromEntries(FAILED_LOADS.map(([name, status, text, alert]) => [`a station chart whose series fails says so when ${name}`, async ({ page, context, origin, open }) => {
    await servePlainly(context, origin);
    await routeCollection(context, "hydrometric-stations", [STATION], 500);
    await routeCollection(context, "climate-stations", [], 500);
    await routeCollection(context, "swob-stations", [], 500);
    const asked = [];
    await context.route(`${GEOMET}/{hydrometric-daily-mean,hydrometric-realtime}/items**`, (route) => {
      asked.push(new URL(route.request().url()).pathname);
      route.fulfill({
        status,
        contentType: "application/geo+json",
        headers: { "access-control-allow-origin": "*" },
        body: status === 200 ? '{"type":"FeatureCollection","features":[]}' : "",
      });
    });
    await routeWaterOffice(context);
    await open("/#station=05BB001", { desktop: false });
    const body = page.locator(".chart-body");
    await body.getByText("Loading historical series…").waitFor();
    // One message in plain words, the service's own text behind Details.
    await body.getByText(text, { exact: true }).waitFor({ timeout: patient(10_000) });
    assert.equal(await page.locator(".chart-inline-error").count(), 0);
    assert.equal(await body.locator(".series-failure-details p").textContent(), alert);
    assert.equal(await page.getByText(alert, { exact: true }).count(), 1);
    assert.ok(asked.some((address) => address.endsWith("/hydrometric-daily-mean/items")));
  }])),

  "a daily series over 10,000 items arrives whole and downloads with a matching sidecar": async ({ page, context, origin, open }) => {
    await servePlainly(context, origin);
    await routeCollection(context, "hydrometric-stations", [STATION], 500);
    await routeCollection(context, "climate-stations", [], 500);
    await routeCollection(context, "swob-stations", [], 500);
    const days = dailyMeans("1990-01-01", "2023-12-31");
    assert.ok(days.length > 12_000);
    const requested = [];
    await routeCollection(context, "hydrometric-daily-mean", days, 10_000, requested);
    await routeWaterOffice(context);
    assert.equal(await open("/#station=05BB001", { desktop: false }), null);

    const panel = page.getByRole("region", { name: "Retrieval manager" });
    await panel.getByRole("button", { name: "Add 05BB001" }).click();
    await panel.getByText("BOW RIVER AT BANFF").waitFor();
    for (const [name, text] of [["Start date", "1990-01-01"], ["End date", "2023-12-31"]]) {
      const field = panel.getByRole("textbox", { name });
      await field.fill(text);
      await field.press("Tab");
    }
    const downloads = [];
    page.on("download", (download) => downloads.push(download));
    const first = page.waitForEvent("download");
    await panel.getByRole("button", { name: "Export CSV" }).click();
    await first;
    while (downloads.length < 2) await page.waitForEvent("download");

    const [csvDownload, sidecarDownload] = downloads;
    assert.match(csvDownload.suggestedFilename(), /\.csv$/);
    assert.match(sidecarDownload.suggestedFilename(), /\.metadata\.json$/);
    const csv = await readDownload(csvDownload);
    const sidecar = JSON.parse(await readDownload(sidecarDownload));
    assert.equal(createHash("sha256").update(csv, "utf8").digest("hex"), sidecar.csvSha256);
    const rows = csv.split(/\r?\n/).filter((line) => line.length > 0).length - 1;
    assert.equal(rows, days.length);
    assert.equal(sidecar.rowCount, days.length);
    // The station detail reads its own recent days; the export's range is read in two pages.
    const exportPages = new Set(requested.filter((url) => new URL(url).searchParams.get("datetime") === "1990-01-01/2023-12-31"));
    assert.equal(exportPages.size, 2);
    if (process.env.VELTRANE_SHOTS) {
      await page.screenshot({ path: path.join(process.env.VELTRANE_SHOTS, "web-only-export.png") });
    }
  },
};
