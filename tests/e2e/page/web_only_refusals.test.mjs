// The built page outside the shell, on a plain static server: each action that needs the desktop
// app says so instead of failing quietly. GeoMet and Water Office are answered by routes in the
// test.
import assert from "node:assert/strict";
import path from "node:path";
import { dropOnMap, GEOMET, routeCollection, routeWaterOffice, servePlainly } from "../kit/static_page.mjs";

const STATION = {
  type: "Feature",
  geometry: { type: "Point", coordinates: [-115.57, 51.17] },
  properties: { STATION_NUMBER: "05BB001", STATION_NAME: "BOW RIVER AT BANFF", PROV_TERR_STATE_LOC: "AB", STATUS_EN: "Active", REAL_TIME: 1 },
};

// A climate station item with every property the catalog reads.
const CLIMATE_STATION = {
  type: "Feature",
  geometry: { type: "Point", coordinates: [-114.01, 51.11] },
  properties: {
    STN_ID: 50430, CLIMATE_IDENTIFIER: "3031093", WMO_IDENTIFIER: "71877", TC_IDENTIFIER: "YYC",
    STATION_NAME: "CALGARY INTL A", PROV_STATE_TERR_CODE: "AB", ENG_PROV_NAME: "ALBERTA", COUNTRY: "CAN",
    TIMEZONE: "MST", ELEVATION: "1084.1", STATION_TYPE: "Climate-Auto", ENG_STN_OPERATOR_NAME: "Environment and Climate Change Canada",
    FIRST_DATE: "2012-07-10 00:00:00", LAST_DATE: "2026-12-15 00:00:00",
    DLY_FIRST_DATE: "2012-07-10 00:00:00", DLY_LAST_DATE: "2026-12-15 00:00:00",
    HLY_FIRST_DATE: "2012-07-10 00:00:00", HLY_LAST_DATE: "2026-12-15 00:00:00",
    HAS_HOURLY_DATA: "Y", HAS_NORMALS_DATA: "N", HAS_MONTHLY_SUMMARY: "Y",
  },
};

const EMPTY_ITEMS = '{"type":"FeatureCollection","features":[]}';

// The data-source dialog's two HYDAT roads: test name, button, refusal, screenshot.
const DATA_SOURCE_REFUSALS = [
  ["downloading HYDAT says it needs the desktop app", "Download latest HYDAT", "HYDAT installation requires the desktop app", "web-only-refusal-hydat.png"],
  ["importing an existing archive says it needs the desktop app", "Import existing archive", "HYDAT import requires the desktop app", "web-only-refusal-import.png"],
];

async function start({ page, context, origin, open }, address = "/", storage = {}) {
  await servePlainly(context, origin);
  await routeCollection(context, "hydrometric-stations", [STATION], 500);
  await routeCollection(context, "climate-stations", [CLIMATE_STATION], 500);
  await routeCollection(context, "swob-stations", [], 500);
  await context.route(`${GEOMET}/{hydrometric-daily-mean,hydrometric-realtime,climate-daily,climate-hourly,swob-realtime}/items**`, (route) =>
    route.fulfill({ status: 200, contentType: "application/geo+json", headers: { "access-control-allow-origin": "*" }, body: EMPTY_ITEMS }),
  );
  await routeWaterOffice(context);
  await open(address, { desktop: false, storage });
  await page.getByText("1 station cached").waitFor();
}

async function retrievalPanel(t) {
  await start(t, "/#station=05BB001");
  const panel = t.page.getByRole("region", { name: "Retrieval manager" });
  await panel.getByRole("button", { name: "Add 05BB001" }).click();
  await panel.getByText("BOW RIVER AT BANFF").waitFor();
  return panel;
}

async function climatePanel(t) {
  await start(t, "/#station=50430", { "veltrane-domain": "meteorological" });
  const panel = t.page.getByRole("region", { name: "Meteorological retrieval manager" });
  await panel.getByRole("button", { name: "Add 3031093" }).click();
  await panel.getByText("CALGARY INTL A").waitFor();
  return panel;
}

