// The station map and search in the program, with the fake upstream's 10,000 generated stations:
// the page refreshes its empty catalogue, draws the stations as clusters, and a real boundary
// file, GeoJSON or zipped shapefile, read by the back end scopes the search to its gauges.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { shapefileBytes, zipOne } from "./kit/boundary_files.mjs";
import { hexColour, near, pixelsOf } from "./kit/pixels.mjs";
import { patient, until } from "./kit/waiting.mjs";

export const args = ["--test-hooks"];
export const upstream = { stations: 10000 };

const COUNT = 10000;
// A clockwise square over the prairies, closed.
const RING = [
  [-100, 50],
  [-100, 55],
  [-95, 55],
  [-95, 50],
  [-100, 50],
];

// The fake upstream's places and status for station i; the page lists active stations only.
const longitude = (i) => -139.0 + ((i * 7919) % 8000) * 0.00875;
const latitude = (i) => 42.5 + ((i * 104729) % 5000) * 0.0044;
function insideCount() {
  let count = 0;
  for (let i = 0; i < COUNT; i++) {
    const x = longitude(i);
    const y = latitude(i);
    if (i % 5 !== 4 && x > -100 && x < -95 && y > 50 && y < 55) count++;
  }
  return count;
}

const eventually = (check, what) => until(check, patient(30_000), what, 200);

const statusText = (page) => page.locator("footer.status-bar").textContent();
const CLUSTER_COLOURS = ["#315e72", "#284e64", "#1c3c50"].map(hexColour);

async function clusterPixels(page) {
  const canvas = page.locator(".map-canvas canvas");
  const box = await canvas.boundingBox();
  const points = [];
  for (let y = 10; y < box.height; y += 12) for (let x = 10; x < box.width; x += 12) points.push([x, y]);
  const colours = await pixelsOf(page, await canvas.screenshot(), points);
  return colours.filter((rgb) => CLUSTER_COLOURS.some((colour) => near(rgb, colour, 30))).length;
}

async function chooseBoundary(page, shell, file) {
  await shell.request("/__shell/test/dialog-answer", { kind: "open", answer: [file] });
  const input = page.getByRole("combobox", { name: "Search hydrometric stations" });
  await input.click();
  await page.locator(".station-search-action").click();
}

export const tests = {
  "10,000 fetched stations are drawn as clusters, and boundary files scope the search": async ({ page, shell }) => {
    // The first-run HYDAT setup would cover the map; this run stays online only.
    await page.addInitScript(() => localStorage.setItem("veltrane-hydat-online-only", "true"));
    await page.goto(`${shell.origin}/`);
    await eventually(async () => /10,?000 stations cached/.test(await statusText(page)), "the catalogue refresh");
    await eventually(async () => (await clusterPixels(page)) > 40, "the clusters drawn");
    // The frame that first drew stations is marked once; the empty list before the refresh is not.
    const marks = await page.evaluate(() => performance.getEntriesByName("veltrane:stations-drawn").length);
    assert.equal(marks, 1, "the page marks its first frame with stations");
    if (process.env.VELTRANE_SHOTS) await page.screenshot({ path: `${process.env.VELTRANE_SHOTS}/program-clusters.png` });

    const folder = path.join(shell.dataDir, "boundaries");
    fs.mkdirSync(folder, { recursive: true });
    const geojson = path.join(folder, "prairie.geojson");
    fs.writeFileSync(geojson, JSON.stringify({ type: "Polygon", coordinates: [RING] }));
    const expected = insideCount();
    assert.ok(expected > 10, `only ${expected} stations inside`);

    await chooseBoundary(page, shell, geojson);
    await page.getByText(`prairie · ${expected} gauges`).waitFor();
    await page.getByRole("button", { name: `Add all ${expected} to retrieval` }).waitFor();
    const input = page.getByRole("combobox", { name: "Search hydrometric stations" });
    await input.fill("generated creek");
    await page.getByText("Best matches").waitFor();
    const names = await page.locator(".station-search-result-name").allTextContents();
    assert.equal(names.length, 10);
    for (const name of names) {
      const i = Number(name.replace("GENERATED CREEK NEAR POINT ", ""));
      assert.ok(longitude(i) > -100 && longitude(i) < -95 && latitude(i) > 50 && latitude(i) < 55, name);
    }

    fs.mkdirSync(path.join(folder, "shp"));
    fs.writeFileSync(path.join(folder, "shp", "prairie.shp"), shapefileBytes(RING));
    const zipped = path.join(folder, "prairie-zip.zip");
    zipOne(zipped, path.join(folder, "shp", "prairie.shp"), "layer/prairie.shp");
    await input.fill("");
    await chooseBoundary(page, shell, zipped);
    await page.getByText(`prairie-zip · ${expected} gauges`).waitFor();
    await page.getByText("Stations in watershed").waitFor();
    assert.equal(await page.locator(".station-search-result").count(), 10);
    if (process.env.VELTRANE_SHOTS) await page.screenshot({ path: `${process.env.VELTRANE_SHOTS}/program-boundary.png` });
  },
};
