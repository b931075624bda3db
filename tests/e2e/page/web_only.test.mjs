// The built page outside the shell, served as static files: it reads both catalogues from
// GeoMet itself, following every "next" link. GeoMet is answered by routes in the test.
import assert from "node:assert/strict";
import path from "node:path";

const GEOMET = "https://api.weather.gc.ca/collections";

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

// Answers a collection in pages of `size`, with "next" links carrying an offset.
async function routeCollection(context, collection, features, size, requested) {
  await context.route(`${GEOMET}/${collection}/items**`, (route) => {
    const url = new URL(route.request().url());
    requested.push(url.href);
    const offset = Number(url.searchParams.get("offset") ?? 0);
    const next = new URL(url);
    next.searchParams.set("offset", String(offset + size));
    const links = offset + size < features.length ? [{ rel: "next", href: next.href }] : [];
    route.fulfill({
      status: 200,
      contentType: "application/geo+json",
      headers: { "access-control-allow-origin": "*" },
      body: JSON.stringify({ type: "FeatureCollection", features: features.slice(offset, offset + size), links }),
    });
  });
}

// A plain static server sends no security policy; the shell's own belongs to the shell.
async function servePlainly(context, origin) {
  await context.route(`${origin}/`, async (route) => {
    const response = await route.fetch();
    const headers = { ...response.headers() };
    delete headers["content-security-policy"];
    await route.fulfill({ response, headers });
  });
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
    await page.waitForTimeout(400);
    // Loads started together each fetch (the page keeps the later); every page is read.
    const pages = (collection) => new Set(requested.filter((url) => url.includes(`/${collection}/`))).size;
    assert.equal(pages("hydrometric-stations"), 3);
    assert.equal(pages("climate-stations"), 3);
    assert.equal(pages("swob-stations"), 1);
    if (process.env.VELTRANE_SHOTS) {
      await page.screenshot({ path: path.join(process.env.VELTRANE_SHOTS, "web-only-catalogues.png") });
    }
  },
};
