// The built page outside the shell, served as static files: it reads both catalogues from
// GeoMet itself, following every "next" link. GeoMet is answered by routes in the test.
import assert from "node:assert/strict";
import path from "node:path";
import { routeCollection, servePlainly } from "../kit/static_page.mjs";
import { settled } from "../kit/settling.mjs";
import { eventually } from "../kit/waiting.mjs";

function station(i) {
  const number = `01AA${String(i).padStart(4, "0")}`;
  return {
    type: "Feature",
    geometry: { type: "Point", coordinates: [-100 + (i % 50) * 0.5, 50 + Math.floor(i / 50) * 0.2] },
    properties: { STATION_NUMBER: number, STATION_NAME: `STATION ${number}`, PROV_TERR_STATE_LOC: "AB", STATUS_EN: "Active", REAL_TIME: 1 },
  };
}

function climateStation(i) {
  return {
    type: "Feature",
    geometry: { type: "Point", coordinates: [-110 + i * 0.1, 52] },
    properties: { STN_ID: i + 1, CLIMATE_IDENTIFIER: `30${i}`, STATION_NAME: `CLIMATE ${i}`, PROV_STATE_TERR_CODE: "AB", DLY_FIRST_DATE: "2000-01-01" },
  };
}

export const tests = {
  "both catalogues load from GeoMet through several pages": async ({ page, context, origin, open }) => {
    await servePlainly(context, origin);
    const requested = [];
    await routeCollection(context, "hydrometric-stations", Array.from({ length: 1234 }, (_, i) => station(i)), 500, requested);
    await routeCollection(context, "climate-stations", Array.from({ length: 40 }, (_, i) => climateStation(i)), 15, requested);
    await routeCollection(context, "swob-stations", [{ type: "Feature", geometry: null, properties: { msc_id: "300" } }], 10, requested);
    const shell = await open("/", { desktop: false });
    assert.equal(shell, null);
    await page.getByText("1,234 stations cached").waitFor();
    // Loads started together each fetch (the page keeps the later); every page is read.
    const pages = (collection) => new Set(requested.filter((url) => url.includes(`/${collection}/`))).size;
    const read = () => ["hydrometric-stations", "climate-stations", "swob-stations"].map(pages);
    await eventually(read, [3, 3, 1]);
    // And no page more once the last has been read.
    await settled(page);
    assert.equal(pages("hydrometric-stations"), 3);
    assert.equal(pages("climate-stations"), 3);
    assert.equal(pages("swob-stations"), 1);
    if (process.env.VELTRANE_SHOTS) {
      await page.screenshot({ path: path.join(process.env.VELTRANE_SHOTS, "web-only-catalogues.png") });
    }
  },
};