// The station metadata items stay disabled, and the menu says why under them.
async function metadataMenuRefusal(page, panel) {
  await panel.getByRole("button", { name: "Station export" }).click();
  const menu = page.getByRole("menu");
  await menu.waitFor();
  for (const name of ["Station metadata (CSV)", "Station metadata (Shapefile ZIP)"]) {
    assert.equal(await menu.getByRole("menuitem", { name }).getAttribute("aria-disabled"), "true");
  }
  const note = menu.getByText("File export requires the Veltrane desktop app", { exact: true });
  assert.equal(await note.isVisible(), true);
  const described = await menu.getAttribute("aria-describedby");
  assert.equal(await note.getAttribute("id"), described);
}

async function tooltipOf(page, panel) {
  await panel.locator(".retrieve-action-hitbox").hover();
  const tip = page.locator("[data-side]").filter({ hasText: /./ }).last();
  await tip.waitFor();
  return (await tip.textContent()).trim();
}

async function shot(page, name) {
  if (process.env.VELTRANE_SHOTS) await page.screenshot({ path: path.join(process.env.VELTRANE_SHOTS, name) });
}

export const tests = {
  ...Object.fromEntries(DATA_SOURCE_REFUSALS.map(([name, button, text, file]) => [name, async (t) => {
    await start(t);
    await t.page.getByRole("button", { name: /Data sources/ }).click();
    await t.page.getByRole("button", { name: button }).click();
    const dialog = t.page.locator(".data-source-dialog");
    await dialog.locator(".validation-message").getByText(text, { exact: true }).waitFor();
    assert.equal(await dialog.getByRole("button", { name: button }).isEnabled(), true);
    await shot(t.page, file);
  }])),

  "an annual series export says it needs the desktop app, and Local HYDAT is not offered and says why": async (t) => {
    const panel = await retrievalPanel(t);
    await panel.getByRole("button", { name: /^Source: / }).click();
    await panel.getByRole("combobox", { name: "Source" }).click();
    // Without an installed archive the Local HYDAT source cannot be chosen.
    const hydat = t.page.getByRole("option", { name: /Local HYDAT/ });
    assert.equal(await hydat.getAttribute("aria-disabled"), "true");
    const note = hydat.getByText("Local HYDAT export requires the desktop app.", { exact: true });
    assert.equal(await note.isVisible(), true);
    await shot(t.page, "web-only-refusal-local-hydat.png");
    await t.page.keyboard.press("Escape");
    await panel.getByRole("combobox", { name: "Record type" }).click();
    await t.page.getByRole("option", { name: /^Annual peaks/ }).click();
    assert.equal(await tooltipOf(t.page, panel), "Annual peaks and statistics export in the desktop app.");
    assert.equal(await panel.getByRole("button", { name: "Export CSV" }).isDisabled(), true);
    await shot(t.page, "web-only-refusal-annual.png");
  },

  "the hydrometric station metadata export says it needs the desktop app": async (t) => {
    const panel = await retrievalPanel(t);
    await metadataMenuRefusal(t.page, panel);
    await shot(t.page, "web-only-refusal-station-metadata.png");
  },

  "the climate exports say they need the desktop app": async (t) => {
    const panel = await climatePanel(t);
    assert.equal(await tooltipOf(t.page, panel), "Export is available in the desktop app.");
    assert.equal(await panel.getByRole("button", { name: "Export CSV" }).isDisabled(), true);
    await shot(t.page, "web-only-refusal-climate-export.png");
    await metadataMenuRefusal(t.page, panel);
    await shot(t.page, "web-only-refusal-climate-metadata.png");
  },

  "a GeoPackage dropped on the map says it opens in the desktop app": async (t) => {
    await start(t);
    await dropOnMap(t.page, [{ name: "basin.gpkg", bytes: Buffer.from("SQLite format 3\0") }]);
    await t.page.getByText(/^GeoPackage boundaries open in the Veltrane desktop app\./).first().waitFor();
    await shot(t.page, "web-only-refusal-geopackage.png");
  },
};
