// The built page outside the shell, on a plain static server: boundary files dropped on the map
// are read in the page and scope the search. GeoMet is answered by routes in the test.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { shapefileBytes, zipOne } from "../kit/boundary_files.mjs";
import { dropOnMap, routeCollection, servePlainly } from "../kit/static_page.mjs";
import { eventually } from "../kit/waiting.mjs";

// A clockwise square around Ottawa, closed.
const RING = [[-76, 45], [-76, 46], [-75, 46], [-75, 45], [-76, 45]];

function station(number, [x, y]) {
  return {
    type: "Feature",
    geometry: { type: "Point", coordinates: [x, y] },
    properties: { STATION_NUMBER: number, STATION_NAME: `STATION ${number}`, PROV_TERR_STATE_LOC: "ON", STATUS_EN: "Active", REAL_TIME: 1 },
  };
}

const STATIONS = [
  station("02KF005", [-75.7, 45.4]),
  station("02KF006", [-75.3, 45.8]),
  station("02HA003", [-79.4, 43.7]),
];

const searchInput = (page) => page.getByRole("combobox", { name: "Search hydrometric stations" });
const resultNumbers = (page) => page.locator(".station-search-result .station-search-result-number").allTextContents();

async function start({ page, context, origin, open }) {
  await servePlainly(context, origin);
  await routeCollection(context, "hydrometric-stations", STATIONS, 500);
  await routeCollection(context, "climate-stations", [], 500);
  await routeCollection(context, "swob-stations", [], 500);
  await open("/", { desktop: false });
  await page.getByText("3 stations cached").waitFor();
}

async function expectScoped(page) {
  await page.getByRole("button", { name: "Add all 2 to retrieval" }).waitFor();
  await page.getByText("In watershed", { exact: true }).waitFor();
  await searchInput(page).click();
  await eventually(async () => (await resultNumbers(page)).join(), "02KF005,02KF006");
}

export const tests = {
  "a GeoJSON dropped on the map scopes the search": async (t) => {
    await start(t);
    const geojson = JSON.stringify({ type: "Polygon", coordinates: [RING] });
    await dropOnMap(t.page, [{ name: "basin.geojson", bytes: Buffer.from(geojson) }]);
    await expectScoped(t.page);
    if (process.env.VELTRANE_SHOTS) {
      await t.page.screenshot({ path: path.join(process.env.VELTRANE_SHOTS, "web-only-geojson.png") });
    }
  },

  "a zipped shapefile dropped on the map scopes the search": async (t) => {
    await start(t);
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), "web-only-boundary-"));
    try {
      fs.writeFileSync(path.join(folder, "basin.shp"), shapefileBytes(RING));
      zipOne(path.join(folder, "basin.zip"), path.join(folder, "basin.shp"), "layer/basin.shp");
      await dropOnMap(t.page, [{ name: "basin.zip", bytes: fs.readFileSync(path.join(folder, "basin.zip")) }]);
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
    await expectScoped(t.page);
    if (process.env.VELTRANE_SHOTS) {
      await t.page.screenshot({ path: path.join(process.env.VELTRANE_SHOTS, "web-only-shapefile.png") });
    }
  },
};
